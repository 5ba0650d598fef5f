#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace ircd::test {

// A program run as a child with its standard output read line by line.
class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& working_folder);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for an output line holding `part`; false at the deadline.
    bool WaitForLine(const std::string& part,
                     std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));
    void Signal(int sig);
    // Closes the reading end of the child's standard output, as a log pipe's reader that ends.
    void CloseOutput();
    // Waits for the child to end; its exit status, or -1 at the deadline.
    int WaitForExit(std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));
    const std::vector<std::string>& lines() const { return lines_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::size_t checked_ = 0;
};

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
