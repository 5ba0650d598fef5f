#include "commands/server_bans.h"

#include <gtest/gtest.h>

#include "support/world.h"

namespace ircd {
namespace {

TEST(EnforceServerBans, SweepTable) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> akills, klines;
        std::vector<bool> survive;         // bob, ann, carol (no USER yet), dave (masked)
        std::vector<std::string> reasons;  // kill reasons, in kill order
    } cases[] = {
        {"no bans", {}, {}, {true, true, true, true}, {}},
        {"everybody",
         {{"*@*", "spam"}},
         {},
         {false, false, false, false},
         {"AKILLED(Reason: spam)", "AKILLED(Reason: spam)", "AKILLED(Reason: spam)",
          "AKILLED(Reason: spam)"}},
        {"both lists kill once, as a network ban",
         {{"bob@*", "a"}},
         {{"*@bob.example", "k"}, {"ann@*", "k2"}},
         {false, false, true, true},
         {"AKILLED(Reason: a)", "KLINED(Reason: k2)"}},
        {"case counts", {}, {{"Bob@*", "x"}, {"*@ANN.example", "x"}}, {true, true, true, true}, {}},
        {"a connection without USER",
         {{"@carol.example", "c"}},
         {},
         {true, true, false, true},
         {"AKILLED(Reason: c)"}},
        {"the real host, never the masked one",
         {{"*@zov-*", "m"}},
         {{"*@dave.example", "d"}},
         {true, true, true, false},
         {"KLINED(Reason: d)"}},
        {"an ill-formed mask ends everybody",
         {},
         {{"[a-", "bad"}},
         {false, false, false, false},
         {"KLINED(Reason: bad)", "KLINED(Reason: bad)", "KLINED(Reason: bad)",
          "KLINED(Reason: bad)"}},
    };
    for (const auto& c : cases) {
        test::World w;
        const Slot watcher = w.Register("watch", "w", "watch.example");
        w->conns[watcher].UserModes = "k";
        w->conns[watcher].OperLevel = 1;
        const std::vector<Slot> users = {w.Register("bob", "bob", "bob.example"),
                                         w.Register("ann", "ann", "ann.example"), w.Connect(),
                                         w.Register("dave", "dave", "dave.example")};
        w->conns.SetNick(users[2], "carol");
        w->conns[users[2]].RealHost = "carol.example";
        w->conns[users[3]].VisibleHost = "zov-1.example";
        for (const auto& [mask, reason] : c.akills) w->config.Akills.Add(mask, reason);
        for (const auto& [mask, reason] : c.klines) w->config.Klines.Add(mask, reason);
        // The watcher stays out of reach of every ban but the two that end everybody.
        const bool watcher_dies = c.survive == std::vector<bool>{false, false, false, false};
        EnforceServerBans(*w);
        for (std::size_t i = 0; i < users.size(); ++i)
            EXPECT_EQ(!w->conns[users[i]].SlotFree(), c.survive[i]) << c.what << " " << i;
        EXPECT_EQ(w->conns[watcher].SlotFree(), watcher_dies) << c.what;
        std::vector<std::string> reasons;
        for (const auto& write : w.sockets.writes) {
            const auto at = write.text.find(") killed by irc.test(");
            if (write.slot != watcher || at == std::string::npos) continue;
            std::string reason = write.text.substr(at + 21);
            reasons.push_back(reason.substr(0, reason.size() - 3));
        }
        if (!watcher_dies) {
            EXPECT_EQ(reasons, c.reasons) << c.what;
        }
        EXPECT_EQ(w->counters.ConnKilled,
                  static_cast<int>(c.reasons.size()) + (watcher_dies ? 1 : 0))
            << c.what;
    }
}

TEST(EnforceServerBans, TheVictimGetsTheKillLines) {
    test::World w;
    const Slot slot = w.Register("bob", "bob", "bob.example");
    w->config.Klines.Add("*@bob.example", "no bots");
    EnforceServerBans(*w);
    EXPECT_EQ(w.sockets.SentTo(slot),
              ":irc.test KILL bob :KLINED(Reason: no bots)\r\n"
              "ERROR :Closing Link: bob[bob.example] ([irc.test] Local kill by irc.test "
              "KLINED(Reason: no bots))\r\n");
    EXPECT_EQ(w->status().lbl_CU, 0);
}

}  // namespace
}  // namespace ircd
