#pragma once
// Files a dos call makes whole or not at all: false, with the host's errno in `error` and nothing
// left behind, when any step fails.
#include <cstddef>
#include <cstdint>
#include <string>

namespace amiga {

struct HostEntries;

// Makes or cuts the file at `path` and writes all of `bytes`.
bool write_whole(const HostEntries& host, const std::string& path, const uint8_t* bytes, size_t size, int& error);
// Copies a host file to a new one.
bool copy_whole(const HostEntries& host, const std::string& from, const std::string& to, int& error);
// Removes a file a call made through `path` and could not go on with: through a link of the
// user's, the file it made where the link leads, never the link.
void remove_made(const HostEntries& host, const std::string& path);

}  // namespace amiga
