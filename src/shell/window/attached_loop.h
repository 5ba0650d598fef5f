#pragma once

#include <QSocketNotifier>
#include <functional>

#include "platform/event_loop.h"

namespace ircd {

// The server's loop inside Qt's: whenever its epoll descriptor is readable (a socket, a timer,
// a posted click), one non-blocking pass runs, then `after_pass` (the view's redraw). One
// thread throughout.
class AttachedLoop {
  public:
    AttachedLoop(EventLoop& loop, std::function<void()> after_pass);
    AttachedLoop(const AttachedLoop&) = delete;
    AttachedLoop& operator=(const AttachedLoop&) = delete;

    void Pass();

  private:
    EventLoop& loop_;
    std::function<void()> after_pass_;
    QSocketNotifier notifier_;
    bool in_pass_ = false;
};

}  // namespace ircd
