/*
 * Checks host masking and user mode changes against tables of worked values. Each row gets a fresh
 * world with one registered user, calls the function directly, and then compares the connection
 * record and what was returned or written to the user's socket. The two tables meet at mode x: the
 * address used in the second is masked to a value that the first one lists.
 */
#include "clients/user_modes.h"

#include <gtest/gtest.h>

#include "support/world.h"

namespace ircd {
namespace {

TEST(MaskHost, WorkedValues) {
    const struct {
        const char* real;
        const char* masked;
    } cases[] = {
        {"1.2.3.4", "1.2.3.zov-2380"},
        {"10.0.0.1", "10.0.0.zov-3040"},
        {"192.168.1.20", "192.168.1.zov-7200"},
        {"a.b", "zov-723.b"},
        {"host.example.com", "zov-25680.example.com"},
        {"1host.example.com", "zov-28118.example.com"},
        {"1.example.com.x", "1.example.com.zov-20610"},
        {"localhost", "shown"},
        {"", "shown"},
    };
    for (const auto& c : cases) {
        test::World w;
        const Slot slot = w.Register("bob", "bob", c.real);
        // A marker that differs from the real host. The rows without a dot expect it back, which
        // shows that the visible host is then left as it was and not reset to the real one.
        w->conns[slot].VisibleHost = "shown";
        EXPECT_EQ(MaskHost(*w, slot), c.masked) << c.real;
        EXPECT_EQ(w->conns[slot].VisibleHost, c.masked) << c.real;
        EXPECT_EQ(w->conns[slot].RealHost, c.real);
    }
}

TEST(SetUserModes, Table) {
    const std::string s = ":irc.test ";
    const std::string echo = ":alice!al@192.168.1.20 MODE alice :";
    // Without force, o needs an operator level and is otherwise dropped silently, while r is
    // refused in both directions even at level 1. An unknown letter costs a 501 but the rest still
    // applies, so +zi sets i. Additions are echoed before removals, so -w+s reads +s-w, and -w
    // takes only the first w out of wiw.
    const struct {
        const char* before;
        short oper;
        const char* target;
        const char* modes;
        const char* after;
        std::vector<std::string> lines;
        int invisible;  // lbl_IU afterwards, from 0 (1 when `before` holds i)
    } cases[] = {
        {"iw", 0, "bob", "", "iw", {s + "221 alice :+iw"}, 1},
        {"",
         0,
         "bob",
         "+i",
         "",
         {s + "481 alice :Permission Denied- You do not have the correct "
              "IRC operator privileges"},
         0},
        {"", 0, "ALICE", "+i", "i", {echo + "+i"}, 1},
        {"", 0, "alice", "+io", "i", {echo + "+i"}, 1},
        {"", 1, "alice", "+io", "io", {echo + "+io"}, 1},
        {"i", 0, "alice", "+i", "i", {}, 1},
        {"", 0, "alice", "+i-i", "", {echo + "+i-i"}, 0},
        {"", 0, "alice", "+z", "", {s + "501 alice z :Unknown MODE flag"}, 0},
        {"", 0, "alice", "+zi", "i", {s + "501 alice z :Unknown MODE flag", echo + "+i"}, 1},
        {"", 1, "alice", "+r", "", {}, 0},
        {"r", 1, "alice", "-r", "r", {}, 0},
        {"", 0, "alice", "+i-", "i", {echo + "+i"}, 1},
        {"", 0, "alice", "-", "", {}, 0},
        {"w", 0, "alice", "-w+s", "s", {echo + "+s-w"}, 0},
        {"c", 0, "alice", "-c", "", {echo + "-c"}, 0},
        {"wiw", 0, "alice", "-w", "iw", {echo + "-w"}, 1},
        {"",
         0,
         "alice",
         "+D",
         "D",
         {s + "NOTICE alice :WARNING: You have just actived Debug mode on your self which means "
              "the server will send you data when using some commands and this could become "
              "annoying quick!  =D",
          echo + "+D"},
         0},
        {"D",
         0,
         "alice",
         "-D",
         "",
         {s + "NOTICE alice :You now have been deactived from Debug mode info reports, so now "
              "your free from annoying debug messages  =)",
          echo + "-D"},
         0},
        {"", 0, "alice", "+x", "x", {echo + "+x"}, 0},
        {"x", 0, "alice", "-x", "", {echo + "-x"}, 0},
    };
    for (const auto& c : cases) {
        test::World w;
        const Slot slot = w.Register("alice", "al", "192.168.1.20");
        auto& r = w->conns[slot];
        r.UserModes = c.before;
        r.OperLevel = c.oper;
        // The counter must agree with the starting letters, or the expected totals would not hold.
        if (std::string(c.before).find('i') != std::string::npos) w->status().lbl_IU = 1;
        // Gives -x a visible host to undo; the row expects the real host back.
        if (std::string(c.before).find('x') != std::string::npos) r.VisibleHost = "masked";
        SetUserModes(*w, slot, c.target, c.modes, false);
        EXPECT_EQ(r.UserModes, c.after) << c.before << " " << c.modes;
        std::vector<std::string> sent;
        for (const auto& text : w.sockets.WritesTo(slot)) {
            // The line end is checked here and cut off, so the table can list bare lines.
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
            sent.push_back(text.substr(0, text.size() - 2));
        }
        EXPECT_EQ(sent, c.lines) << c.before << " " << c.modes;
        EXPECT_EQ(w->status().lbl_IU, c.invisible) << c.before << " " << c.modes;
        const bool masked = std::string(c.after).find('x') != std::string::npos;
        EXPECT_EQ(r.VisibleHost, masked ? (std::string(c.before).find('x') != std::string::npos
                                               ? "masked"
                                               : "192.168.1.zov-7200")
                                        : "192.168.1.20")
            << c.before << " " << c.modes;
    }
}

// The last argument lifts the limits of the table above: r is both granted and removed. The second
// call builds on the first, so taking r out of ro must leave o.
TEST(SetUserModes, ForceGrantsEveryLetter) {
    test::World w;
    const Slot slot = w.Register("alice", "al", "h.example");
    SetUserModes(*w, slot, "alice", "+ro", true);
    EXPECT_EQ(w->conns[slot].UserModes, "ro");
    SetUserModes(*w, slot, "alice", "-r", true);
    EXPECT_EQ(w->conns[slot].UserModes, "o");
}

}  // namespace
}  // namespace ircd
