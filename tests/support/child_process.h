#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace ircd::test {

// A program run as a child with its standard output read line by line. `env` holds
// NAME=value entries set for the child on top of this process's environment; with
// `discard_errors` its standard error goes nowhere (a terminal program's control sequences).
class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& working_folder, const std::vector<std::string>& env = {},
                 bool discard_errors = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for an output line holding `part`; false at the deadline.
    bool WaitForLine(const std::string& part,
                     std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));
    void Signal(int sig);
    // Closes the reading end of the child's standard output, as a log pipe's reader that ends.
    void CloseOutput();
    // Waits for the child to end, keeping its output; its exit status, or -1 at the deadline.
    int WaitForExit(std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));
    // The port of the child's listening TCP socket: the system's table of sockets matched by
    // the inodes of the child's descriptors. 0 when none listens by the deadline.
    int ListeningPort(std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));
    const std::vector<std::string>& lines() const { return lines_; }
    pid_t pid() const { return pid_; }

  private:
    enum class Read { Some, Nothing, End };
    // Reads what the child writes within `wait_ms` into the lines.
    Read ReadOutput(int wait_ms);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::size_t checked_ = 0;
};

// Runs a program to its end (at most `deadline`); its output, each line ending with "\n". What
// it writes to its standard error goes nowhere.
std::string RunToEnd(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }
    void Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;
    void CopyIn(const std::string& file, const std::string& name) const;

  private:
    std::string path_;
};

}  // namespace ircd::test
