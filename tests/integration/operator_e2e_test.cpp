#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/child_process.h"
#include "support/server_over_tcp.h"

namespace ircd {
namespace {

constexpr const char* kIi = "/usr/bin/ii";
constexpr const char* kOperPassword = "Op3r-Pw";

// An operator at ii's prompt, against the server in this process, with a plain TCP client as
// the user he bans.
class OperatorWithIi : public test::ServerOverTcp {
  protected:
    void SetUp() override {
        ASSERT_EQ(::access(kIi, X_OK), 0)
            << kIi << " is missing: install Debian's package ii (.ci/run does) to run this test";
        ServerOverTcp::SetUp();
        files.files["/plugin/ircd.conf"] +=
            std::string("O:boss@*:") + kOperPassword + ":admin:oA:\r\n";
        files.files["/plugin/ircd.motd"] = "Hello %nick%\r\n";
        server->LoadConfig();
        server->LoadMotd();
    }

    // ii's server window, with the password blanked should it ever show there.
    std::string Out() const {
        std::ifstream in(folder.path() + "/127.0.0.1/out");
        std::stringstream text;
        text << in.rdbuf();
        std::string out = text.str();
        const std::string password = kOperPassword;
        for (std::size_t at; (at = out.find(password)) != std::string::npos;)
            out.replace(at, password.size(), "<password>");
        return out;
    }
    bool OutHas(const std::string& part) {
        return test::WaitUntil([&] { loop.RunOnce(10); },
                               [&] { return Out().find(part) != std::string::npos; },
                               std::chrono::milliseconds(10000));
    }
    void Type(const std::string& line) {
        const std::string fifo = folder.path() + "/127.0.0.1/in";
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << fifo;
        const std::string text = line + "\n";
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }

    ServerState& st() { return server->state(); }

    test::TempFolder folder;
};

TEST_F(OperatorWithIi, OpersKlinesAUserRemovesTheBanAndRehashes) {
    auto ii = std::make_unique<test::ChildProcess>(
        kIi,
        std::vector<std::string>{"-s", "127.0.0.1", "-p", std::to_string(port), "-n", "boss", "-i",
                                 folder.path(), "-f", "The Boss"},
        folder.path());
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
    ASSERT_TRUE(Until([&] {
        victim.Pump();
        return victim.closed();
    }));
    EXPECT_TRUE(victim.HasLine(":irc.test KILL victim :KLINED(Reason: no victims here)"));
    EXPECT_TRUE(
        OutHas("IRC Operator boss (boss@127.0.0.1) set a Local Server Ban(KLine) for "
               "victim@* (Reason: no victims here)"))
        << Out();
    EXPECT_EQ(st().config.Klines.Count(), 1u);
    EXPECT_FALSE(st().conns[boss].SlotFree());

    Type("/UNKLINE victim@*");
    ASSERT_TRUE(
        OutHas("IRC Operator boss (boss@127.0.0.1) has removed a Local Server "
               "Ban(KLINE) for victim@*"))
        << Out();
    EXPECT_EQ(st().config.Klines.Count(), 0u);
    test::TcpClient again(port);
    again.Send("NICK victim\r\nUSER victim 0 * :Victim\r\n");
    EXPECT_TRUE(Until([&] { return again.HasLine(" 001 victim "); }));

    Type("/REHASH");
    ASSERT_TRUE(OutHas("Rehashed!")) << Out();
    EXPECT_TRUE(OutHas("Rehashing...")) << Out();
    EXPECT_TRUE(OutHas("*** Notice -- boss is rehashing Server config file")) << Out();
    EXPECT_EQ(Out().find("<password>"), std::string::npos);
    EXPECT_EQ(Out().find("Unknown command"), std::string::npos) << Out();
}

}  // namespace
}  // namespace ircd
