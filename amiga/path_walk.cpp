#include "amiga/path_walk.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "amiga/host_entries.h"

namespace amiga {

namespace fs = std::filesystem;

namespace {

// Links followed in one path before it counts as a loop (as the host's own limit).
constexpr int kMaxLinkHops = 40;

// An entry the walk found there (its lstat `st`) or not (null).
void push(RealPath& r, std::string_view comp, const struct stat* st) {
    r.text += '/';
    r.text.append(comp);
    RealPath::Step s;
    s.end = r.text.size();
    if (st) {
        s.id = FileId{st->st_dev, st->st_ino};
        s.mode = st->st_mode;
        s.links = st->st_nlink;
    }
    r.steps.push_back(s);
}

// Takes `r` along `path` (a link's target, or a path to walk): from the root when it is absolute.
bool follow(const HostEntries& host, RealPath& r, std::string_view path) {
    if (!path.empty() && path.front() == '/') {
        r.text.clear();
        r.steps.clear();
    }
    for (size_t at = 0; at <= path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view comp = path.substr(at, slash - at);
        if (!comp.empty() && comp != "." && !walk_on(host, r, comp)) return false;
        at = slash + 1;
    }
    return true;
}

}  // namespace

bool walk_on(const HostEntries& host, RealPath& r, std::string_view comp, const struct stat* known) {
    if (comp == "..") {
        // What is walked so far holds no link, so its parent in text is its parent on disk.
        if (!r.steps.empty()) r.steps.pop_back();
        r.text.resize(r.steps.empty() ? 0 : r.steps.back().end);
        return true;
    }
    // Below what is not there nothing is either.
    if (!r.there()) {
        push(r, comp, nullptr);
        return true;
    }
    const size_t folder_end = r.text.size();
    std::string at = r.text;
    at += '/';
    at.append(comp);
    struct stat st {};
    if (known) {
        st = *known;
    } else if (host.lstat(at, st) != 0) {
        if (!no_entry(errno)) {
            r.error = errno;
            return false;
        }
        push(r, comp, nullptr);
        return true;
    }
    if (!S_ISLNK(st.st_mode)) {
        push(r, comp, &st);
        return true;
    }
    std::string to;
    if (++r.hops > kMaxLinkHops) r.error = ELOOP;
    else if (!host.readlink(at, to)) r.error = errno;
    if (!r.error) {
        RealPath before = r;
        if (follow(host, r, to)) return true;
        const int error = r.error;
        r = std::move(before);
        r.error = error;
    }
    r.text.resize(folder_end);
    push(r, comp, &st);
    return false;
}

void walk_absent(RealPath& r, std::string_view comp) { push(r, comp, nullptr); }

std::string_view RealPath::name(size_t i) const {
    const size_t from = i == 0 ? 0 : steps[i - 1].end;
    return std::string_view(text).substr(from + 1, steps[i].end - from - 1);
}

std::string_view RealPath::prefix(size_t n) const {
    return std::string_view(text).substr(0, n == 0 ? 0 : steps[n - 1].end);
}

bool RealPath::within(const RealPath& base) const {
    return steps.size() >= base.steps.size() && text.compare(0, base.text.size(), base.text) == 0 &&
           (text.size() == base.text.size() || text[base.text.size()] == '/');
}

bool RealPath::usable() const {
    if (steps.empty()) return true;
    const Step& s = steps.back();
    return !s.id || S_ISREG(s.mode) || S_ISDIR(s.mode);
}

bool RealPath::folder_there(size_t below) const {
    return there() && (steps.size() <= below || S_ISDIR(steps.back().mode));
}

RealPath walk(const HostEntries& host, const std::string& path) {
    RealPath r;
    if (path.empty()) {
        r.error = ENOENT;
        return r;
    }
    if (path.front() != '/') {
        std::error_code ec;
        const std::string here = fs::current_path(ec).string();
        if (ec) {
            r.error = ec.value();
            return r;
        }
        if (!follow(host, r, here)) return r;
    }
    follow(host, r, path);
    return r;
}

}  // namespace amiga
