/*
 * Pins the replies of the server information commands TIME, STATUS, INFO, LINKS, MISC and LOGO.
 * Each test calls one handler for the registered user bob and reads back what the fake sockets
 * recorded. The grouping of lines into writes is part of what is checked, so moving a line from
 * one write to another fails a test even if the client would see the same text. LOGO is checked by
 * the structure of its rows instead of by full text.
 */
#include "commands/server_info.h"

#include <gtest/gtest.h>

#include "support/channel_invariants.h"
#include "support/world.h"

namespace ircd {
namespace {

using Writes = std::vector<std::string>;

class ServerInfoTest : public ::testing::Test {
  protected:
    // Must be declared before bob, whose initializer registers him in this world.
    test::World w;
    Slot bob = w.Register("bob");

    Writes Sent() const { return w.sockets.WritesTo(bob); }
};

TEST_F(ServerInfoTest, TimeShowsLocalTimeAndUnixTime) {
    // The fixed clock stands at 14:04:05 UTC. The first line adds the offset and shows 3:04:05 PM,
    // while the Unix line and the raw number stay in UTC. The Unix line also leaves numbers
    // unpadded, as in "14:4:5".
    w.clock.offset = 3600;  // local time one hour ahead of UTC
    HandleTime(*w, bob);
    EXPECT_EQ(Sent(), Writes{":irc.test 391 bob :Local Server Time and Date: 3:04:05 PM   "
                             "Sunday, December 27, 2026\r\n"
                             ":irc.test 391 bob :Unix Time:  12/27/2026, 14:4:5 - RAW: "
                             "1798380245\r\n"});
}

TEST_F(ServerInfoTest, StatusShowsTheCountersBeforeItsOwnWrite) {
    // A reference, so the check at the end sees the value after the handler has run.
    auto& n = w->counters;
    // Filled by position, so it depends on the field order of ServerCounters. The values all
    // differ, which makes a swapped pair visible in the report: 9 is the connect count, 8, 1 and 2
    // are accepted, refused and killed, 1000 and 70 belong to sending, 500 and 60 to receiving.
    n = ServerCounters{9, 8, 1, 2, 1000, 70, 500, 60};
    w->status().lbl_UT = "3 Days, 4:05:06";
    HandleStatus(*w, bob);
    EXPECT_EQ(Sent(), Writes{":irc.test 371 bob :STATUS Report of irc.test\r\n"
                             ":irc.test 371 bob : \r\n"
                             ":irc.test 371 bob :Bytes Sent,Receive: 1000,500\r\n"
                             ":irc.test 371 bob :Times Sent,Receive: 70,60\r\n"
                             ":irc.test 371 bob :Server Up:          3 Days, 4:05:06\r\n"
                             ":irc.test 371 bob :Connect Count:      9\r\n"
                             ":irc.test 371 bob :Conn Acc,Ref,Kill:  8,1,2\r\n"
                             ":irc.test 371 bob : \r\n"
                             ":irc.test 374 bob :End of /STATUS report\r\n"});
    // The report showed 70 because it was put together before being sent. Its nine lines go out as
    // one write and raise the counter by one.
    EXPECT_EQ(n.LinesSent, 71);
}

TEST_F(ServerInfoTest, InfoIsTwentyOneLinesInOneWrite) {
    HandleInfo(*w, bob);
    const Writes writes = Sent();
    ASSERT_EQ(writes.size(), 1u);
    const auto lines = test::SplitLines(writes[0]);
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], ":irc.test 351 bob IRC v1.0.0(Beta) irc.test :Open Source");
    // The prefix ":irc.test 371 bob :" is 19 characters long, so a longer line has some text after
    // it. The wording itself is left open.
    EXPECT_TRUE(lines[1].starts_with(":irc.test 371 bob :") && lines[1].size() > 19) << lines[1];
    // The 18 lines from index 2 to 19 carry the prefix and no text.
    for (std::size_t i = 2; i < 20; ++i) EXPECT_EQ(lines[i], ":irc.test 371 bob :") << i;
    EXPECT_EQ(lines[20], ":irc.test 374 bob :");
}

TEST_F(ServerInfoTest, LinksNamesThisServerAlone) {
    // An empty description must still leave the blank after ":0".
    for (const std::string description : {"", "A test server"}) {
        w.sockets.Clear();
        w->config.ServerDescription = description;
        // "*.net" does not fit irc.test, yet the server is listed: the mask has no influence on
        // the answer.
        HandleLinks(*w, bob, "*.net ");
        EXPECT_EQ(Sent(), Writes{":irc.test 364 bob irc.test irc.test :0 " + description +
                                 "\r\n:irc.test 365 bob * :End of /LINKS list.\r\n"});
    }
}

