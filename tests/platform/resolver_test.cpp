/*
 * Runs reverse look-ups against a hosts file written for each test and a fake name server that
 * shares the test's event loop. Start begins a look-up and returns a shared Outcome that the
 * callback fills in; Await, RunFor and Step then turn the loop so that answers, timers and
 * deferred deliveries can happen. Tests write the hosts file and then make the resolver, and they
 * judge results by the name given, the number of callbacks and the number of questions the server
 * saw. The last test checks the host name rule directly, with no loop.
 */
#include "platform/resolver.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/event_loop.h"
#include "platform/resolver_testing.h"
#include "support/fake_dns_server.h"
#include "support/tcp_client.h"

namespace ircd {
namespace {

using std::chrono::milliseconds;

// What one look-up's `done` saw.
struct Outcome {
    // True until Start sees Lookup return, so a callback made from within Lookup itself fails the
    // expectation in Start.
    bool inside_lookup = true;
    int calls = 0;
    // Empty both before the callback and when the look-up gave no name; `calls` tells the two
    // apart.
    std::optional<std::string> name;
};

// The count includes "." and ".." and the descriptor opendir itself holds, so it is too high by
// the same amount each time. Only the difference between two calls means something.
int OpenDescriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
    return count;
}

class ResolverTest : public ::testing::Test {
  protected:
    // The process id in the path keeps test processes that run side by side from overwriting each
    // other's hosts file.
    ResolverTest()
        : hosts_path_(::testing::TempDir() + "resolver_hosts_" + std::to_string(::getpid())) {
        WriteHosts("");
    }
    ~ResolverTest() override { std::remove(hosts_path_.c_str()); }

    // The temporary stream replaces the old contents and closes at the end of the statement, so
    // the text is in the file when this returns.
    void WriteHosts(const std::string& text) { std::ofstream(hosts_path_) << text; }

    std::unique_ptr<Resolver> Make(milliseconds time_limit = milliseconds(3000)) {
        return MakeAresResolverForTest(loop_, time_limit, hosts_path_, dns_.address());
    }

    std::shared_ptr<Outcome> Start(Resolver& resolver, const std::string& address,
                                   std::uint64_t* id = nullptr) {
        // Shared between the test and the callback, so a callback that comes late, or is dropped
        // without a call, never refers to a dead Outcome.
        auto outcome = std::make_shared<Outcome>();
        const std::uint64_t lookup =
            resolver.Lookup(address, [outcome](std::optional<std::string> name) {
                EXPECT_FALSE(outcome->inside_lookup);
                ++outcome->calls;
                outcome->name = std::move(name);
            });
        outcome->inside_lookup = false;
        if (id != nullptr) *id = lookup;
        return outcome;
    }

    void Step() { loop_.RunOnce(20); }
    bool Await(const std::function<bool()>& condition) {
        return test::WaitUntil([this] { Step(); }, condition);
    }
    bool Await(const Outcome& outcome) {
        return Await([&outcome] { return outcome.calls > 0; });
    }
    // The condition never holds, so the loop turns for the whole time. This gives an unwanted
    // second callback or question the chance to show up.
    void RunFor(milliseconds time) {
        test::WaitUntil([this] { Step(); }, [] { return false; }, time);
    }

    static std::string ReverseName(const std::string& dotted_reversed) {
        return dotted_reversed + ".in-addr.arpa";
    }

