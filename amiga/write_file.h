#pragma once
// The one writer of the program's output files (dumps, maps, pictures, recordings, save states).
// A regular or new file is written to a temporary beside it and renamed over it, so a failed
// write never leaves a cut-off file; a link is followed, and its target written the same way, so
// the link stays a link; anything else (a device, a pipe, /dev/stdout) is written in place, never
// replaced.
//
//   amiga::OutputFile out;
//   std::string why;
//   if (!out.open(path, why)) ...;          // why: "No such file or directory", "a folder", ...
//   std::fwrite(data, 1, n, out.stream());
//   if (!out.commit(why)) ...;              // nothing is left behind on failure
#include <cstdio>
#include <string>

namespace amiga {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An output neither committed nor abandoned is abandoned.
    ~OutputFile() { abandon(); }

    // Opens the output for `path`; on false `why` holds the cause and nothing was created.
    bool open(const std::string& path, std::string& why);
    std::FILE* stream() const { return file_; }
    // Whether the output is written in place (a device or pipe): it cannot be sought or re-read.
    bool in_place() const { return temp_.empty(); }
    // Flushes and closes the output and puts it in its place; false with `why` when any write
    // failed, in which case the old file (if any) is left as it was.
    bool commit(std::string& why);
    // Closes the output and removes the temporary.
    void abandon();

private:
    std::FILE* file_ = nullptr;
    std::string temp_;    // the temporary beside the target; empty when written in place
    std::string target_;  // where the temporary goes on commit (a link's target)
};

// The whole of `data` into `path` through an OutputFile; on false `why` holds the cause.
bool write_file(const std::string& path, const void* data, size_t size, std::string& why);

}  // namespace amiga
