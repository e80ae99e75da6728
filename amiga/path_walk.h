#pragma once
// A host path walked as the host resolves it, every link followed, with what the host found at
// each of its components: the folders a path runs through are known by what they are, not only
// by their spelling.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "amiga/file_id.h"

namespace amiga {

struct HostEntries;

struct RealPath {
    struct Step {
        // where the component's text ends in `text`
        size_t end = 0;
        // the entry there (a link: the link itself, when what it leads to could not be told);
        // none when nothing is there
        std::optional<FileId> id;
        mode_t mode = 0;
        // the names the host has for it
        nlink_t links = 0;
    };
    // absolute, each component after a '/'; empty for the root
    std::string text;
    std::vector<Step> steps;
    // the host's errno where a link could not be followed (ELOOP for one that leads on too long):
    // the last step is then the link itself
    int error = 0;
    // links followed on the way
    int hops = 0;

    // whether an entry is there (the root always is)
    bool there() const { return steps.empty() || steps.back().id.has_value(); }
    // the name of component `i`
    std::string_view name(size_t i) const;
    // the text of the first `n` components: the folder component `n` lies in
    std::string_view prefix(size_t n) const;
    // whether this is `base` or lies below it, by text
    bool within(const RealPath& base) const;
    // a file or folder (or nothing): what dos may open or create; a pipe or device would block
    bool usable() const;
    // whether a folder is there: the folder of the first `below` components itself, or a folder
    // below it
    bool folder_there(size_t below) const;
};

// `path`, made absolute, with every link followed; the walk stops at a component whose
// lstat fails for a cause other than "no such entry" (`error`).
RealPath walk(const HostEntries& host, const std::string& path);
// Takes `r` on by `comp` (neither empty nor "."), following a link there to what it leads to;
// `known` is the entry's lstat when the caller has it. False when the walk cannot go on: `error`
// says why, and a link that could not be followed is the last step itself.
bool walk_on(const HostEntries& host, RealPath& r, std::string_view comp, const struct stat* known = nullptr);

// Takes `r` on by `comp`, an entry the walk knows is not there: the host is not asked.
void walk_absent(RealPath& r, std::string_view comp);

}  // namespace amiga
