#include "model/window_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ircd {
namespace {

// Listeners hang on the model by token: removing one by its token leaves every other in place
// and in the order it was added, whatever came and went in between.
TEST(ListenerList, RemovalByTokenKeepsOthersInOrder) {
    ListenerList<const std::string&> listeners;
    std::vector<std::string> calls;
    auto add = [&](const std::string& name) {
        return listeners.Add([&calls, name](const std::string& e) { calls.push_back(name + e); });
    };
    const auto a = add("a");
    const auto b = add("b");
    const auto c = add("c");
    listeners.Notify("1");
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "c1"}));

    // The first goes while the others stay; its former position is not reused.
    listeners.Remove(a);
    const auto d = add("d");
    calls.clear();
    listeners.Notify("2");
    EXPECT_EQ(calls, (std::vector<std::string>{"b2", "c2", "d2"}));

    // Removing twice, or a token never handed out, touches nobody else.
    listeners.Remove(a);
    listeners.Remove(d + 100);
    listeners.Remove(c);
    calls.clear();
    listeners.Notify("3");
    EXPECT_EQ(calls, (std::vector<std::string>{"b3", "d3"}));

    EXPECT_FALSE(listeners.empty());
    listeners.Remove(b);
    listeners.Remove(d);
    EXPECT_TRUE(listeners.empty());
    calls.clear();
    listeners.Notify("4");
    EXPECT_TRUE(calls.empty());
}

// A listener may remove itself or another, or add one, while the list is being notified: the
// running one stays alive until it returns, a removed one is not called, and an added one waits
// for the next notice.
TEST(ListenerList, ChangesDuringANotice) {
    ListenerList<> listeners;
    std::vector<std::string> calls;
    ListenerList<>::Id self = 0, victim = 0, late = 0;
    // The captured string lives in the function object, so using it after the removal shows
    // that the object was not destroyed while running.
    self = listeners.Add([&, name = std::string("self-removing listener")] {
        listeners.Remove(self);
        listeners.Remove(victim);
        if (late == 0) late = listeners.Add([&] { calls.push_back("late"); });
        calls.push_back(name);
    });
    victim = listeners.Add([&] { calls.push_back("victim"); });
    listeners.Add([&] { calls.push_back("last"); });

    listeners.Notify();
    EXPECT_EQ(calls, (std::vector<std::string>{"self-removing listener", "last"}));
    calls.clear();
    listeners.Notify();
    EXPECT_EQ(calls, (std::vector<std::string>{"last", "late"}));
    // The tokens removed during the notice are gone for good: removing them again is harmless.
    listeners.Remove(self);
    listeners.Remove(victim);
    EXPECT_FALSE(listeners.empty());
}

// A listener that removed itself no longer counts, even before the notice ends.
TEST(ListenerList, EmptyIgnoresOnesRemovedDuringANotice) {
    ListenerList<> listeners;
    bool empty_inside = false;
    ListenerList<>::Id only = 0;
    only = listeners.Add([&] {
        listeners.Remove(only);
        empty_inside = listeners.empty();
    });
    listeners.Notify();
    EXPECT_TRUE(empty_inside);
    EXPECT_TRUE(listeners.empty());
}

}  // namespace
}  // namespace ircd
