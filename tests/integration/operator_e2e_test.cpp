/*
 * Takes an operator through a whole session with the real client ii: gaining operator rights,
 * banning a user, lifting the ban and rehashing the configuration. Commands are typed into ii, and
 * the results are checked in ii's output, in the server's state and at the banned user's plain TCP
 * connection. The steps build on each other, since the later commands need the rights gained by
 * the first.
 */
#include <gtest/gtest.h>

#include "support/server_in_process.h"

namespace ircd {
namespace {

constexpr const char* kOperPassword = "Op3r-Pw";

// An operator at ii's prompt, against the server in this process, with a plain TCP client as
// the user he bans.
class OperatorWithIi : public test::IiInProcess {
  protected:
    void SetUp() override {
        files.files["/plugin/ircd.motd"] = "Hello %nick%\r\n";
        IiInProcess::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the server is used.
        if (HasFatalFailure()) return;
        files.files["/plugin/ircd.conf"] +=
            std::string("O:boss@*:") + kOperPassword + ":admin:oA:\r\n";
        // The operator line was added to the file after the base set-up, so the configuration is
        // loaded again to bring it into force.
        server->LoadConfig();
    }

    // ii's server window, with the password blanked should it ever show there.
    std::string Out() const override {
        std::string out = IiInProcess::Out();
        const std::string password = kOperPassword;
        // Blanks each occurrence in turn; the loop ends because the replacement does not contain
        // the password.
        for (std::size_t at; (at = out.find(password)) != std::string::npos;)
            out.replace(at, password.size(), "<password>");
        return out;
    }
};

TEST_F(OperatorWithIi, OpersKlinesAUserRemovesTheBanAndRehashes) {
    auto ii = StartIi("boss");
    ASSERT_TRUE(OutHas("End of /MOTD Command")) << Out();
    const Slot boss = st().conns.FindNick("boss");
    ASSERT_NE(boss, 0);

    test::TcpClient victim(port);
    victim.Send("NICK victim\r\nUSER victim 0 * :Victim\r\n");
    ASSERT_TRUE(Until([&] { return victim.HasLine(" 001 victim "); }));

    Type(std::string("/OPER admin ") + kOperPassword);
    ASSERT_TRUE(OutHas("You are now an IRC operator")) << Out();
    EXPECT_TRUE(OutHas("boss (boss@127.0.0.1) is now a Server Administrator")) << Out();
    EXPECT_EQ(st().conns[boss].OperLevel, 3);
    EXPECT_EQ(st().status().lbl_CO, 1);

    Type("/KLINE victim@* no victims here");
    ASSERT_TRUE(UntilClosed(victim));
    EXPECT_TRUE(victim.HasLine(":irc.test KILL victim :KLINED(Reason: no victims here)"));
    EXPECT_TRUE(
        OutHas("IRC Operator boss (boss@127.0.0.1) set a Local Server Ban(KLine) for "
               "victim@* (Reason: no victims here)"))
        << Out();
    EXPECT_EQ(st().config.Klines.Count(), 1u);
    // The ban's mask names victim only, so the operator on the same address stays connected.
    EXPECT_FALSE(st().conns[boss].SlotFree());

    Type("/UNKLINE victim@*");
    ASSERT_TRUE(
        OutHas("IRC Operator boss (boss@127.0.0.1) has removed a Local Server "
               "Ban(KLINE) for victim@*"))
        << Out();
    EXPECT_EQ(st().config.Klines.Count(), 0u);
    // The same nick and user name get in again, which shows that the ban is gone in effect and not
    // just from the list.
    test::TcpClient again(port);
    again.Send("NICK victim\r\nUSER victim 0 * :Victim\r\n");
    EXPECT_TRUE(Until([&] { return again.HasLine(" 001 victim "); }));

    Type("/REHASH");
    ASSERT_TRUE(OutHas("Rehashed!")) << Out();
    EXPECT_TRUE(OutHas("Rehashing...")) << Out();
    EXPECT_TRUE(OutHas("*** Notice -- boss is rehashing Server config file")) << Out();
    // Out() has already replaced the password, so its placeholder is what would betray that it was
    // shown.
    EXPECT_EQ(Out().find("<password>"), std::string::npos);
    EXPECT_EQ(Out().find("Unknown command"), std::string::npos) << Out();
}

}  // namespace
}  // namespace ircd
