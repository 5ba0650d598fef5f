/*
 * Multiplexes descriptors, timers and queued tasks over a single epoll_wait. RunOnce fetches a
 * batch and passes each event to Dispatch, which finds the watcher by the id stored in the event.
 * The eventfd and the timerfd are watched in the same way, so posted tasks and timers arrive as
 * ordinary events and go on through DrainPosted and FireTimers. Watchers, timers and deferred
 * tasks are touched without a lock and belong to the loop's thread; posted_ has a mutex and stop_
 * is atomic because other threads reach them. SignalWatch turns signals into one more watched
 * descriptor.
 */
#include "platform/event_loop.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace ircd {

namespace {

// Bounds one batch, not the number of descriptors: epoll keeps the remaining ready ones for the
// next wait.
constexpr int kMaxEvents = 256;

// Splits off the whole seconds so that tv_nsec stays below one second, as timerfd_settime demands:
// 2.5 s gives tv_sec 2 and tv_nsec 500000000.
timespec AsTimespec(std::chrono::steady_clock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec t{};
    t.tv_sec = static_cast<time_t>(seconds.count());
    t.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    return t;
}

}  // namespace

EventLoop::EventLoop()
    : epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      // steady_clock is CLOCK_MONOTONIC, so its time points arm the descriptor as they are.
      timer_fd_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (!epoll_fd_ || !wake_fd_ || !timer_fd_) std::abort();
    Watch(wake_fd_.get(), EPOLLIN, [this](std::uint32_t) {
        std::uint64_t count;
        // Reading resets the counter and must come before the drain: a Post that lands in between
        // makes the descriptor readable again, while a read after the drain could swallow the wake
        // of a task still queued.
        while (::read(wake_fd_.get(), &count, sizeof count) > 0) {
        }
        DrainPosted();
    });
    Watch(timer_fd_.get(), EPOLLIN, [this](std::uint32_t) { FireTimers(); });
}

EventLoop::~EventLoop() = default;

// The report is made inside the catch block because the text from what() lives only as long as the
// exception.
template <typename Fn>
void EventLoop::Guarded(std::string_view what, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        ReportFault(what, e.what());
    } catch (...) {
        ReportFault(what, "unknown exception");
    }
}

void EventLoop::ReportFault(std::string_view what, std::string_view why) {
    try {
        if (fault_report_) {
            fault_report_(what, why);
            return;
        }
    } catch (...) {
        // A report that fails in turn has nowhere better to go than standard error.
    }
    // A string_view need not end in a null character, so the lengths are passed explicitly.
    std::fprintf(stderr, "ircd: %.*s failed: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(why.size()), why.data());
}

// The event carries the id and not the descriptor number, so a stale event cannot reach a newer
// watcher whose descriptor got the same number. Returns 0 when epoll refuses the descriptor; real
// ids start at 1.
EventLoop::WatchId EventLoop::Watch(int fd, std::uint32_t events, Handler handler) {
    const WatchId id = next_id_++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    if (::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
    watchers_[id] = std::make_shared<Watcher>(Watcher{fd, std::move(handler)});
    return id;
}

void EventLoop::Modify(WatchId id, std::uint32_t events) {
    auto it = watchers_.find(id);
    if (it == watchers_.end()) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_MOD, it->second->fd, &ev);
}

// An unknown or already removed id is ignored, so a second call does no harm.
void EventLoop::Unwatch(WatchId id) {
    auto it = watchers_.find(id);
    if (it == watchers_.end()) return;
    ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_DEL, it->second->fd, nullptr);
    watchers_.erase(it);
}

EventLoop::TimerId EventLoop::AddTimer(std::chrono::milliseconds interval, Task task, bool repeat) {
    // FireTimers divides by the interval, so zero must not get in.
    if (interval < std::chrono::milliseconds(1)) interval = std::chrono::milliseconds(1);
    const TimerId id = next_id_++;
    const TimePoint due = std::chrono::steady_clock::now() + interval;
    timers_.emplace(id, Timer{due, interval, repeat, std::move(task)});
    timer_queue_.emplace(due, id);
    // The descriptor is set again only when the new timer is earlier than what it already waits
    // for.
    if (due < armed_) ArmTimer(due);
    return id;
}

// The queue entry is found by its due time and id together, so a timer's due and its key in the
// queue must change together.
void EventLoop::CancelTimer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // The descriptor stays armed: an early wake finds nothing due and arms for the next.
    timer_queue_.erase({it->second.due, id});
    timers_.erase(it);
}

void EventLoop::ArmTimer(TimePoint due) {
    itimerspec timing{};
    // A time already past fires at once; all zeros disarms.
    if (due != TimePoint::max()) timing.it_value = AsTimespec(due);
    ::timerfd_settime(timer_fd_.get(), TFD_TIMER_ABSTIME, &timing, nullptr);
    armed_ = due;
}