    // Declared before the name server, which is built on it and so must be destroyed first.
    EventLoop loop_;
    test::FakeDnsServer dns_{loop_};
    std::string hosts_path_;
};

TEST_F(ResolverTest, NameIsGivenOnlyWhenItResolvesBackAndIsFitForAHost) {
    // Three labels of 63, one of 61 and three dots make 253 characters. The extra letter in
    // name254 gives a last label of 62, so only the total length is at fault there.
    const std::string name253 = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(61, 'd');
    const std::string name254 = name253 + "d";
    WriteHosts(
        "# local names\n"
        "192.0.2.1\tgood.example  alias.example   # the office\n"
        "192.0.2.3 moved.example\n"
        "192.0.2.2 moved.example\n"
        "192.0.2.4 evil_host!.example\n"
        "::1 v6only.example\n"
        "192.0.2.6 " +
        name254 +
        "\n"
        "192.0.2.7 " +
        name253 +
        "\r\n"
        "192.0.2.50 hosts-wins.example\n");
    dns_.AddPtr("198.51.100.1", "dns-good.example");
    dns_.AddA("dns-good.example", "198.51.100.1");
    dns_.AddPtr("198.51.100.2", "elsewhere.example");
    dns_.AddA("elsewhere.example", "198.51.100.99");
    dns_.AddPtr("198.51.100.3", "hosts-wins.example");
    dns_.AddA("hosts-wins.example", "198.51.100.3");
    // The forward record would confirm this name. A single question in the table therefore shows
    // that the name was refused before the forward step.
    dns_.AddPtr("198.51.100.4", "evil_host!.example");
    dns_.AddA("evil_host!.example", "198.51.100.4");
    dns_.AddPtr("198.51.100.5", "evil host.example");
    dns_.AddA("evil host.example", "198.51.100.5");
    dns_.AddPtr("198.51.100.6", "no-forward.example");
    dns_.AddPtr("198.51.100.8", "multi.example");
    // The first address does not match but the second does, and one match among the server's
    // answers is enough.
    dns_.AddA("multi.example", "198.51.100.77");
    dns_.AddA("multi.example", "198.51.100.8");
    dns_.AddPtr("198.51.100.9", "v6only.example");
    dns_.AddA("v6only.example", "198.51.100.9");

    struct Case {
        const char* address;
        std::optional<std::string> name;
        int questions;  // sent to the name server
    } cases[] = {
        {"192.0.2.1", "good.example", 0},
        {"192.0.2.2", std::nullopt, 0},  // the name's first line holds another address
        {"192.0.2.4", std::nullopt, 0},  // never asked forward
        {"192.0.2.6", std::nullopt, 0},
        {"192.0.2.7", name253, 0},
        {"198.51.100.1", "dns-good.example", 2},
        {"198.51.100.2", std::nullopt, 2},
        {"198.51.100.3", std::nullopt, 1},  // the hosts file answers the forward step
        {"198.51.100.4", std::nullopt, 1},
        {"198.51.100.5", std::nullopt, 1},
        {"198.51.100.6", std::nullopt, 2},
        {"198.51.100.8", "multi.example", 2},
        {"198.51.100.9", "v6only.example", 2},  // an IPv6 line does not hide the name server
        {"203.0.113.1", std::nullopt, 1},
        {"not-an-address", std::nullopt, 0},
    };
    auto resolver = Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // The server counts questions over the whole table, so each case is judged by the
        // difference.
        const int before = dns_.questions();
        auto outcome = Start(*resolver, c.address);
        ASSERT_TRUE(Await(*outcome));
        RunFor(milliseconds(30));
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_EQ(outcome->name, c.name);
        EXPECT_EQ(dns_.questions() - before, c.questions);
    }
}

TEST_F(ResolverTest, SilentNameServerGivesNoNameAtTheTimeLimitWithoutBlockingTheLoop) {
    dns_.HoldAll();
    auto resolver = Make(milliseconds(300));
    int ticks = 0;
    // The timer shows that the loop stays free during the wait: 300 ms has room for about 15 ticks
    // of 20 ms, and asking for 8 allows for a slow machine.
    const auto timer = loop_.AddTimer(milliseconds(20), [&ticks] { ++ticks; });
    const auto start = std::chrono::steady_clock::now();
    auto outcome = Start(*resolver, "203.0.113.9");
    ASSERT_TRUE(Await(*outcome));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    loop_.CancelTimer(timer);
    EXPECT_EQ(outcome->name, std::nullopt);
    EXPECT_GE(elapsed, milliseconds(295));
    // c-ares itself would give up only after several seconds.
    EXPECT_LT(elapsed, milliseconds(1000));
    EXPECT_GE(ticks, 8);
    // Proves that the look-up did wait for a silent server and had not stalled before asking.
    EXPECT_GE(dns_.questions(), 1);
}

TEST_F(ResolverTest, TimeLimitCoversTheForwardStepAndLateAnswersAreIgnored) {
    dns_.AddPtr("198.51.100.1", "dns-good.example");
    dns_.AddA("dns-good.example", "198.51.100.1");
    // The reverse question is answered and only the forward one is held, so the limit must run out
    // in the second step.
    dns_.Hold("dns-good.example");
    auto resolver = Make(milliseconds(300));
    auto outcome = Start(*resolver, "198.51.100.1");
    ASSERT_TRUE(Await(*outcome));
    EXPECT_EQ(outcome->name, std::nullopt);
    EXPECT_EQ(dns_.questions(), 2);
    // The late answer would confirm the name, yet the callback count must stay at one.
    dns_.ReleaseHeld();
    RunFor(milliseconds(100));
    EXPECT_EQ(outcome->calls, 1);
}

