/*
 * Starts a program with fork and execve, collects its output through files in a temporary folder
 * and turns its end into a Result. run() is a Child built and waited for in one go; a test that
 * must act while the program runs holds the Child itself. Child::wait and Child::kill both reap
 * the process and set pid_ to -1, which tells the destructor that no process is left to end.
 * FifoReader and full_device give a program output targets other than a regular file.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testrun {

namespace {

int start_child(const Launch& launch, const std::string& out_path, const std::string& err_path) {
    // This process's environment comes first and launch.env is laid over it, so a variable set in
    // both takes the launch's value and a std::nullopt entry drops the inherited one.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) env[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : launch.env) {
        if (v) env[k] = *v;
        else env.erase(k);
    }
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Pointers are taken only once env_strings is complete: a later push_back could move the
    // strings and leave the earlier pointers dangling. argv below is built the same way.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{launch.program};
    argv_strings.insert(argv_strings.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        // A set-up failure shows up as the child's exit status: 125 for the files, 126 for the
        // folder, 124 for a limit, 127 for execve. _exit skips the exit handlers and stdio buffers
        // copied from the parent.
        if (out < 0 || err < 0 || in < 0) _exit(125);
        dup2(in, 0);
        dup2(launch.out_fd >= 0 ? launch.out_fd : out, 1);
        dup2(err, 2);
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
        // A file size limit is met as under a shell: SIGXFSZ at its default action, whatever
        // this process does with it.
        ::signal(SIGXFSZ, SIG_DFL);
        // Ignored signals stay ignored across execve, while handlers are reset. This loop follows
        // the SIGXFSZ reset, so listing that signal here still takes effect.
        for (int sig : launch.ignored) ::signal(sig, SIG_IGN);
        for (const auto& [resource, value] : launch.limits) {
            const rlimit lim{rlim_t(value), rlim_t(value)};
            if (setrlimit(resource, &lim) != 0) _exit(124);
        }
        // execve does no PATH search, and after the chdir a relative program path is resolved from
        // launch.cwd.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

Result run(const Launch& launch) {
    Child c(launch);
    return c.wait(launch.timeout_s);
}

Child::Child(const Launch& launch) {
    std::string templ = (std::filesystem::temp_directory_path() / "vorn-child-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    out_path_ = dir_ + "/out";
    err_path_ = dir_ + "/err";
    pid_ = start_child(launch, out_path_, err_path_);
}

Child::~Child() {
    kill();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string Child::out_so_far() const { return read_file(out_path_); }

std::string Child::err_so_far() const { return read_file(err_path_); }

void Child::kill() {
    // The guard matters: ::kill with pid -1 would signal every process this one may signal.
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
    pid_ = -1;
}

// Polls every 5 ms. An exit with 3 gives status 3 and signal 0, and a death by SIGSEGV gives
// status -1 and signal 11. A time-out sets timed_out and leaves signal at 0, although SIGKILL
// ended the child.
Result Child::wait(double timeout_s) {
    Result r;
    int wstatus = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const pid_t done = waitpid(pid_, &wstatus, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeout_s) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &wstatus, 0);
            r.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    if (!r.timed_out && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (!r.timed_out && WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    r.out = read_file(out_path_);
    r.err = read_file(err_path_);
    return r;
}

TempDir::TempDir(const std::string& tag) {
    std::string templ = (std::filesystem::temp_directory_path() / ("vorn-" + tag + "-XXXXXX")).string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

FifoReader::FifoReader(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path);
    // Non-blocking: a FIFO without a writer opens at once.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open the FIFO " + path);
}

FifoReader::~FifoReader() {
    if (fd_ >= 0) close(fd_);
}

// The 50 ms poll keeps the time-out checked while nothing arrives. A time-out returns what came so
// far, with nothing to tell it from a normal end.
std::string FifoReader::wait(double timeout_s) {
    std::string got;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < timeout_s) {
        pollfd p{fd_, POLLIN, 0};
        // Before a writer has come, poll waits; once it has gone, it reports the hang-up.
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[65536];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n > 0) got.append(buf, size_t(n));
        else if (n == 0) break;
    }
    return got;
}

std::string FifoReader::leave_after(size_t n, double timeout_s) {
    std::string got;
    const auto start = std::chrono::steady_clock::now();
    while (got.size() < n &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < timeout_s) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[64];
        // Never asks for more than is still missing: with n = 10 and 4 bytes received, the next
        // read takes at most 6.
        const ssize_t r = read(fd_, buf, std::min(sizeof buf, n - got.size()));
        if (r > 0) got.append(buf, size_t(r));
        else if (r == 0) break;
    }
    // Closing the only reading end held here makes the writer's next write fail; the -1 keeps the
    // destructor from closing the number again.
    close(fd_);
    fd_ = -1;
    return got;
}

std::string full_device(const std::string& dir) {
    const std::string path = dir + "/full";
    // Making a device node needs privileges, hence the fallback. With a node of its own, a program
    // that replaces its output file replaces this one and not the system's.
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return path;
    return "/dev/full";
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so out_so_far is harmlessly empty
    // until the child has created its file.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

}  // namespace testrun