// Fires what is due at one fixed moment. Timers added or put back meanwhile are due after that
// moment, so the loop ends and no timer fires twice in one call.
void EventLoop::FireTimers() {
    std::uint64_t expirations = 0;
    [[maybe_unused]] auto n = ::read(timer_fd_.get(), &expirations, sizeof expirations);
    armed_ = TimePoint::max();
    const TimePoint now = std::chrono::steady_clock::now();
    while (!timer_queue_.empty() && timer_queue_.begin()->first <= now) {
        const TimerId id = timer_queue_.begin()->second;
        timer_queue_.erase(timer_queue_.begin());
        auto it = timers_.find(id);
        Timer& timer = it->second;
        // Moved out because cancelling its own timer erases the map entry while the task is still
        // running.
        Task task = std::move(timer.task);
        const bool repeat = timer.repeat;
        if (repeat) {
            // The next beat after now: the ones missed meanwhile are this one call.
            const auto missed = (now - timer.due) / timer.interval;
            // With an interval of 100 ms, due at 1000 and now at 1250, missed is 2 and the next
            // due time is 1300, still on the original beat.
            timer.due += timer.interval * (missed + 1);
            timer_queue_.emplace(timer.due, id);
        } else {
            timers_.erase(it);
        }
        Guarded("a timer", task);
        if (repeat) {
            // Back in its place unless the task cancelled its timer.
            auto kept = timers_.find(id);
            if (kept != timers_.end()) kept->second.task = std::move(task);
        }
        RunDeferred();
    }
    ArmTimer(timer_queue_.empty() ? TimePoint::max() : timer_queue_.begin()->first);
}

void EventLoop::Post(Task task) {
    {
        std::lock_guard<std::mutex> lock(posted_mutex_);
        posted_.push_back(std::move(task));
    }
    // Woken after the lock is released, with the task already queued for the drain to find.
    Wake();
}

void EventLoop::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_.get(), &one, sizeof one);
}

void EventLoop::Defer(Task task) {
    deferred_.push_back(std::move(task));
}

void EventLoop::DrainPosted() {
    std::vector<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(posted_mutex_);
        // Swapping lets the tasks run without the lock, so a task may call Post itself; what it
        // posts goes into the next drain.
        tasks.swap(posted_);
    }
    for (auto& task : tasks) {
        Guarded("a posted task", task);
        RunDeferred();
    }
}

void EventLoop::RunDeferred() {
    while (!deferred_.empty()) {
        // Taken off the queue before it runs, since the task may defer more; those run in this
        // same loop, in order.
        Task task = std::move(deferred_.front());
        deferred_.pop_front();
        Guarded("a deferred task", task);
    }
}

void EventLoop::Dispatch(WatchId id, std::uint32_t events) {
    auto it = watchers_.find(id);
    if (it == watchers_.end()) return;
    // Hold the watcher: the handler may unwatch itself.
    std::shared_ptr<Watcher> watcher = it->second;
    Guarded("an event handler", [&] { watcher->handler(events); });
    RunDeferred();
}

int EventLoop::RunOnce(int timeout_ms) {
    // Picks up tasks deferred outside any handler, for instance before the first pass.
    RunDeferred();
    epoll_event events[kMaxEvents];
    int n = ::epoll_wait(epoll_fd_.get(), events, kMaxEvents, timeout_ms);
    if (n < 0) n = 0;  // EINTR: nothing delivered
    for (int i = 0; i < n; ++i) Dispatch(events[i].data.u64, events[i].events);
    RunDeferred();
    if (before_wait_) Guarded("the step before waiting", before_wait_);
    RunDeferred();
    return n;
}

void EventLoop::Run() {
    // The request is taken by the Run it ends, so one made before Run starts is not lost.
    while (!stop_.exchange(false)) {
        // Nothing to do before waiting when a task is deferred; otherwise block.
        RunOnce(deferred_.empty() ? -1 : 0);
    }
}

// The flag is set before the wake, so that Run sees it once the wait has returned.
void EventLoop::Stop() {
    stop_ = true;
    Wake();
}

SignalWatch::SignalWatch(EventLoop& loop, std::initializer_list<int> numbers,
                         std::function<void(int)> handler)
    : loop_(loop) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : numbers) sigaddset(&set, s);
    fd_.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_) {
        // Left blocked with no reader, the signals would be lost; their default action is the
        // lesser harm.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    watch_ = loop_.Watch(fd_.get(), EPOLLIN, [this, handler = std::move(handler)](std::uint32_t) {
        signalfd_siginfo info{};
        // One wake may stand for several pending signals; each read takes one record until the
        // descriptor is empty.
        while (::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            handler(static_cast<int>(info.ssi_signo));
    });
}

SignalWatch::~SignalWatch() {
    // The handler uses this object and its descriptor, so it is removed before the members are
    // destroyed.
    if (watch_ != 0) loop_.Unwatch(watch_);
}

}  // namespace ircd
