/*
 * Checks the numeric replies a registered user gets for the server's counts, the message of the
 * day and the licence text. The tests register bob in a fresh World, set the status or window
 * fields the reply draws on, call the function under test directly and look at the recorded socket
 * writes. How lines are spread over writes matters too: the counts go out as one write, the MOTD
 * and licence as one write per line.
 */
#include "commands/welcome.h"

#include <gtest/gtest.h>

#include "shell/license_text.h"
#include "support/world.h"

namespace ircd {
namespace {

std::vector<std::string> Writes(const test::World& w, Slot slot) {
    return w.sockets.WritesTo(slot);
}

TEST(SendLusers, CountsInOneWrite) {
    test::World w;
    const Slot slot = w.Register("bob");
    auto& c = w->status();
    // The user count in 251 is lbl_CGU less lbl_IU, here 7 - 2 = 5. The other fields get distinct
    // values, so that a mix-up between them shows in the reply.
    c.lbl_CGU = 7;
    c.lbl_CU = 6;
    c.lbl_IU = 2;
    c.lbl_CO = 1;
    c.lbl_UC = 3;
    // A stale value on purpose: 254 must report the 0 channels that exist, and the call must also
    // set the field back to 0.
    c.lbl_CC = 99;
    c.lbl_HU = 9;
    c.lbl_HGU = 10;
    SendLusers(*w, slot);
    EXPECT_EQ(Writes(w, slot),
              std::vector<std::string>{
                  ":irc.test 251 bob :There are 5 users and 2 invisible on 1 servers\r\n"
                  ":irc.test 252 bob 1 :operator(s) online\r\n"
                  ":irc.test 253 bob 3 :unknown connection(s)\r\n"
                  ":irc.test 254 bob 0 :channels formed\r\n"
                  ":irc.test 255 bob :I have 6 clients and 0 servers\r\n"
                  ":irc.test 265 bob :Current Local Users: 6  Max: 9\r\n"
                  ":irc.test 266 bob :Current Global Users: 7  Max: 10\r\n"});
    EXPECT_EQ(c.lbl_CC, 0);

    w.sockets.Clear();
    // More invisible users than users in total: the difference is printed as it comes, 7 - 9 = -2,
    // and not held at zero.
    c.lbl_IU = 9;
    SendLusers(*w, slot);
    EXPECT_NE(w.sockets.SentTo(slot).find("There are -2 users and 9 invisible"), std::string::npos);
}

TEST(SendMotd, Forms) {
    // Only CR LF ends a line, so a lone LF or CR stays inside its line, and text that ends in CR
    // LF yields one more, empty line. Placeholders match in either case but need their closing
    // percent sign.
    const struct {
        const char* motd;
        std::vector<std::string> body;  // the writes between 375 and 376; {"422"} for none
    } cases[] = {
        {"", {"422"}},
        {"One line", {":irc.test 372 bob :- One line\r\n"}},
        {"a\r\nb\r\n",
         {":irc.test 372 bob :- a\r\n", ":irc.test 372 bob :- b\r\n", ":irc.test 372 bob :- \r\n"}},
        {"a\nb\rc", {":irc.test 372 bob :- a\nb\rc\r\n"}},
        {"Hi %nick% on %SERVER%\r\n%nick",
         {":irc.test 372 bob :- Hi bob on irc.test\r\n", ":irc.test 372 bob :- %nick\r\n"}},
    };
    for (const auto& c : cases) {
        test::World w;
        const Slot slot = w.Register("bob");
        w->window.txt_CMOTD = c.motd;
        SendMotd(*w, slot);
        std::vector<std::string> expected;
        if (c.body == std::vector<std::string>{"422"}) {
            expected = {":irc.test 422 bob :MOTD File is missing\r\n"};
        } else {
            expected.push_back(":irc.test 375 bob :irc.test Message Of The Day\r\n");
            expected.insert(expected.end(), c.body.begin(), c.body.end());
            expected.push_back(":irc.test 376 bob :End of /MOTD Command\r\n");
        }
        EXPECT_EQ(Writes(w, slot), expected) << c.motd;
    }
}

TEST(HandleLicense, TheBuiltInTextIn225Lines) {
    test::World w;
    const Slot slot = w.Register("bob");
    w->window.txt_License = std::string(LicenseText());
    HandleLicense(*w, slot);
    const auto writes = Writes(w, slot);
    ASSERT_EQ(writes.size(), 225u);
    EXPECT_EQ(writes[0], ":irc.test 375 bob :irc.test Tarnhold LICENSE Information\r\n");
    EXPECT_EQ(writes[1],
              ":irc.test 372 bob :- " + std::string(23, ' ') + "GNU GENERAL PUBLIC LICENSE\r\n");
    EXPECT_EQ(writes[2],
              ":irc.test 372 bob :-    TERMS AND CONDITIONS FOR COPYING, "
              "DISTRIBUTION AND MODIFICATION\r\n");
    EXPECT_EQ(writes[3], ":irc.test 372 bob :- \r\n");
    EXPECT_EQ(writes[222],
              ":irc.test 372 bob :- " + std::string(25, ' ') + "END OF TERMS AND CONDITIONS\r\n");
    EXPECT_EQ(writes[223], ":irc.test 372 bob :- \r\n");
    EXPECT_EQ(writes[224], ":irc.test 376 bob :End of /LICENSE Command\r\n");
    // The first LF must be the last character, so no write holds a second line; tabs must have
    // become spaces.
    for (const auto& line : writes) {
        EXPECT_EQ(line.find('\t'), std::string::npos);
        EXPECT_EQ(line.find('\n'), line.size() - 1);
    }
}

}  // namespace
}  // namespace ircd
