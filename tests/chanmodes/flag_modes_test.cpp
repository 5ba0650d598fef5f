/*
 * Sets and removes the channel's parameterless modes and checks the stored letters, the broadcast
 * and the refusals. Each row writes ChanModes directly, gives bob his letters and operator level,
 * and sends one mode string. The stored string is compared in order, because a new letter goes to
 * the end and the query shows that same order.
 */
#include "chanmodes/flag_modes.h"

#include <gtest/gtest.h>

#include "chanmodes/mode_fixture.h"

namespace ircd {
namespace {

using FlagModesTest = test::ModeTest;

TEST_F(FlagModesTest, Flags) {
    const std::string k460r = ":irc.test 460 bob #chat :Halfops cannot set mode r\r\n";
    // The pairs p/s and c/S exclude each other: setting one removes the other and broadcasts the
    // removal first, so +p on "tns" would send -s+p. A letter already set changes nothing, so +p
    // on "ps" leaves both in place. From an operator r is passed over without a reply, while a
    // halfop gets 460.
    const struct {
        std::string before, modes;
        std::string bob;
        int oper;
        std::string after, broadcast;
        std::vector<std::string> replies;
    } cases[] = {
        {"tn", "+m-t", "o", 0, "nm", "+m-t", {}},
        {"tn", "+mn", "o", 0, "tnm", "+m", {}},
        {"tn", "+t", "o", 0, "tn", "", {}},
        {"tn", "+mm", "o", 0, "tnm", "+m", {}},
        {"tn", "-m", "o", 0, "tn", "", {}},
        {"s", "+p", "o", 0, "p", "-s+p", {}},
        {"tns", "-t+p", "o", 0, "np", "-t-s+p", {}},
        {"", "+ps", "o", 0, "s", "+p-p+s", {}},
        {"", "+sp", "o", 0, "p", "+s-s+p", {}},
        {"ps", "+p", "o", 0, "ps", "", {}},
        {"s", "-p", "o", 0, "s", "", {}},
        {"sp", "-p", "o", 0, "s", "-p", {}},
        {"sc", "+S", "o", 0, "sS", "-c+S", {}},
        {"S", "+c", "o", 0, "c", "-S+c", {}},
        {"c", "+C", "o", 0, "cC", "+C", {}},
        {"tn", "+rm-r", "o", 0, "tnm", "+m", {}},
        {"tn", "+I", "o", 0, "tn", "", {":irc.test 472 bob I :is unknown mode char to me\r\n"}},
        {"",
         "+psmntiRcOAQSKVHGCuzN",
         "o",
         3,
         "smntiROAQSKVHGCuzN",
         "+p-p+smntiRcOAQ-c+SKVHGCuzN",
         {}},
        {"smntiROAQSKVHGCuzN", "-smntiROAQSKVHGCuzN", "o", 0, "", "-smntiROAQSKVHGCuzN", {}},
        {"tn",
         "+O",
         "o",
         0,
         "tn",
         "",
         {":irc.test NOTICE bob :*** Only IRCops can set that mode\r\n"}},
        {"tn", "+O", "o", 1, "tnO", "+O", {}},
        {"tn",
         "+AH",
         "o",
         2,
         "tn",
         "",
         {":irc.test NOTICE bob :*** Only admins can set that mode\r\n",
          ":irc.test NOTICE bob :*** Only admins can set that mode\r\n"}},
        {"tn", "+AH", "o", 3, "tnAH", "+AH", {}},
        {"",
         "+mntiR",
         "h",
         0,
         "mnti",
         "+mnti",
         {":irc.test 460 bob #chat :Halfops cannot set mode R\r\n"}},
        {"tn", "+r", "h", 0, "tn", "", {k460r}},
        {"OAHRp", "-OAHRp", "h", 0, "", "-OAHRp", {}},
        {"tn",
         "-t",
         "v",
         0,
         "tn",
         "",
         {":irc.test 482 bob #chat :You're not channel operator\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + " " + c.modes + " by " + c.bob + "/" + std::to_string(c.oper));
        // Writing the string directly allows states such as "ps", which setting the letters one by
        // one does not produce.
        Chan("#chat").ChanModes = c.before;
        Letters("bob", c.bob);
        // The level stays on the connection between rows, so it is set even where it is 0.
        w->conns[bob].OperLevel = static_cast<std::int16_t>(c.oper);
        w.sockets.Clear();
        Mode(bob, c.modes);
        EXPECT_EQ(Chan("#chat").ChanModes, c.after);
        EXPECT_TRUE(Broadcast(bob, c.broadcast));
        EXPECT_EQ(Replies(bob), c.replies);
    }
}

// From "tn", +m appends to give "tnm" and -t leaves "nm", which is what the query must print.
TEST_F(FlagModesTest, TheQueryShowsTheLettersInTheOrderSet) {
    Mode(alice, "+m-t");
    w.sockets.Clear();
    Mode(dave, "");
    EXPECT_EQ(Lines(dave).at(0), ":irc.test 324 dave #chat +nm");
}

}  // namespace
}  // namespace ircd
