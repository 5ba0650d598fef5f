#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ircd {

// One-thread event loop over epoll. File descriptors, timers (timerfd) and tasks posted from
// other threads (eventfd) are delivered one at a time. Its own epoll descriptor can be watched by
// another loop, which then runs RunOnce(0) when it is readable.
class EventLoop {
  public:
    using Handler = std::function<void(std::uint32_t events)>;
    using Task = std::function<void()>;
    using WatchId = std::uint64_t;
    using TimerId = std::uint64_t;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    int fd() const { return epoll_fd_; }

    // Delivers the epoll events of `fd` to `handler` until Unwatch. Handlers may watch and
    // unwatch any descriptor, their own included; an unwatched descriptor gets no further event,
    // not even one already fetched in the same batch.
    WatchId Watch(int fd, std::uint32_t events, Handler handler);
    void Modify(WatchId id, std::uint32_t events);
    void Unwatch(WatchId id);

    // A timer that fires every `interval` (or once). Expirations missed while the loop was busy
    // fold into one call.
    TimerId AddTimer(std::chrono::milliseconds interval, Task task, bool repeat = true);
    void CancelTimer(TimerId id);

    // Runs `task` on the loop's thread; safe from any thread.
    void Post(Task task);
    // Runs `task` on the loop's thread once the current handler has returned, before the next
    // event is delivered. Loop thread only.
    void Defer(Task task);
    // Called after each batch of events, before the loop waits again.
    void SetBeforeWait(Task task) { before_wait_ = std::move(task); }

    // Runs until Stop.
    void Run();
    // One pass: waits up to `timeout_ms` (-1: no limit) for events, delivers them, then runs the
    // before-wait step. Returns the number of events delivered.
    int RunOnce(int timeout_ms);
    // Makes Run return after the current pass; safe from any thread.
    void Stop();
    bool stopped() const { return stop_.load(); }

  private:
    struct Watcher {
        int fd;
        Handler handler;
    };
    void Dispatch(WatchId id, std::uint32_t events);
    void RunDeferred();
    void DrainPosted();

    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    WatchId next_id_ = 1;
    std::unordered_map<WatchId, std::shared_ptr<Watcher>> watchers_;
    struct TimerEntry {
        WatchId watch;
        int fd;
    };
    std::unordered_map<TimerId, TimerEntry> timers_;
    std::deque<Task> deferred_;
    std::mutex posted_mutex_;
    std::vector<Task> posted_;
    Task before_wait_;
    std::atomic<bool> stop_{false};
};

}  // namespace ircd
