#pragma once
// Runs a program as a child process with a chosen environment and working folder, and collects
// its exit status and output.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testrun {

struct Result {
    // Exit status; -1 when the child was killed (signal or time-out).
    int status = -1;
    // The signal that killed the child, or 0.
    int signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
};

struct Launch {
    std::string program;
    std::vector<std::string> args;
    // Variables to set; std::nullopt removes one.
    std::map<std::string, std::optional<std::string>> env;
    std::string cwd;
    double timeout_s = 60;
    // Resource limits the child runs under (setrlimit's resource: soft and hard value alike).
    std::map<int, uint64_t> limits;
    // Signals the child starts with ignored, as under nohup; every other one it inherits.
    std::vector<int> ignored;
    // A descriptor of this process that the child's standard output goes to in place of the file
    // the output is collected in (which then stays empty).
    int out_fd = -1;
};

Result run(const Launch& launch);

// A child left running: start it, then wait for it (killing it after the time-out) or kill it.
class Child {
public:
    explicit Child(const Launch& launch);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Result wait(double timeout_s);
    // What the child has written so far.
    std::string out_so_far() const;
    std::string err_so_far() const;
    void kill();
    int pid() const { return pid_; }

private:
    std::string out_path_, err_path_, dir_;
    int pid_ = -1;
};

// A fresh empty folder under the temporary folder, removed by the destructor.
class TempDir {
public:
    explicit TempDir(const std::string& tag);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A FIFO made at `path` whose reading end this process holds from the start, so a program may
// open it for writing at once (a pipe nobody reads is refused).
class FifoReader {
public:
    explicit FifoReader(const std::string& path);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    // Everything a writer sent from its open to its close; gives up after timeout_s.
    std::string wait(double timeout_s = 60);
    // Reads the first `n` bytes a writer sends and then goes away, as `head -c n` does.
    std::string leave_after(size_t n, double timeout_s = 60);

private:
    int fd_ = -1;
};

// A character device that fails every write as /dev/full does: a node of its own in `dir` where
// this process may make one, else /dev/full itself.
std::string full_device(const std::string& dir);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace testrun
