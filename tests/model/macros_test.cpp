/*
 * Checks how %name% macros in a text are replaced by values of the server and of one connection.
 * The fixture registers a connection, fills its record, the status figures and a counter with
 * known values, and Expand runs the replacement for that slot. The tests then cover the value of
 * each macro, the rules for pairing percent signs, slots outside the table, a connection with no
 * socket data yet, and date forms.
 */
#include "model/macros.h"

#include <gtest/gtest.h>

#include <string>

#include "support/world.h"

namespace ircd {
namespace {

// A world whose every macro has a distinct value. The clock reads Sunday 12/27/2026 15:04:05.
struct MacrosTest : ::testing::Test {
    test::World w;
    Slot slot = 0;

    MacrosTest() {
        // Register supplies nick, user and real host; the rest of the record is overwritten below
        // so that the expected texts are fixed.
        slot = w.Register("Alice", "alid", "host.example.com");
        auto& r = w->conns[slot];
        r.VisibleHost = "zov-1.example.com";
        r.RealName = "Alice Liddell";
        r.UserModes = "iwx";
        // 3450 seconds is 57 * 60 + 30, which %idle% shows as the bare number and %cidle% as
        // "57min 30sec".
        r.IdleSeconds = 3450;
        r.PeerAddress = "10.1.2.3";
        r.LocalAddress = "192.0.2.7";
        r.LocalPort = 6697;
        auto& st = w->status();
        // Current and highest figures, local and global, all differ, so a macro wired to the wrong
        // one gives a wrong number.
        st.lbl_CU = 12;
        st.lbl_HU = 40;
        st.lbl_CGU = 13;
        st.lbl_HGU = 41;
        st.lbl_IU = 5;
        st.lbl_CC = 7;
        st.lbl_CO = 2;
        st.lbl_CS = 3;
        // Stored without brackets; the brackets in the expected %uptime% value come from the
        // expansion.
        st.lbl_UT = "1 Days, 2:03:04";
        w->counters.ConnectCount = 987;
    }

    std::string Expand(std::string_view text) { return ExpandMacros(*w, text, slot); }
};

TEST_F(MacrosTest, EveryMacro) {
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"%server%", "irc.test"},
        {"%serverip%", "192.0.2.7"},
        {"%clusers%", "12"},
        {"%mlusers%", "40"},
        {"%cgusers%", "13"},
        {"%mgusers%", "41"},
        {"%iusers%", "5"},
        {"%nusers%", "7"},
        {"%fchans%", "7"},
        {"%ircops%", "2"},
        {"%lservers%", "0"},
        {"%servers%", "3"},
        {"%nick%", "Alice"},
        {"%user%", "alid"},
        {"%host%", "host.example.com"},
        {"%name%", "Alice Liddell"},
        {"%port%", "6697"},
        {"%modes%", "iwx"},
        {"%flags%", "iwx"},
        {"%idle%", "3450"},
        {"%cidle%", "57min 30sec"},
        {"%ip%", "10.1.2.3"},
        {"%version%", "v1.0.0"},
        {"%macrover%", "v1.0"},
        {"%uptime%", "[1 Days, 2:03:04]"},
        {"%time%", "15:04:05"},
        {"%date%", "12/27/2026"},
        {"%month%", "December"},
        {"%day%", "Sunday"},
        {"%year%", "2026"},
        {"%month#%", "12"},
        {"%day#%", "27"},
        {"%pubhost%", "zov-1.example.com"},
        {"%highconc%", "987"},
        {"%concount%", "0"},
        // Names compare without regard to case.
        {"%SERVER%", "irc.test"},
        {"%Month#%", "12"},
        {"%PubHost%", "zov-1.example.com"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Expand(c.text), c.value) << c.text;
        // The same macro between other characters shows that the text around it is kept and that
        // nothing is added or lost at the edges.
        EXPECT_EQ(Expand(std::string("<") + c.text + ">"), std::string("<") + c.value + ">")
            << c.text;
    }
}

TEST_F(MacrosTest, ScanRules) {
    // A real name that itself looks like macros makes a second scan of inserted values visible.
    w->conns[slot].RealName = "%server% %nick%";
    // Percent signs pair from left to right. In "load 50% for %nick% and 2%, %server%" the first
    // pair encloses " for " and the second " and 2"; neither is a listed name, so both stay as
    // text, "nick" is left between them, and only the last pair is replaced.
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"Administrative info about %Server%", "Administrative info about irc.test"},
        {"Highest connection count: %HighConC% (%MLUsers% clients)",
         "Highest connection count: 987 (40 clients)"},
        {"%IRCopStats% on %server%", "%IRCopStats% on irc.test"},
        // The closing "%" of an unlisted token opens nothing.
        {"%a%server%", "%a%server%"},
        {"%a%%server%", "%a%irc.test"},
        // A lone "%" before a macro pairs with the macro's opening "%".
        {"load 50% for %nick%", "load 50% for %nick%"},
        {"load 50% for %nick% and 2%, %server%", "load 50% for %nick% and 2%, irc.test"},
        // A value is never scanned again.
        {"%name%", "%server% %nick%"},
        {"%name%%server%", "%server% %nick%irc.test"},
        {"%%", "%%"},
        {"a%%b%nick%", "a%%bAlice"},
        {"plain text", "plain text"},
        {"", ""},
        {"x", "x"},
        {"%", "%"},
        {"100%", "100%"},
        {"%nick", "%nick"},
        {"%nick%%", "Alice%"},
    };
    for (const auto& c : cases) EXPECT_EQ(Expand(c.text), c.result) << c.text;
}

TEST_F(MacrosTest, SlotOutsideTheTableGivesNoConnectionValues) {
    // Zero and a negative number must both be refused before the table is indexed.
    for (Slot outside : {Slot{0}, Slot{-3}}) {
        // Even %idle% is empty here, although it is a number; macros that need no connection still
        // work, as the next check shows.
        EXPECT_EQ(ExpandMacros(*w,
                               "[%nick%|%user%|%host%|%name%|%port%|%modes%|%flags%|"
                               "%idle%|%cidle%|%ip%|%pubhost%|%serverip%]",
                               outside),
                  "[|||||||||||]");
        EXPECT_EQ(ExpandMacros(*w, "%server% %clusers%", outside), "irc.test 12");
    }
}

TEST(Macros, SocketValuesAreEmptyBeforeAccept) {
    test::World w;
    const Slot slot = w->conns.LowestFree();
    w->conns.SetSlotFree(slot, false);
    // The slot is in use but has no addresses or port yet. Those values come out empty, while the
    // idle time is a real count and reads 0.
    EXPECT_EQ(ExpandMacros(*w, "[%ip%|%serverip%|%port%|%idle%]", slot), "[|||0]");
}

TEST(Macros, DateValuesHaveNoLeadingZerosWhereNumeric) {
    test::World w;
    // The last field is the weekday, counted from Sunday as 0.
    w.clock.now = LocalTime{2027, 3, 7, 9, 5, 2, 0};
    // %date% and %time% pad to two digits, whereas %month#% and %day#% give the bare 3 and 7.
    EXPECT_EQ(ExpandMacros(*w, "%date% %time% %month#%/%day#% %year%", 1),
              "03/07/2027 09:05:02 3/7 2027");
}

}  // namespace
}  // namespace ircd
