#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "shell/server.h"
#include "support/child_process.h"
#include "support/fake_resolver.h"
#include "support/memory_files.h"
#include "support/tcp_client.h"

namespace ircd {
namespace {

constexpr const char* kIi = "/usr/bin/ii";

// The server in this process, driven by the test's loop; ii in a child asks the queries, a
// plain TCP client is the user asked about.
class QueriesOverTcp : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::access(kIi, X_OK), 0)
            << kIi << " is missing: install Debian's package ii (.ci/run does) to run this test";
        clock.now = LocalTime{2026, 12, 27, 15, 4, 5, 0};
        server = std::make_unique<Server>(loop, clock, files, "/plugin",
                                          std::make_unique<test::FakeResolver>(&loop));
        server->SetManualTimer(true);
        port = test::FreePort();
        files.files["/plugin/ircd.conf"] =
            "M:irc.test::Query test server:" + std::to_string(port) + "\r\n";
        files.files["/plugin/ircd.motd"] = "Hello %nick%\r\n";
        server->LoadControlWindow();
        ASSERT_TRUE(server->running());
    }

    std::string Out() const {
        std::ifstream in(folder.path() + "/127.0.0.1/out");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool OutHas(const std::string& part) {
        return Until([&] { return Out().find(part) != std::string::npos; });
    }
    bool Until(const std::function<bool()>& done) {
        return test::WaitUntil([&] { loop.RunOnce(10); }, done, std::chrono::milliseconds(10000));
    }
    void Type(const std::string& line) {
        const std::string fifo = folder.path() + "/127.0.0.1/in";
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << fifo;
        const std::string text = line + "\n";
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    std::unique_ptr<test::ChildProcess> StartIi(const std::string& nick) {
        return std::make_unique<test::ChildProcess>(
            kIi,
            std::vector<std::string>{"-s", "127.0.0.1", "-p", std::to_string(port), "-n", nick,
                                     "-i", folder.path(), "-f", "Query Client"},
            folder.path());
    }
    std::unique_ptr<test::TcpClient> Register(const std::string& nick) {
        auto c = std::make_unique<test::TcpClient>(port);
        c->Send("NICK " + nick + "\r\nUSER " + nick + " 0 * :The " + nick + "\r\n");
        EXPECT_TRUE(Until([&] { return c->HasLine(" 001 " + nick + " "); })) << nick;
        return c;
    }

    ServerState& st() { return server->state(); }

    EventLoop loop;
    FixedClock clock;
    test::MemoryFileSystem files;
    std::unique_ptr<Server> server;
    int port = 0;
    test::TempFolder folder;
};

TEST_F(QueriesOverTcp, IiAsksWhoisWhoAndStats) {
    auto dana = Register("dana");
    dana->Send("JOIN #hall\r\nAWAY :out for tea\r\n");
    ASSERT_TRUE(Until([&] { return dana->HasLine(" 306 dana "); }));
    const std::string dana_host = st().conns[st().conns.FindNick("dana")].VisibleHost;

    auto ii = StartIi("asker");
    ASSERT_TRUE(OutHas("End of /MOTD Command")) << Out();
    const std::string asker_host = st().conns[st().conns.FindNick("asker")].VisibleHost;

    // ii shows each reply's parameters after the receiver's nick, one line each.
    Type("/WHOIS DANA");
    ASSERT_TRUE(OutHas(" DANA End of /WHOIS list.\n")) << Out();
    for (const std::string& line : std::vector<std::string>{
             " dana dana " + dana_host + " * The dana\n",
             " dana @#hall \n",
             " dana irc.test Query test server\n",
             " dana out for tea \n",
         }) {
        EXPECT_TRUE(OutHas(line)) << line << Out();
    }

    Type("/WHO");
    ASSERT_TRUE(OutHas(" * End of /WHO list\n")) << Out();
    EXPECT_TRUE(OutHas(" #hall dana " + dana_host + " irc.test dana G@ 0 The dana\n")) << Out();
    EXPECT_TRUE(OutHas(" * asker " + asker_host + " irc.test asker H 0 Query Client\n")) << Out();

    Type("/STATS u");
    ASSERT_TRUE(OutHas(" u End of /STATS report\n")) << Out();
    EXPECT_TRUE(OutHas(" Server Up 0 Days, 0:00:00\n")) << Out();
    EXPECT_TRUE(OutHas(" Highest connection count: 2 (2 clients)\n")) << Out();
}

TEST_F(QueriesOverTcp, InformationWordsAreAnswered) {
    auto erin = Register("erin");
    const struct {
        const char* line;
        const char* last;
    } cases[] = {
        {"TIME", " 391 erin :Unix Time:  12/27/2026, 15:4:5 - RAW: 1798383845"},
        {"STATUS", " 374 erin :End of /STATUS report"},
        {"INFO irc.test", " 351 erin IRC v1.0.0(Beta) irc.test :Open Source"},
        {"LINKS", " 365 erin * :End of /LINKS list."},
        {"MISC", " 374 erin :End of /MISC info"},
        {"LOGO", " 374 erin :End of /LOGO ASCII Art of Wrenhollow [Easter Egg]"},
        // WHOWAS answers nothing; the PONG shows its line was handled.
        {"WHOWAS erin\r\nPING :after", " PONG irc.test :after"},
    };
    for (const auto& c : cases) {
        erin->Send(std::string(c.line) + "\r\n");
        EXPECT_TRUE(Until([&] { return erin->HasLine(c.last); })) << c.line;
    }
    EXPECT_EQ(erin->CountLines(" 421 "), 0u);
}

}  // namespace
}  // namespace ircd
