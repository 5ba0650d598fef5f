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

// The server in this process, driven by the test's loop; ii in a child, talking to it over TCP.
class RealClient : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::access(kIi, X_OK), 0)
            << kIi << " is missing: install Debian's package ii (.ci/run does) to run this test";
        clock.now = LocalTime{2026, 12, 27, 15, 4, 5, 0};
        server = std::make_unique<Server>(loop, clock, files, "/plugin",
                                          std::make_unique<test::FakeResolver>(&loop));
        server->SetManualTimer(true);
        port = test::FreePort();
        files.files["/plugin/ircd.conf"] = "M:irc.test::Test:" + std::to_string(port) + "\r\n";
        files.files["/plugin/ircd.motd"] = "Hello %nick%, welcome to %server%\r\n";
        server->LoadControlWindow();
        ASSERT_TRUE(server->running());
    }

    std::string Out() const {
        std::ifstream in(folder.path() + "/127.0.0.1/out");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs the server until ii's server log holds `part`.
    bool OutHas(const std::string& part) {
        return test::WaitUntil([&] { loop.RunOnce(10); },
                               [&] { return Out().find(part) != std::string::npos; },
                               std::chrono::milliseconds(10000));
    }
    bool Until(const std::function<bool()>& done) {
        return test::WaitUntil([&] { loop.RunOnce(10); }, done, std::chrono::milliseconds(10000));
    }
    // A command line for ii, as a user would type it into its "in" FIFO.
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
                                     "-i", folder.path(), "-f", "Real Client"},
            folder.path());
    }

    ServerState& st() { return server->state(); }

    EventLoop loop;
    FixedClock clock;
    test::MemoryFileSystem files;
    std::unique_ptr<Server> server;
    int port = 0;
    test::TempFolder folder;
};

TEST_F(RealClient, IiRegistersSeesTheWelcomeAndChangesNick) {
    auto ii = StartIi("tester");
    ASSERT_TRUE(OutHas("Welcome to the Tarnhold-Net IRC Network tester!")) << Out();
    EXPECT_TRUE(OutHas("There are 0 users and 0 invisible on 1 servers")) << Out();
    EXPECT_TRUE(OutHas("Hello tester, welcome to irc.test")) << Out();
    EXPECT_TRUE(OutHas("End of /MOTD Command")) << Out();
    const Slot slot = st().conns.FindNick("tester");
    ASSERT_NE(slot, 0);
    EXPECT_TRUE(st().conns.IsRegistered(slot));
    EXPECT_EQ(st().conns[slot].RealName, "Real Client");
    EXPECT_EQ(st().status().lbl_CU, 1);

    Type("/n renamed");
    ASSERT_TRUE(Until([&] { return st().conns.FindNick("renamed") == slot; })) << Out();
    EXPECT_TRUE(OutHas("renamed")) << Out();
}

TEST_F(RealClient, IiSetsAndReadsItsModesPingsAndQuitsWithAReason) {
    // An operator watching connect notices, over a plain TCP client.
    test::TcpClient watcher(port);
    watcher.Send("NICK watch\r\nUSER watch 0 * :Watch\r\n");
    ASSERT_TRUE(Until([&] { return watcher.HasLine("MODE watch :+x"); }));
    const Slot watch = st().conns.FindNick("watch");
    st().conns[watch].OperLevel = 1;
    st().conns[watch].UserModes += "c";

    auto ii = StartIi("moder");
    ASSERT_TRUE(OutHas("End of /MOTD Command")) << Out();
    const Slot slot = st().conns.FindNick("moder");
    ASSERT_NE(slot, 0);
    Type("/MODE moder +iw");
    ASSERT_TRUE(Until([&] { return st().conns[slot].UserModes == "xiw"; })) << Out();
    Type("/MODE moder");
    EXPECT_TRUE(OutHas("+xiw")) << Out();
    EXPECT_EQ(st().status().lbl_IU, 1);

    const auto pings = st().commandStats[45].UseCount;
    Type("/PING :are-you-there");
    ASSERT_TRUE(Until([&] { return st().commandStats[45].UseCount == pings + 1; }));
    EXPECT_FALSE(st().conns[slot].SlotFree());

    Type("/q going home");
    ASSERT_TRUE(Until([&] { return st().conns[slot].SlotFree(); })) << Out();
    EXPECT_TRUE(Until([&] {
        return watcher.HasLine(
            ":irc.test NOTICE watch :*** NOTICE -- moder (moder@127.0.0.1) "
            "has Quit IRC (Reason: going home)");
    }));
    EXPECT_EQ(st().status().lbl_IU, 0);
    EXPECT_EQ(st().status().lbl_CU, 1);
}

}  // namespace
}  // namespace ircd
