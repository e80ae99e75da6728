#pragma once
// A seam for the dos tests: the host's entries, as dos sees them, with one change made by
// another program between what a lookup saw and what the call uses.
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "amiga/machine.h"
#include "tests/amiga/entries_seam.h"

namespace hle_dos_test {

// What a lookup saw of an entry: lstat's result, errno and status.
struct Seen {
    int result = 0, error = 0;
    struct stat st {};
};

// The host's entries as the host has them, but for one change made to the save folder the first
// time a lookup looks at `path` (by its lstat, or by listing it for a folder): put in place just
// after the lookup has seen what was there, which every later lookup of the call goes on seeing,
// and before the call uses it.
class ChangeOnLookup : public EntriesSeam {
public:
    ChangeOnLookup(amiga::Machine& m, const std::string& path, std::function<void()> change)
        : EntriesSeam(m), path_(path), change_(std::move(change)) {
        entries.lstat = [this](const std::string& p, struct stat& st) {
            if (p != path_) return own.lstat(p, st);
            if (!seen_) {
                seen_.emplace();
                seen_->result = own.lstat(p, seen_->st);
                seen_->error = errno;
                change_();
            }
            st = seen_->st;
            errno = seen_->error;
            return seen_->result;
        };
        entries.list = [this](const std::string& folder, int fd, const std::function<void(std::string_view)>& each) {
            if (folder != path_) return own.list(folder, fd, each);
            if (!listed_) {
                listed_.emplace();
                own.list(folder, fd, [this](std::string_view n) { listed_->emplace_back(n); });
                change_();
            }
            for (const std::string& n : *listed_) each(n);
            return true;
        };
    }

private:
    std::string path_;
    std::function<void()> change_;
    std::optional<Seen> seen_;
    std::optional<std::vector<std::string>> listed_;
};

}  // namespace hle_dos_test