TEST_F(ResolverTest, SlowAnswerDelaysOnlyItsOwnLookup) {
    dns_.AddPtr("198.51.100.1", "dns-good.example");
    dns_.AddA("dns-good.example", "198.51.100.1");
    // No PTR record exists for this address, so once released the slow look-up ends without a
    // name.
    dns_.Hold(ReverseName("9.100.51.198"));
    auto resolver = Make();
    auto slow = Start(*resolver, "198.51.100.9");
    auto fast = Start(*resolver, "198.51.100.1");
    ASSERT_TRUE(Await(*fast));
    EXPECT_EQ(fast->name, "dns-good.example");
    EXPECT_EQ(slow->calls, 0);
    dns_.ReleaseHeld();
    ASSERT_TRUE(Await(*slow));
    EXPECT_EQ(slow->name, std::nullopt);
}

TEST_F(ResolverTest, CancelledLookupNeverCallsBack) {
    WriteHosts("192.0.2.1 good.example\n");
    dns_.AddPtr("198.51.100.1", "dns-good.example");
    dns_.AddA("dns-good.example", "198.51.100.1");
    auto resolver = Make();
    std::uint64_t from_hosts_id = 0, from_dns_id = 0, control_id = 0;
    // The hosts-file answer is ready at once; the name server's is still on its way.
    auto from_hosts = Start(*resolver, "192.0.2.1", &from_hosts_id);
    auto from_dns = Start(*resolver, "198.51.100.1", &from_dns_id);
    // Asks the same as the cancelled look-up. When this one has its answer, the other would have
    // had time to get one too.
    auto control = Start(*resolver, "198.51.100.1", &control_id);
    resolver->Cancel(from_hosts_id);
    resolver->Cancel(from_dns_id);
    ASSERT_TRUE(Await(*control));
    RunFor(milliseconds(50));
    EXPECT_EQ(from_hosts->calls, 0);
    EXPECT_EQ(from_dns->calls, 0);
    EXPECT_EQ(control->name, "dns-good.example");
    // Cancelling what is over already, or was never there, changes nothing.
    resolver->Cancel(control_id);
    resolver->Cancel(from_dns_id);
    resolver->Cancel(12345);
    auto after = Start(*resolver, "192.0.2.1");
    ASSERT_TRUE(Await(*after));
    EXPECT_EQ(after->name, "good.example");
}

TEST_F(ResolverTest, DestroyingTheResolverWithPendingLookupsIsClean) {
    WriteHosts("192.0.2.1 good.example\n");
    dns_.Hold(ReverseName("9.100.51.198"));
    // Counted before the resolver exists, so the comparison at the end shows whether it left a
    // descriptor open.
    const int descriptors = OpenDescriptors();
    auto resolver = Make();
    auto waiting = Start(*resolver, "198.51.100.9");
    // Waits until the question has reached the server, so the resolver is destroyed with a query
    // truly under way.
    ASSERT_TRUE(Await([this] { return dns_.questions() == 1; }));
    auto answered = Start(*resolver, "192.0.2.1");  // its delivery is still deferred
    resolver.reset();
    dns_.ReleaseHeld();
    RunFor(milliseconds(100));
    EXPECT_EQ(waiting->calls, 0);
    EXPECT_EQ(answered->calls, 0);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(ResolverTest, DoneMayDestroyTheResolver) {
    WriteHosts("192.0.2.1 good.example\n");
    dns_.Hold(ReverseName("9.100.51.198"));
    auto resolver = Make();
    auto waiting = Start(*resolver, "198.51.100.9");
    bool destroyed = false;
    resolver->Lookup("192.0.2.1", [&](std::optional<std::string> name) {
        EXPECT_EQ(name, "good.example");
        // Destroys the resolver from inside its own callback while another look-up is pending. The
        // next line still uses the lambda's captures, so the running callback has to outlive the
        // resolver.
        resolver.reset();
        destroyed = true;
    });
    ASSERT_TRUE(Await([&] { return destroyed; }));
    dns_.ReleaseHeld();
    RunFor(milliseconds(100));
    EXPECT_EQ(waiting->calls, 0);
}

TEST(ResolverNames, AcceptableHostNames) {
    const struct {
        // A std::string, so that the case with a null byte in the middle keeps all three of its
        // bytes.
        std::string name;
        bool acceptable;
    } cases[] = {
        {"irc.example.org", true},
        {"Host-1.EXAMPLE", true},
        {"localhost", true},
        {"a", true},
        {std::string(253, 'a'), true},
        {std::string(254, 'a'), false},
        {"", false},
        {"evil_host!.example", false},
        {"evil host.example", false},
        {"host.example\r\n", false},
        {"nick!user@host", false},
        {"h\xc3\xa9.example", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAcceptableHostName(c.name), c.acceptable) << c.name;
    }
}

}  // namespace
}  // namespace ircd
