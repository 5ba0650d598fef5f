#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace ircd {

// One-thread event loop over epoll. File descriptors, timers and tasks posted from other threads
// (eventfd) are delivered one at a time. Its own epoll descriptor can be watched by another
// loop, which then runs RunOnce(0) when it is readable.
//
// Whatever the loop runs (an event's handler, a timer, a posted or deferred task, the
// before-wait step) runs inside one guard: an exception it lets out is reported and the loop
// goes on with the next.
class EventLoop {
  public:
    using Handler = std::function<void(std::uint32_t events)>;
    using Task = std::function<void()>;
    // What failed ("a timer", "a deferred task", ...) and the exception's text.
    using FaultReport = std::function<void(std::string_view what, std::string_view why)>;
    using WatchId = std::uint64_t;
    using TimerId = std::uint64_t;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    int fd() const { return epoll_fd_.get(); }

    // Delivers the epoll events of `fd` to `handler` until Unwatch. Handlers may watch and
    // unwatch any descriptor, their own included; an unwatched descriptor gets no further event,
    // not even one already fetched in the same batch.
    WatchId Watch(int fd, std::uint32_t events, Handler handler);
    void Modify(WatchId id, std::uint32_t events);
    void Unwatch(WatchId id);

    // A timer that fires every `interval` (or once). All timers share one ordered queue on one
    // timer descriptor, so adding one needs no descriptor and cannot fail. Expirations missed
    // while the loop was busy fold into one call; the timer keeps its original beat. Timers due
    // at the same time fire in the order they were added.
    TimerId AddTimer(std::chrono::milliseconds interval, Task task, bool repeat = true);
    void CancelTimer(TimerId id);
    std::size_t TimerCount() const { return timers_.size(); }

    // Runs `task` on the loop's thread; safe from any thread.
    void Post(Task task);
    // Runs `task` on the loop's thread once the current handler has returned, before the next
    // event is delivered. Loop thread only.
    void Defer(Task task);
    // Called after each batch of events, before the loop waits again.
    void SetBeforeWait(Task task) { before_wait_ = std::move(task); }
    // Where faults go; without one they go to standard error.
    void SetFaultReport(FaultReport report) { fault_report_ = std::move(report); }

    // Runs until Stop. A Stop made before Run, or from another thread while it starts, is not
    // lost: Run then returns after at most one pass. Each Stop ends one Run.
    void Run();
    // One pass: waits up to `timeout_ms` (-1: no limit) for events, delivers them, then runs the
    // before-wait step. Returns the number of events delivered.
    int RunOnce(int timeout_ms);
    // Makes Run return after the current pass; safe from any thread.
    void Stop();

  private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Watcher {
        int fd;
        Handler handler;
    };
    struct Timer {
        TimePoint due;
        std::chrono::milliseconds interval;
        bool repeat;
        // Empty while it runs, so that it may cancel its own timer.
        Task task;
    };

    template <typename Fn>
    void Guarded(std::string_view what, Fn&& fn);
    void ReportFault(std::string_view what, std::string_view why);
    void Dispatch(WatchId id, std::uint32_t events);
    void RunDeferred();
    void DrainPosted();
    void FireTimers();
    void ArmTimer(TimePoint due);
    void Wake();

    UniqueFd epoll_fd_;
    UniqueFd wake_fd_;
    UniqueFd timer_fd_;
    WatchId next_id_ = 1;
    std::unordered_map<WatchId, std::shared_ptr<Watcher>> watchers_;
    std::unordered_map<TimerId, Timer> timers_;
    std::set<std::pair<TimePoint, TimerId>> timer_queue_;
    // When the timer descriptor fires next; max() when it is not armed.
    TimePoint armed_ = TimePoint::max();
    std::deque<Task> deferred_;
    std::mutex posted_mutex_;
    std::vector<Task> posted_;
    Task before_wait_;
    FaultReport fault_report_;
    std::atomic<bool> stop_{false};
};

// Takes the signals on the loop through a signalfd while the object lives, each delivered to
// `handler` with its number. They must be blocked in every thread of the process (a host blocks
// them before it starts any thread); a signal that is not blocked keeps its default action.
class SignalWatch {
  public:
    SignalWatch(EventLoop& loop, std::initializer_list<int> numbers,
                std::function<void(int signal)> handler);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

  private:
    EventLoop& loop_;
    UniqueFd fd_;
    EventLoop::WatchId watch_ = 0;
};

}  // namespace ircd