// The first write ends with the CHGIDENT line and the second begins with its description, so the
// cut falls inside an entry. \x02 and \x1f are the IRC codes for bold and underline. Some literals
// are split right after such a code because a C++ hex escape takes in every hex digit that
// follows: "\x02" joined to "CHGHOST" would swallow the C.
TEST_F(ServerInfoTest, MiscInWritesOfEighteenAndTen) {
    HandleMisc(*w, bob);
    const std::string p = ":irc.test 371 bob :";
    EXPECT_EQ(
        Sent(),
        (Writes{
            p + "Misc Information list on hidden commands:\r\n" +                          //
                p + "    /\x02STATUS\x02\r\n" +                                            //
                p + "    - Shows you info on data processing\r\n" +                        //
                p + "    /\x02USERS\x02\r\n" +                                             //
                p + "    - Lists all locally connected users\r\n" +                        //
                p + "    /\x02USER\x02 [\x1fNick\x1f]\r\n" +                               //
                p + "    - Will give you allot of information on your self and\r\n" +      //
                p + "      if '[Nick]' field is used it will give you allot of\r\n" +      //
                p + "      info on that user, but that part is limited to IRC Ops\r\n" +   //
                p + "    /\x02SETHOST\x02 <\x1fNewHost\x1f>\r\n" +                         //
                p + "    - Sets your host to the '<NewHost>' value, IRC Ops ONLY\r\n" +    //
                p + "    /\x02SETIDENT\x02 <\x1fNewIdent\x1f>\r\n" +                       //
                p + "    - Sets your ident to the '<NewIdent>' value, IRC Ops ONLY\r\n" +  //
                p + "    /\x02SETNAME\x02 <\x1fNewName\x1f>\r\n" +                         //
                p + "    - Sets your real name to the '<NewName>' value, IRC Ops ONLY\r\n" + p +
                "    /\x02"
                "CHGHOST\x02 <\x1fNick\x1f> <\x1fNewHost\x1f>\r\n" +
                p + "    - Changes '<Nick>'s host to '<NewHost>' value, IRC Ops ONLY\r\n" + p +
                "    /\x02"
                "CHGIDENT\x02 <\x1fNick\x1f> <\x1fNewIdent\x1f>\r\n",
            p + "    - Changes '<Nick>'s ident to '<NewIdent>' value, IRC Ops ONLY\r\n" + p +
                "    /\x02"
                "CHGNAME\x02 <\x1fNick\x1f> <\x1fNewName\x1f>\r\n" +
                p + "    - Changes '<Nick>'s real name to '<NewName>' value, IRC Ops ONLY\r\n" + p +
                "    /\x02SAJOIN\x02 <\x1fNick\x1f> <\x1f"
                "Channel\x1f>\r\n" +
                p + "    - This command has been disabled to provent abuse\r\n" + p +
                "    /\x02SAPART\x02 <\x1fNick\x1f> <\x1f"
                "Channel\x1f>\r\n" +
                p + "    - This command has been disabled to provent abuse\r\n" + p +
                "    /\x02"
                "4 Char Command\x02 <-- Figure it out, Hint: A Product Icon.\r\n" +
                p +
                "    - It's an \x1f"
                "easter egg\x1f that displays some ASCII Art about "
                "Wrenhollow\r\n" +
                ":irc.test 374 bob :End of /MISC info\r\n",
        }));
}

TEST_F(ServerInfoTest, LogoInTheFixedForm) {
    HandleLogo(*w, bob);
    const Writes writes = Sent();
    ASSERT_EQ(writes.size(), 1u);
    const auto lines = test::SplitLines(writes[0]);
    // Seven drawn rows, a line with a single blank, and the closing 374 line.
    ASSERT_EQ(lines.size(), 9u);
    const std::string p = ":irc.test 371 bob :";
    for (std::size_t row = 0; row < 7; ++row) {
        SCOPED_TRACE(row + 1);
        const std::string& line = lines[row];
        // \x03 starts an IRC colour code and 7 is the colour. The literal is split here and below
        // so that the digit does not become part of the hex escape.
        ASSERT_TRUE(line.starts_with(p + "\x03"
                                         "7#"))
            << line;
        const std::size_t figure = line.find(
            "\x03"
            "12");
        // The figure in colour 12 starts in the third row, so the two rows above consist of the
        // banner alone.
        EXPECT_EQ(figure != std::string::npos, row >= 2);
        const std::size_t mark = line.find(
            "\x03"
            "9#");
        // The mark in colour 9 appears in the last two rows only, to the left of the figure.
        EXPECT_EQ(mark != std::string::npos, row >= 5);
        if (mark != std::string::npos) {
            EXPECT_LT(mark, figure);
        }
        if (figure != std::string::npos) {
            // Skips the three characters of the colour code, \x03 and "12", to leave only the
            // drawing.
            const std::string drawn = line.substr(figure + 3);
            EXPECT_EQ(drawn.find_first_not_of(" !*"), std::string::npos) << drawn;
            EXPECT_EQ(drawn.find('*') != std::string::npos, row == 6);
        }
        // The cast keeps bytes above 0x7F from turning negative where char is signed. A control
        // code as last character, such as a colour reset, would fall below 0x20.
        EXPECT_GE(static_cast<unsigned char>(line.back()), 0x20) << "no reset at the end";
        // The search starts one past the row's first \x03 to find the next colour code. The banner
        // itself starts two past the prefix, after \x03 and "7". In the first two rows nothing is
        // found; npos less that start is still larger than the line, so substr takes the rest.
        const std::size_t banner_end = line.find('\x03', p.size() + 1);
        const std::string banner = line.substr(p.size() + 2, banner_end - (p.size() + 2));
        EXPECT_EQ(banner.find_first_not_of("# "), std::string::npos) << banner;
    }
    EXPECT_EQ(lines[7], p + " ");
    EXPECT_EQ(lines[8], ":irc.test 374 bob :End of /LOGO ASCII Art of Wrenhollow [Easter Egg]");
}

}  // namespace
}  // namespace ircd
