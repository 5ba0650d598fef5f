#include "platform/event_loop.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ircd {

namespace {
constexpr int kMaxEvents = 256;
}

EventLoop::EventLoop() {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_fd_ < 0 || wake_fd_ < 0) std::abort();
    Watch(wake_fd_, EPOLLIN, [this](std::uint32_t) {
        std::uint64_t count;
        while (::read(wake_fd_, &count, sizeof count) > 0) {
        }
        DrainPosted();
    });
}

EventLoop::~EventLoop() {
    // Timer descriptors belong to the loop; everything else to whoever watched it.
    for (auto& [id, timer] : timers_) ::close(timer.fd);
    ::close(wake_fd_);
    ::close(epoll_fd_);
}

EventLoop::WatchId EventLoop::Watch(int fd, std::uint32_t events, Handler handler) {
    const WatchId id = next_id_++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
    watchers_[id] = std::make_shared<Watcher>(Watcher{fd, std::move(handler)});
    return id;
}

void EventLoop::Modify(WatchId id, std::uint32_t events) {
    auto it = watchers_.find(id);
    if (it == watchers_.end()) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, it->second->fd, &ev);
}

void EventLoop::Unwatch(WatchId id) {
    auto it = watchers_.find(id);
    if (it == watchers_.end()) return;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, it->second->fd, nullptr);
    watchers_.erase(it);
}

EventLoop::TimerId EventLoop::AddTimer(std::chrono::milliseconds interval, Task task, bool repeat) {
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return 0;
    itimerspec timing{};
    const auto ms = interval.count() > 0 ? interval.count() : 1;
    timing.it_value.tv_sec = ms / 1000;
    timing.it_value.tv_nsec = (ms % 1000) * 1000000;
    if (repeat) timing.it_interval = timing.it_value;
    ::timerfd_settime(fd, 0, &timing, nullptr);
    const TimerId timer = next_id_++;
    const WatchId watch =
        Watch(fd, EPOLLIN, [this, fd, timer, repeat, task = std::move(task)](std::uint32_t) {
            std::uint64_t expirations = 0;
            if (::read(fd, &expirations, sizeof expirations) <= 0) return;
            if (!repeat) CancelTimer(timer);
            task();
        });
    timers_[timer] = TimerEntry{watch, fd};
    return timer;
}

void EventLoop::CancelTimer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // Safe inside the timer's own handler: Dispatch holds the watcher while it runs.
    Unwatch(it->second.watch);
    ::close(it->second.fd);
    timers_.erase(it);
}

void EventLoop::Post(Task task) {
    {
        std::lock_guard<std::mutex> lock(posted_mutex_);
        posted_.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

void EventLoop::Defer(Task task) {
    deferred_.push_back(std::move(task));
}

void EventLoop::DrainPosted() {
    std::vector<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(posted_mutex_);
        tasks.swap(posted_);
    }
    for (auto& task : tasks) {
        task();
        RunDeferred();
    }
}

void EventLoop::RunDeferred() {
    while (!deferred_.empty()) {
        Task task = std::move(deferred_.front());
        deferred_.pop_front();
        task();
    }
}

void EventLoop::Dispatch(WatchId id, std::uint32_t events) {
    auto it = watchers_.find(id);
    if (it == watchers_.end()) return;
    // Hold the watcher: the handler may unwatch itself.
    std::shared_ptr<Watcher> watcher = it->second;
    watcher->handler(events);
    RunDeferred();
}

int EventLoop::RunOnce(int timeout_ms) {
    RunDeferred();
    epoll_event events[kMaxEvents];
    int n = ::epoll_wait(epoll_fd_, events, kMaxEvents, timeout_ms);
    if (n < 0) n = 0;  // EINTR: nothing delivered
    for (int i = 0; i < n; ++i) Dispatch(events[i].data.u64, events[i].events);
    RunDeferred();
    if (before_wait_) before_wait_();
    RunDeferred();
    return n;
}

void EventLoop::Run() {
    stop_ = false;
    while (!stop_) {
        // Nothing to do before waiting when a task is deferred; otherwise block.
        RunOnce(deferred_.empty() ? -1 : 0);
    }
}

void EventLoop::Stop() {
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

}  // namespace ircd
