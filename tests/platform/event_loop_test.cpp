#include "platform/event_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/descriptors.h"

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

TEST(EventLoop, AStopBeforeRunIsKept) {
    EventLoop loop;
    bool timed_out = false;
    loop.AddTimer(
        std::chrono::seconds(5),
        [&] {
            timed_out = true;
            loop.Stop();
        },
        false);
    loop.Stop();
    loop.Run();
    EXPECT_FALSE(timed_out);
    // The Stop ended that Run; the next one runs until its own.
    int ticks = 0;
    loop.AddTimer(std::chrono::milliseconds(1), [&] {
        if (++ticks == 2) loop.Stop();
    });
    loop.Run();
    EXPECT_EQ(ticks, 2);
}

// Timers share one descriptor: with none left to make, they are still added and fire in the
// order they are due, and a cancelled one does not fire.
TEST(EventLoop, TimersNeedNoDescriptorOfTheirOwn) {
    EventLoop loop;
    // One timer first: some sanitizer checks need descriptors of their own the first time they
    // run, and would fail spuriously once none are left.
    bool warmed = false;
    loop.AddTimer(
        std::chrono::milliseconds(1), [&] { warmed = true; }, false);
    while (!warmed) loop.RunOnce(100);

    std::vector<std::string> fired;
    std::size_t left = 0;
    {
        test::DescriptorsUsedUp used_up;
        ASSERT_TRUE(used_up.usedUp());
        const struct {
            const char* name;
            int ms;
            bool cancelled;
        } timers[] = {{"third", 30, false},
                      {"first", 10, false},
                      {"never", 15, true},
                      {"second", 20, false},
                      {"also third", 30, false}};
        for (const auto& t : timers) {
            const auto id = loop.AddTimer(
                std::chrono::milliseconds(t.ms), [&fired, &t] { fired.push_back(t.name); }, false);
            if (t.cancelled) loop.CancelTimer(id);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (fired.size() < 4 && std::chrono::steady_clock::now() < until) loop.RunOnce(100);
        left = loop.TimerCount();
    }
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "second", "third", "also third"}));
    EXPECT_EQ(left, 0u);
}

// A repeating timer that could not run for several beats runs once, then keeps its beat.
TEST(EventLoop, MissedTicksFoldIntoOne) {
    EventLoop loop;
    std::vector<std::chrono::steady_clock::time_point> ticks;
    const auto start = std::chrono::steady_clock::now();
    loop.AddTimer(std::chrono::milliseconds(50),
                  [&] { ticks.push_back(std::chrono::steady_clock::now()); });
    // The loop is busy elsewhere for four beats and a half.
    std::this_thread::sleep_for(std::chrono::milliseconds(230));
    loop.RunOnce(0);
    ASSERT_EQ(ticks.size(), 1u);
    while (ticks.size() < 2) loop.RunOnce(-1);
    // The next beat is the fifth (250 ms), not a whole interval after the late one.
    EXPECT_GE(ticks[1] - start, std::chrono::milliseconds(250));
    EXPECT_LT(ticks[1] - ticks[0], std::chrono::milliseconds(50));
}

// Whatever the loop runs may throw: the fault is reported with what failed, and the loop goes
// on with the next piece of work.
TEST(EventLoop, FaultsAreReportedAndTheLoopGoesOn) {
    EventLoop loop;
    std::vector<std::string> reports;
    loop.SetFaultReport([&](std::string_view what, std::string_view why) {
        reports.push_back(std::string(what) + ": " + std::string(why));
    });
    std::vector<UniqueFd> sockets;

    const struct {
        const char* what;
        std::function<void(EventLoop::Task)> schedule;
        std::string report;
    } cases[] = {
        {"timer",
         [&](EventLoop::Task task) {
             loop.AddTimer(std::chrono::milliseconds(1), std::move(task), false);
         },
         "a timer: broken timer"},
        {"deferred", [&](EventLoop::Task task) { loop.Defer(std::move(task)); },
         "a deferred task: broken deferred"},
        {"posted", [&](EventLoop::Task task) { loop.Post(std::move(task)); },
         "a posted task: broken posted"},
        {"handler",
         [&](EventLoop::Task task) {
             int pair[2];
             ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
             sockets.emplace_back(pair[0]);
             sockets.emplace_back(pair[1]);
             auto watch = std::make_shared<EventLoop::WatchId>(0);
             *watch = loop.Watch(pair[0], EPOLLIN, [&loop, watch, task](std::uint32_t) {
                 loop.Unwatch(*watch);
                 task();
             });
             ASSERT_EQ(::write(pair[1], "x", 1), 1);
         },
         "an event handler: broken handler"},
    };
    for (const auto& c : cases) {
        reports.clear();
        bool next_ran = false;
        const std::string why = std::string("broken ") + c.what;
        c.schedule([why] { throw std::runtime_error(why); });
        c.schedule([&] { next_ran = true; });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!next_ran && std::chrono::steady_clock::now() < until) loop.RunOnce(100);
        EXPECT_TRUE(next_ran) << c.what;
        EXPECT_EQ(reports, std::vector<std::string>{c.report}) << c.what;
    }
}

}  // namespace
}  // namespace ircd
