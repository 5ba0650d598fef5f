/*
 * Checks the two ways in which the server ends a connection: DropUser, which removes the user and
 * corrects the counters, and LocalKill, which also sends the victim his KILL and ERROR lines and,
 * unless it is quiet, informs holders of mode k. Counters are set or read around a call, and the
 * socket record then shows who was told. The last test covers a connection that ends while its
 * host name is still being looked up.
 */
#include "clients/end_connection.h"

#include <gtest/gtest.h>

#include "support/client_world.h"

namespace ircd {
namespace {

TEST(DropUser, CounterTable) {
    const struct {
        const char* what;
        bool registered;  // all three fields set
        const char* modes;
        short oper;
        // Passed to DropUser as its last argument. When true, even a fully registered record is
        // counted as unregistered, so the fourth row lowers lbl_UC and leaves lbl_CU and lbl_CGU
        // alone.
        bool unregistered_flag;
        int cu, cgu, uc, iu, co;  // changes
    } cases[] = {
        {"registered user", true, "", 0, false, -1, -1, 0, 0, 0},
        {"invisible user", true, "wi", 0, false, -1, -1, 0, -1, 0},
        {"operator", true, "", 3, false, -1, -1, 0, 0, -1},
        {"killed during registration", true, "", 0, true, 0, 0, -1, 0, 0},
        {"unregistered, flag false", false, "", 0, false, 0, 0, -1, 0, 0},
    };
    for (const auto& c : cases) {
        test::World w;
        const Slot slot = c.registered ? w.Register("bob") : w.Connect();
        if (!c.registered) {
            // With a nick but no complete registration, the record belongs to the unregistered
            // count even though the flag is false.
            w->conns.SetNick(slot, "bob");
            w->status().lbl_UC = 1;
        }
        w->conns[slot].UserModes = c.modes;
        w->conns[slot].OperLevel = c.oper;
        auto& st = w->status();
        // Set after the connection is made, so its own effect on the counters is overwritten. A
        // start of 5 leaves room for a decrease to show.
        st.lbl_UC = 5;
        st.lbl_IU = 5;
        st.lbl_CO = 5;
        st.lbl_CU = 5;
        st.lbl_CGU = 5;
        DropUser(*w, slot, "bye", c.unregistered_flag);
        EXPECT_EQ(st.lbl_CU - 5, c.cu) << c.what;
        EXPECT_EQ(st.lbl_CGU - 5, c.cgu) << c.what;
        EXPECT_EQ(st.lbl_UC - 5, c.uc) << c.what;
        EXPECT_EQ(st.lbl_IU - 5, c.iu) << c.what;
        EXPECT_EQ(st.lbl_CO - 5, c.co) << c.what;
        const auto& r = w->conns[slot];
        EXPECT_TRUE(r.SlotFree());
        EXPECT_EQ(r.Nick(), "");
        EXPECT_EQ(r.Ident, "");
        EXPECT_EQ(r.OperLevel, 0);
        EXPECT_EQ(w.sockets.disconnects, std::vector<Slot>{slot});
        // Exactly one disconnect and one unload for the slot, so the socket is not released twice.
        EXPECT_EQ(w.sockets.unloads, std::vector<Slot>{slot});
        EXPECT_TRUE(w.sockets.writes.empty()) << "DropUser sends the user nothing";
        // The nick is free for another connection at once.
        EXPECT_EQ(w->conns.FindNick("bob"), 0);
    }
}

TEST(LocalKill, OperatorKillLinesAndNotices) {
    test::World w;
    const Slot watcher = w.Register("watch");  // a normal user holding k
    w->conns[watcher].UserModes = "k";
    const Slot oper_watcher = w.Register("boss");
    w->conns[oper_watcher].UserModes = "k";
    w->conns[oper_watcher].OperLevel = 1;
    const Slot killer = w.Register("oper", "op", "oper.example");
    w->conns[killer].VisibleHost = "zov-1.example";
    // Real and visible host differ on purpose. The ERROR line and the operator's notice show the
    // real one, while the notices to normal users show the visible one.
    const Slot victim = w.Register("bob", "bo", "real.example");
    w->conns[victim].VisibleHost = "zov-2.example";
    // The victim watches for kills as well. He receives the notice after his own KILL line, so the
    // notices have to go out before his record is cleared.
    w->conns[victim].UserModes = "k";

    LocalKill(*w, victim, "oper", "spam", killer, false, false);
    EXPECT_EQ(w.sockets.WritesTo(victim),
              (std::vector<std::string>{
                  ":oper!op@zov-1.example KILL bob :spam\r\n"
                  "ERROR :Closing Link: bob[real.example] ([irc.test] Local kill by oper spam)\r\n",
                  ":irc.test NOTICE bob :*** NOTICE -- bob (bo@zov-2.example) killed by "
                  "oper(spam)\r\n"}));
    EXPECT_EQ(w.sockets.SentTo(watcher),
              ":irc.test NOTICE watch :*** NOTICE -- bob (bo@zov-2.example) killed by "
              "oper(spam)\r\n");
    EXPECT_EQ(w.sockets.SentTo(oper_watcher),
              ":irc.test NOTICE boss :*** NOTICE -- bob (bo@real.example) killed by "
              "oper(spam)\r\n");
    EXPECT_TRUE(w->conns[victim].SlotFree());
    EXPECT_EQ(w->counters.ConnKilled, 1);

    // A quiet kill tells nobody.
    w.sockets.Clear();
    const Slot quiet = w.Register("q");
    // Killer slot 0 stands for no user, so the KILL line has just the server name as its prefix.
    // The true argument makes the kill quiet, yet the victim still gets his lines and the kill is
    // still counted.
    LocalKill(*w, quiet, "irc.test", "why", 0, true, false);
    EXPECT_EQ(w.sockets.SentTo(watcher), "");
    EXPECT_EQ(w.sockets.SentTo(quiet),
              ":irc.test KILL q :why\r\nERROR :Closing Link: q[host.example.com] ([irc.test] "
              "Local kill by irc.test why)\r\n");
    EXPECT_EQ(w->counters.ConnKilled, 2);
}

TEST(DropUser, EndingDuringTheLookUpCancelsItAndCountsTheConnection) {
    test::ClientWorld w;
    // Accept leaves the look-up open, so the connection has not been counted yet.
    const Slot slot = w.Accept();
    const auto id = w.resolver.lastId();
    EXPECT_EQ(w->counters.ConnectCount, 0);
    DropUser(*w, slot, "", false);
    EXPECT_EQ(w.resolver.cancelled, std::vector<std::uint64_t>{id});
    // Counted by its end, because no greeting completed to do it.
    EXPECT_EQ(w->counters.ConnectCount, 1);
    EXPECT_EQ(w->counters.ConnAccepted, 1);
    EXPECT_EQ(w->status().lbl_UC, 0);

    // A greeted connection was counted by its greeting, and not again at its end.
    const Slot greeted = w.AcceptGreeted();
    EXPECT_EQ(w->counters.ConnectCount, 2);
    DropUser(*w, greeted, "", false);
    EXPECT_EQ(w->counters.ConnectCount, 2);
    EXPECT_EQ(w->counters.ConnAccepted, 2);
    // Still the one from the first connection: a greeted one has no look-up left to cancel.
    EXPECT_EQ(w.resolver.cancelled.size(), 1u);
}

}  // namespace
}  // namespace ircd
