/*
 * Checks how a user becomes an operator through OPER, and what KILL, DIE, RESTART and REHASH then
 * demand and do. The OPER table keeps one world and resets alice before each row, while the
 * control table builds a new world per row because a kill frees slots. Both send whole lines and
 * compare the replies, the notices to watching users and the state left behind. The control table
 * also compares the calls recorded by the control double. Both look for passwords in what was
 * written.
 */
#include "commands/oper.h"

#include <gtest/gtest.h>

#include "model/text.h"
#include "support/client_world.h"

namespace ircd {
namespace {

using Writes = std::vector<std::string>;

constexpr const char* kSecret = "Secret";

std::string Notice(const std::string& to, const std::string& text) {
    return ":irc.test NOTICE " + to + " :" + text + "\r\n";
}

// Lines go through the command processor with the table the shell wires, so the cuts of the
// dispatcher and the binding of the lifecycle are part of what is tested.
class OperTest : public ::testing::Test {
  protected:
    test::ClientWorld w;
    Slot alice = w.Register("alice", "ida", "real.alice");

    // One O-line is spread over four parallel lists and is found by a common index, so all four
    // must grow together.
    void AddOperLine(const std::string& mask, const std::string& password, const std::string& name,
                     const std::string& flags) {
        w->window.List_SOA.push_back(mask);
        w->window.List_SOP.push_back(password);
        w->window.List_SO.push_back(name);
        w->window.List_SOM.push_back(flags);
    }
    // No reply, notice or recorded call carries a password.
    void ExpectNoPassword(const std::string& password) {
        for (const auto& write : w.sockets.writes)
            EXPECT_FALSE(Contains(write.text, password)) << "a write to slot " << write.slot;
        for (const auto& call : w.control.calls) EXPECT_FALSE(Contains(call, password));
    }
};

TEST_F(OperTest, OperTable) {
    // Holds s and O, so sees both the granted and the refused notice.
    const Slot sam = w.Register("sam", "sam", "sam.host");
    // The test gives sam no operator level; the letters alone let him receive the notices.
    w->conns[sam].UserModes = "sO";
    // The first O-line of a name decides alone. The second admin line would accept "other" and the
    // second far line would match any host, yet neither is reached: the rows expect 464 for the
    // wrong password and 491 for the mask that does not fit.
    AddOperLine("ida@real.alice", kSecret, "admin", "oA");
    AddOperLine("*@*", "other", "admin", "N");
    AddOperLine("*@elsewhere", "pw", "far", "o");
    AddOperLine("*@*", "pw", "far", "N");
    // The bracket is never closed. Such a mask must count as no match and end in 491.
    AddOperLine("ida@[a-", "pw", "broken", "o");
    AddOperLine("ida@REAL.alice", "pw", "upper", "o");
    // The flag w carries no operator level, so OPER succeeds with 381 while the level stays 0 and
    // no letter is set.
    AddOperLine("*@real.*", "pw", "plain", "w");
    AddOperLine("*@*", "pw", "invisible", "oix");
    AddOperLine("*@*", "pw", "services", "a");
    AddOperLine("*@*", "pw", "net", "oN");

    enum Reply { k381, k464, k491 };
    const struct {
        const char* what;
        std::string held_modes;
        std::int16_t held_level;
        std::string line;
        Reply reply;
        // These are the flags not yet held, followed by s unless it is held already. With Ns held
        // and the flags oN, only o is new.
        std::string letters;  // the MODE line's new letters; empty: no MODE line, nothing set
        std::string title;
        // The level comes from the new letters only, and the highest of them wins: oA gives 3 and
        // not 1. It can therefore fall, as when a holder of N at level 7 gains just o and ends at
        // 1. With no new level letter the old level stays.
        std::int16_t level_after;
        std::int16_t invisible_after;
    } cases[] = {
        {"flags oA, the name without regard to case", "", 0, "OPER Admin Secret", k381, "oAs",
         "Server Administrator", 3, 0},
        {"only the first O-line of the name: the second one's password", "", 0, "OPER admin other",
         k464, "", "", 0, 0},
        {"the password compares exactly", "", 0, "OPER admin secret", k464, "", "", 0, 0},
        {"only the first O-line of the name: its mask", "", 0, "OPER far pw", k491, "", "", 0, 0},
        {"no O-line of that name", "", 0, "OPER nobody pw", k491, "", "", 0, 0},
        {"an ill-formed mask admits nobody", "", 0, "OPER broken pw", k491, "", "", 0, 0},
        {"the mask compares case-sensitively", "", 0, "OPER upper pw", k491, "", "", 0, 0},
        {"no level letter: 381 alone", "", 0, "OPER plain pw", k381, "", "", 0, 0},
        {"the same O-line again adds nothing", "oAs", 3, "OPER admin Secret", k381, "", "", 3, 0},
        {"a lower level from the only new level letter", "Ns", 7, "OPER net pw", k381, "o",
         "Local IRC Operator", 1, 0},
        {"a brings q, also when q is held", "q", 0, "OPER services pw", k381, "aqs",
         "Services Administrator", 4, 0},
        {"i and x without masking, i counted", "", 0, "OPER invisible pw", k381, "oixs",
         "Local IRC Operator", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& r = w->conns[alice];
        r.UserModes = c.held_modes;
        r.OperLevel = c.held_level;
        // Set to fit the starting level, so the check below can tell a first grant, which counts,
        // from a change between two levels, which must not count again.
        w->status().lbl_CO = c.held_level != 0 ? 1 : 0;
        w->status().lbl_IU = 0;
        // The world is shared by all rows, so what earlier rows wrote has to go first.
        w.sockets.Clear();

        w.Line(alice, c.line);

        Writes to_alice, to_sam;
        if (c.reply == k464) to_alice = {":irc.test 464 alice :Password incorrect\r\n"};
        if (c.reply == k491) {
            // Only the 491 refusal is announced to sam. A wrong password gets its 464 and no
            // notice.
            to_alice = {":irc.test 491 alice :No O-lines for your host\r\n"};
            to_sam = {Notice("sam",
                             "*** NOTICE -- alice (ida@real.alice) faild a temp to perform OPER "
                             "Login")};
        }
        const std::string granted = ":irc.test 381 alice :You are now an IRC operator\r\n";
        if (c.reply == k381) to_alice = {granted};
        if (!c.letters.empty()) {
            const std::string event = "*** NOTICE -- alice (ida@real.alice) is now a " + c.title;
            // The MODE line and the 381 leave in a single write, with the MODE line first. The
            // notice is a write of its own, and alice receives it because she holds s by then.
            to_alice = {":alice!ida@real.alice MODE alice :+" + c.letters + "\r\n" + granted,
                        Notice("alice", event)};
            to_sam = {Notice("sam", event)};
        }
        EXPECT_EQ(w.sockets.WritesTo(alice), to_alice);
        EXPECT_EQ(w.sockets.WritesTo(sam), to_sam);
        // New letters are appended without a search for doubles: with q held, the flag a adds aqs
        // and the result is qaqs.
        EXPECT_EQ(r.UserModes, c.held_modes + c.letters);
        EXPECT_EQ(r.OperLevel, c.level_after);
        // Only a change from level 0 counts an operator.
        EXPECT_EQ(w->status().lbl_CO, c.level_after != 0 ? 1 : 0);
        EXPECT_EQ(w->status().lbl_IU, c.invisible_after);
        // The flag x sets the letter only. The visible host stays the real one, unlike with a MODE
        // +x.
        EXPECT_EQ(r.VisibleHost, "real.alice");
        ExpectNoPassword(kSecret);
    }
}

// OPER raises both counters and QUIT must lower both again. If the i granted by an O-line were not
// counted on the way in, the invisible count would end below where it began.
TEST_F(OperTest, AnInvisibleOperatorLeavesTheCountsWhereTheyWere) {
    AddOperLine("*@*", "pw", "invisible", "oix");
    w.Line(alice, "OPER invisible pw");
    ASSERT_EQ(w->status().lbl_IU, 1);
    ASSERT_EQ(w->status().lbl_CO, 1);
    w.Line(alice, "QUIT :bye");
    EXPECT_EQ(w->status().lbl_IU, 0);
    EXPECT_EQ(w->status().lbl_CO, 0);
}

// The requester alice, the victims bob and early (NICK sent, no USER yet), and one watcher for
// each notice letter these commands use: sam s, otto O, kate k.
struct ControlWorld {
    test::ClientWorld w;
    Slot alice = w.Register("alice", "ida", "real.alice");
    Slot bob = w.Register("bob", "idb", "real.bob");
    Slot sam = w.Register("sam", "sam", "sam.host");
    Slot otto = w.Register("otto", "otto", "otto.host");
    Slot kate = w.Register("kate", "kate", "kate.host");
    Slot early = w.Connect();

    // The nick-only connection gets its hosts by hand because KILL prints one in the closing line.
    // Its ident stays empty, so the kill notice reads "(@early.host)".
    ControlWorld() {
        w->conns.SetNick(early, "early");
        w->conns[early].RealHost = "early.host";
        w->conns[early].VisibleHost = "early.host";
        // Each watcher holds one letter, so the receiver of a notice reveals which letter it was
        // sent to: s for DIE and REHASH, O for refused KILL and RESTART, k for a completed kill.
        w->conns[sam].UserModes = "s";
        w->conns[otto].UserModes = "O";
        w->conns[kate].UserModes = "k";
        w->config.DiePassword = "DiePw";
        // The colon inside shows that the password is taken as a whole word and is not cut there.
        w->config.RestartPassword = "Restart:pw";
    }
};

// KILL, DIE and RESTART test the parameters first, then the privilege, and only then the nick or
// the password. A bare KILL from a non-operator thus gets 461, and a non-operator's DIE with a
// wrong password gets 481. A refused REHASH gets 481 too, but no watcher is told.
TEST(OperatorControl, CheckOrderOfKillDieRestartAndRehash) {
    const std::string k481 =
        ":irc.test 481 alice :Permission Denied- You do not have the correct IRC operator "
        "privileges\r\n";
    const std::string k464 = ":irc.test 464 alice :Password incorrect\r\n";
    const std::string rehashing = ":irc.test 382 alice Wrenhollow.Conf :Rehashing...\r\n";
    const std::string rehashed = ":irc.test 382 alice Wrenhollow.Conf :Rehashed!\r\n";
    const std::string failed = "*** NOTICE -- alice (ida@real.alice) faild a temp to perform ";
    const std::string rehash_notice =
        Notice("sam", "*** Notice -- alice is rehashing Server config file");
    const std::string kill_notice = "*** NOTICE -- bob (idb@real.bob) killed by alice";
    const auto kill_lines = [](const std::string& victim, const std::string& host,
                               const std::string& reason) {
        return ":alice!ida@real.alice KILL " + victim + " :" + reason +
               "\r\nERROR :Closing Link: " + victim + "[" + host +
               "] ([irc.test] Local kill by alice " + reason + ")\r\n";
    };

    // A leading colon is treated differently by each command. KILL drops one, so "::x" gives the
    // reason ":x" and a lone colon counts as no reason at all. DIE keeps it as part of the reason,
    // and REHASH drops it before comparing the server name without regard to case.
    const struct {
        const char* what;
        bool oper;
        std::string line;
        Writes to_alice;
        Writes notices;  // what the watchers received, in the order sam, otto, kate
        // DIE and RESTART reach the same call and differ in its first argument, 0 or -1. DIE
        // without a reason passes a default text. REHASH loads the configuration before the
        // message of the day.
        std::vector<std::string> calls;
        // Stays empty when alice kills herself; that row is recognised by its line further down,
        // and its closing lines are listed under to_alice.
        std::string victim;  // "bob" or "early" when one of them is killed
        Writes to_victim;
    } cases[] = {
        {"KILL with a colon",
         true,
         "KILL bob :bye now",
         {},
         {Notice("kate", kill_notice + "(bye now)")},
         {},
         "bob",
         {kill_lines("bob", "real.bob", "bye now")}},
        {"KILL without a colon",
         true,
         "KILL bob bye",
         {},
         {Notice("kate", kill_notice + "(bye)")},
         {},
         "bob",
         {kill_lines("bob", "real.bob", "bye")}},
        {"KILL finds the nick without regard to case",
         true,
         "KILL BOB ::x",
         {},
         {Notice("kate", kill_notice + "(:x)")},
         {},
         "bob",
         {kill_lines("bob", "real.bob", ":x")}},
        {"KILL of a connection that sent NICK only",
         true,
         "KILL early x",
         {},
         {Notice("kate", "*** NOTICE -- early (@early.host) killed by alice(x)")},
         {},
         "early",
         {kill_lines("early", "early.host", "x")}},
        {"KILL of oneself",
         true,
         "KILL alice :me",
         {kill_lines("alice", "real.alice", "me")},
         {Notice("kate", "*** NOTICE -- alice (ida@real.alice) killed by alice(me)")},
         {},
         "",
         {}},
        {"KILL without a reason",
         true,
         "KILL bob",
         {":irc.test 461 alice KILL :Not enough parameters\r\n"},
         {},
         {},
         "",
         {}},
        {"KILL with an empty reason",
         true,
         "KILL bob :",
         {":irc.test 461 alice KILL :Not enough parameters\r\n"},
         {},
         {},
         "",
         {}},
        {"KILL tests the parameters before the privilege",
         false,
         "KILL",
         {":irc.test 461 alice KILL :Not enough parameters\r\n"},
         {},
         {},
         "",
         {}},
        {"KILL by a non-operator",
         false,
         "KILL bob :bye",
         {k481},
         {Notice("otto", failed + "a User KILL")},
         {},
         "",
         {}},
        {"KILL of a nick nobody holds",
         true,
         "KILL Nobody :x",
         {":irc.test 401 alice :Nobody No such nick/channel\r\n"},
         {},
         {},
         "",
         {}},

        {"DIE without a reason", true, "DIE DiePw", {}, {}, {"cSysRD 0 No Reason Given 1"}, "", {}},
        {"DIE keeps the reason's colon",
         true,
         "DIE DiePw :now",
         {},
         {},
         {"cSysRD 0 :now 1"},
         "",
         {}},
        {"DIE with a reason of words",
         true,
         "DIE DiePw going down",
         {},
         {},
         {"cSysRD 0 going down 1"},
         "",
         {}},
        {"DIE with the password in other case", true, "DIE diepw", {k464}, {}, {}, "", {}},
        {"DIE without a password",
         false,
         "DIE",
         {":irc.test 461 alice DIE :Not enough parameters\r\n"},
         {},
         {},
         "",
         {}},
        {"DIE by a non-operator, the password not looked at",
         false,
         "DIE wrong",
         {k481},
         {Notice("sam", failed + "a Server DIE")},
         {},
         "",
         {}},
        {"RESTART", true, "RESTART Restart:pw soon", {}, {}, {"cSysRD -1 soon 1"}, "", {}},
        {"RESTART with the die password", true, "RESTART DiePw", {k464}, {}, {}, "", {}},
        {"RESTART without a password",
         true,
         "RESTART",
         {":irc.test 461 alice RESTART :Not enough parameters\r\n"},
         {},
         {},
         "",
         {}},
        {"RESTART by a non-operator",
         false,
         "RESTART Restart:pw",
         {k481},
         {Notice("otto", failed + "a Server RESTART")},
         {},
         "",
         {}},

        {"REHASH",
         true,
         "REHASH",
         {rehashing, rehashed},
         {rehash_notice},
         {"LoadConfig", "LoadMotd"},
         "",
         {}},
        {"REHASH of this server, with a colon",
         true,
         "REHASH :irc.test",
         {rehashing, rehashed},
         {rehash_notice},
         {"LoadConfig", "LoadMotd"},
         "",
         {}},
        {"REHASH of this server in other case",
         true,
         "REHASH IRC.Test now",
         {rehashing, rehashed},
         {rehash_notice},
         {"LoadConfig", "LoadMotd"},
         "",
         {}},
        {"REHASH of another server",
         true,
         "REHASH :hub.example",
         {":irc.test 402 alice hub.example :No such server\r\n"},
         {},
         {},
         "",
         {}},
        {"REHASH by a non-operator", false, "REHASH", {k481}, {}, {}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ControlWorld cw;
        auto& w = cw.w;
        w->conns[cw.alice].OperLevel = c.oper ? 1 : 0;

        w.Line(cw.alice, c.line);

        EXPECT_EQ(w.sockets.WritesTo(cw.alice), c.to_alice);
        Writes seen;
        // The lists are joined, but each notice names its receiver, so one that reached the wrong
        // watcher would not match.
        for (const Slot watcher : {cw.sam, cw.otto, cw.kate})
            for (const auto& write : w.sockets.WritesTo(watcher)) seen.push_back(write);
        EXPECT_EQ(seen, c.notices);
        // The rows that expect no calls prove that a refused command never got as far as acting.
        EXPECT_EQ(w.control.calls, c.calls);
        const bool alice_killed = c.line == "KILL alice :me";
        // All three slots are checked in every row, so a kill that closed the wrong connection, or
        // a refused one that closed any of them, is noticed.
        EXPECT_EQ(w->conns[cw.alice].SlotFree(), alice_killed);
        EXPECT_EQ(w->conns[cw.bob].SlotFree(), c.victim == "bob");
        EXPECT_EQ(w->conns[cw.early].SlotFree(), c.victim == "early");
        if (!c.victim.empty()) {
            EXPECT_EQ(w.sockets.WritesTo(c.victim == "bob" ? cw.bob : cw.early), c.to_victim);
        }
        // Covers every connection, so neither a reply nor a notice may repeat a password. The
        // recorded calls need no such search, since they were compared in full above.
        for (const auto& write : w.sockets.writes) {
            EXPECT_FALSE(Contains(write.text, "DiePw") || Contains(write.text, "Restart:pw"))
                << "a write to slot " << write.slot;
        }
    }
}

}  // namespace
}  // namespace ircd
