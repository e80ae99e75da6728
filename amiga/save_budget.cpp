#include "amiga/save_budget.h"

#include <algorithm>

namespace amiga {

namespace {

constexpr SaveBudget::Id kNone{0, 0};

int64_t cost_of(const struct stat& st) {
    return SaveBudget::kEntryBytes + (S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0);
}

bool stat_path(const std::string& path, struct stat& st) { return !path.empty() && ::stat(path.c_str(), &st) == 0; }

}  // namespace

SaveBudget::Id SaveBudget::meet(bool found, const struct stat& st, int64_t& cost) {
    cost = 0;
    if (!found) return kNone;
    cost = cost_of(st);
    const Id id{st.st_dev, st.st_ino};
    // First met: what it took before the run changed it.
    uses_.try_emplace(id, Use{cost, cost});
    return id;
}

SaveBudget::Id SaveBudget::meet(const std::string& path) {
    struct stat st {};
    int64_t cost = 0;
    const bool found = stat_path(path, st);
    return meet(found, st, cost);
}

bool SaveBudget::allows(bool found, const struct stat& st, int64_t size, size_t folders) {
    int64_t cost = 0;
    meet(found, st, cost);
    // The file and its folders in one: each may fit alone where both do not.
    const int64_t grows = kEntryBytes + std::max<int64_t>(size, 0) - cost + int64_t(folders) * kEntryBytes;
    return grows <= 0 || added_ + grows <= limit_;
}

bool SaveBudget::allows(const std::string& path, int64_t size, size_t folders) {
    struct stat st {};
    const bool found = stat_path(path, st);
    return allows(found, st, size, folders);
}

bool SaveBudget::allows(int fd, int64_t size) {
    struct stat st {};
    const bool found = fd >= 0 && ::fstat(fd, &st) == 0;
    return allows(found, st, size, 0);
}

void SaveBudget::set(const Id& id, int64_t cost) {
    // A file the run made and removed again is forgotten, so the list stays as short as the
    // entries the run holds.
    auto it = uses_.try_emplace(id, Use{0, 0}).first;
    added_ += cost - it->second.now;
    it->second.now = cost;
    if (it->second.first == 0 && cost == 0) uses_.erase(it);
}

void SaveBudget::settle(bool found, const struct stat& st) {
    // An entry not met before is one the run has just made: it took nothing before.
    if (found) set(Id{st.st_dev, st.st_ino}, cost_of(st));
}

void SaveBudget::settle(const std::string& path) {
    struct stat st {};
    const bool found = stat_path(path, st);
    settle(found, st);
}

void SaveBudget::settle(int fd) {
    struct stat st {};
    const bool found = fd >= 0 && ::fstat(fd, &st) == 0;
    settle(found, st);
}

void SaveBudget::gone(const Id& id) {
    if (id != kNone && uses_.count(id)) set(id, 0);
}

}  // namespace amiga
