#pragma once
// The one writer of the program's output files (dumps, maps, pictures, recordings, save states).
// A regular or new file is written to a file with no name in the target's folder and named only
// once it is complete: linked straight into place where nothing is there, else linked under a
// hidden name beside the target and at once renamed over it. So a failed write leaves no cut-off
// file, and a killed process leaves no temporary behind (but for a kill that falls between those
// two calls, which leaves the whole new file under its hidden name). Where the folder's file
// system cannot make a file with no name, a hidden temporary beside the target serves, which a
// kill leaves behind. A link is followed, and its target written the same way, so the link stays
// a link; anything else (a device, a pipe, /dev/stdout) is written in place, never replaced.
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
    bool in_place() const { return target_.empty(); }
    // Flushes and closes the output and puts it in its place; false with `why` when any write
    // failed, in which case the old file (if any) is left as it was.
    bool commit(std::string& why);
    // Closes the output and removes the temporary, if it has a name.
    void abandon();

private:
    std::FILE* file_ = nullptr;
    std::string temp_;    // the named temporary beside the target; empty when it has no name
    std::string target_;  // where the output goes on commit (a link's target); empty when in place
};

// The whole of `data` into `path` through an OutputFile; on false `why` holds the cause.
bool write_file(const std::string& path, const void* data, size_t size, std::string& why);

}  // namespace amiga
