#pragma once

#include <QSocketNotifier>
#include <functional>

namespace ircd {

// The server's loop inside Qt's: whenever its epoll descriptor is readable (a socket, a timer,
// a posted click), one non-blocking pass runs, then `after_pass` (the view's redraw). One
// thread throughout.
class AttachedLoop {
  public:
    AttachedLoop(int fd, std::function<void()> pass, std::function<void()> after_pass);
    // Over anything that offers the loop's descriptor and a pass, as the event loop does.
    template <typename Loop>
    requires requires(Loop& l) {
        l.fd();
        l.RunOnce(0);
    }
    AttachedLoop(Loop& loop, std::function<void()> after_pass)
        : AttachedLoop(
              loop.fd(), [&loop] { loop.RunOnce(0); }, std::move(after_pass)) {}
    AttachedLoop(const AttachedLoop&) = delete;
    AttachedLoop& operator=(const AttachedLoop&) = delete;

    void Pass();

  private:
    std::function<void()> pass_;
    std::function<void()> after_pass_;
    QSocketNotifier notifier_;
    bool in_pass_ = false;
};

}  // namespace ircd
