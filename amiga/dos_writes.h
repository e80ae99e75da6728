#pragma once
// The bytes a dos call copies into a file it has just made, written whole or not at all: false,
// with the host's errno in `error`, when any of them does not reach the file.
#include <cstddef>
#include <cstdint>

namespace amiga {

// All of `bytes` at the start of the file open on `fd`.
bool write_all(int fd, const uint8_t* bytes, size_t size, int& error);
// The whole of the file open on `from`, read from its start whatever its position, at the start
// of the file open on `to`.
bool copy_all(int from, int to, int& error);

}  // namespace amiga
