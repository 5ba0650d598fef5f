/*
 * Starts programs as child processes for the tests and collects what they print, line by line.
 * ReadOutput is the one place that empties the pipe, and the waits for a line, an exit or a
 * listening port all call it while they poll. They share pid_ and out_, where -1 means there is
 * nothing left to signal or read, so later calls and the destructor leave them alone. TempFolder
 * supplies a scratch directory for files.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace ircd::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& working_folder, const std::vector<std::string>& env,
                           bool discard_errors) {
    int pipe_fds[2];
    // O_CLOEXEC keeps both pipe ends out of other programs started meanwhile, while dup2 gives the
    // child a copy without the flag. If the pipe fails, pid_ and out_ stay -1 and the waits fail
    // at once.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test process that dies takes its children with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        if (discard_errors) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, STDERR_FILENO);
        }
        // A server run by a test asks no name server.
        ::setenv("IRCD_NO_HOST_LOOKUP", "1", 1);
        // Splits at the first equals sign, so A=b=c sets A to b=c. An entry without one is
        // skipped. As these come last, they can override the variable set above.
        for (const auto& entry : env) {
            const auto eq = entry.find('=');
            if (eq != std::string::npos)
                ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        // The folder changes before execv, so a relative program path is resolved inside it. _exit
        // does not flush the stdio buffers that fork copied from the parent, which could otherwise
        // be printed twice.
        if (::chdir(working_folder.c_str()) != 0) ::_exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    out_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
}

ChildProcess::Read ChildProcess::ReadOutput(int wait_ms) {
    if (out_ < 0) return Read::End;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return Read::Nothing;
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    // Zero bytes means that every write end is closed. Text without a final newline still becomes
    // a line here.
    if (n <= 0) {
        if (!partial_.empty()) lines_.push_back(std::exchange(partial_, {}));
        ::close(out_);
        out_ = -1;
        return Read::End;
    }
    partial_.append(buffer, static_cast<std::size_t>(n));
    std::size_t at;
    // A read can stop in the middle of a line: ab\ncd yields the line ab and keeps cd, and a
    // following e\n completes cde.
    while ((at = partial_.find('\n')) != std::string::npos) {
        lines_.push_back(partial_.substr(0, at));
        partial_.erase(0, at + 1);
    }
    return Read::Some;
}

bool ChildProcess::WaitForLine(const std::string& part, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // checked_ carries over between calls. After a match the next wait starts at the following
        // line, so waiting twice for the same text needs two lines.
        for (; checked_ < lines_.size(); ++checked_) {
            if (lines_[checked_].find(part) != std::string::npos) {
                ++checked_;
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // The lines of the last read have been searched above.
        if (out_ < 0) return false;
        ReadOutput(static_cast<int>(left.count()));
    }
}

void ChildProcess::Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

void ChildProcess::CloseOutput() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

int ChildProcess::WaitForExit(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (pid_ > 0) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            // What it wrote last is still in the pipe.
            while (ReadOutput(0) == Read::Some) {
            }
            // A death by signal is reported as shells do: SIGKILL, number 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > end) return -1;
        // Read the child's output meanwhile, so it never blocks on a full pipe.
        if (ReadOutput(20) == Read::End) ::poll(nullptr, 0, 20);
    }
    return -1;
}

namespace {

// The inodes of the sockets among a process's descriptors ("socket:[inode]" links).
std::set<unsigned long> SocketInodes(pid_t pid) {
    std::set<unsigned long> inodes;
    std::error_code error;
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string link = std::filesystem::read_symlink(entry.path(), error).string();
        unsigned long inode = 0;
        if (std::sscanf(link.c_str(), "socket:[%lu]", &inode) == 1) inodes.insert(inode);
    }
    return inodes;
}

// The local port of a listening IPv4 socket of `pid` in its /proc/<pid>/net/tcp; 0 for none.
int ListeningPortOf(pid_t pid) {
    // The table lists the sockets of the whole network namespace, so the inodes are what tells
    // which belong to this process.
    const std::set<unsigned long> inodes = SocketInodes(pid);
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        unsigned address = 0, port = 0, state = 0;
        unsigned long inode = 0;
        // The port is in hexadecimal: 1F90 reads as 8080. Starred fields are skipped and not
        // counted, hence four results.
        if (std::sscanf(line.c_str(), " %*d: %x:%x %*x:%*x %x %*x:%*x %*x:%*x %*x %*u %*u %lu",
                        &address, &port, &state, &inode) != 4)
            continue;
        constexpr unsigned kListen = 0x0A;
        if (state == kListen && inodes.count(inode) != 0) return static_cast<int>(port);
    }
    return 0;
}

}  // namespace

int ChildProcess::ListeningPort(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (pid_ > 0) {
        if (const int port = ListeningPortOf(pid_); port != 0) return port;
        if (std::chrono::steady_clock::now() > end) return 0;
        // Read the child's output meanwhile, so it never blocks on a full pipe.
        if (ReadOutput(20) == Read::End) ::poll(nullptr, 0, 20);
    }
    return 0;
}

std::string RunToEnd(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::milliseconds deadline) {
    ChildProcess child(program, args, "/", {}, true);
    // The result is not needed: at the deadline the lines so far are returned and the destructor
    // kills the child.
    child.WaitForExit(deadline);
    std::string out;
    for (const auto& line : child.lines()) out += line + "\n";
    return out;
}

TempFolder::TempFolder() {
    // mkdtemp writes the chosen name over the X characters, so this has to be an array, not a
    // pointer to a literal.
    char name[] = "/tmp/ircd-test-XXXXXX";
    if (::mkdtemp(name) != nullptr) path_ = name;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void TempFolder::Write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << content;
}

std::string TempFolder::Read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void TempFolder::CopyIn(const std::string& file, const std::string& name) const {
    // Without an error_code argument, a failed copy throws.
    std::filesystem::copy_file(file, path_ + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace ircd::test
