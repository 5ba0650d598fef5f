#include "platform/event_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace ircd {
namespace {

TEST(EventLoop, PostedTasksRunOnTheLoopThread) {
    EventLoop loop;
    std::thread::id ran_on;
    std::thread poster([&] {
        loop.Post([&] {
            ran_on = std::this_thread::get_id();
            loop.Stop();
        });
    });
    loop.Run();
    poster.join();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(EventLoop, UnwatchedDescriptorGetsNoEventFromTheSameBatch) {
    EventLoop loop;
    int a[2], b[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
    int calls = 0;
    EventLoop::WatchId wa = 0, wb = 0;
    // Whichever comes first unwatches the other.
    wa = loop.Watch(a[0], EPOLLIN, [&](std::uint32_t) {
        ++calls;
        loop.Unwatch(wb);
        loop.Unwatch(wa);
    });
    wb = loop.Watch(b[0], EPOLLIN, [&](std::uint32_t) {
        ++calls;
        loop.Unwatch(wa);
        loop.Unwatch(wb);
    });
    ASSERT_EQ(::write(a[1], "x", 1), 1);
    ASSERT_EQ(::write(b[1], "x", 1), 1);
    loop.RunOnce(1000);
    EXPECT_EQ(calls, 1);
    for (int fd : {a[0], a[1], b[0], b[1]}) ::close(fd);
}

TEST(EventLoop, TimersFireAndDeferredTasksRunAfterTheHandler) {
    EventLoop loop;
    std::vector<std::string> order;
    int ticks = 0;
    EventLoop::TimerId timer = 0;
    timer = loop.AddTimer(std::chrono::milliseconds(5), [&] {
        loop.Defer([&] { order.push_back("deferred"); });
        order.push_back("tick");
        if (++ticks == 3) {
            loop.CancelTimer(timer);
            loop.Stop();
        }
    });
    loop.SetBeforeWait([&] { order.push_back("flush"); });
    loop.Run();
    EXPECT_EQ(ticks, 3);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "tick");
    EXPECT_EQ(order[1], "deferred");
    EXPECT_EQ(order[2], "flush");
}

TEST(EventLoop, OneShotTimerFiresOnce) {
    EventLoop loop;
    int fired = 0;
    loop.AddTimer(
        std::chrono::milliseconds(1), [&] { ++fired; }, false);
    loop.AddTimer(
        std::chrono::milliseconds(30), [&] { loop.Stop(); }, false);
    loop.Run();
    EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace ircd
