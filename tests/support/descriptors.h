#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ircd::test {

// Uses up every descriptor the process may open, under a limit lowered to 256, and gives them
// back when it goes.
class DescriptorsUsedUp {
  public:
    DescriptorsUsedUp() {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        rlimit low = saved_;
        low.rlim_cur = 256;
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
        for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) fillers_.push_back(fd);
        used_up_ = errno == EMFILE;
    }
    ~DescriptorsUsedUp() {
        for (int fd : fillers_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

    // Whether the last open failed for want of a descriptor.
    bool usedUp() const { return used_up_; }

  private:
    rlimit saved_{};
    std::vector<int> fillers_;
    bool used_up_ = false;
};

}  // namespace ircd::test
