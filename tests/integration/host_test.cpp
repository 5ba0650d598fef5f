#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/tcp_client.h"

namespace ircd {
namespace {

// A headless host in a folder of its own, with the plug-in and the smallest files it needs;
// headless even where the machine running the tests has a display.
struct HeadlessHost {
    static const std::string& Prepared(const test::TempFolder& folder, const std::string& more) {
        folder.CopyIn(IRCD_PLUGIN_FILE, "libircd_plugin.so");
        folder.Write("ircd.conf", "M:irc.host.test::Host test:0\n" + more);
        folder.Write("ircd.motd", "Hello\n");
        return folder.path();
    }

    // `more`: lines of ircd.conf after the M: line.
    explicit HeadlessHost(const std::string& more = "") : more_(more) {}

    std::string more_;
    test::TempFolder folder;
    test::ChildProcess host{
        IRCD_HOST_FILE,
        {"--plugin", Prepared(folder, more_) + "/libircd_plugin.so", "--headless"},
        folder.path()};
};

// The host as a service manager runs it: signals from outside, a log pipe whose reader may go.
// Whatever comes first, the server keeps serving, and SIGTERM ends it with its clean stop.
TEST(Host, SignalsAndALostLogReader) {
    const struct {
        const char* what;
        bool reader_gone;
        int signal;
        // The line the signal leaves on standard output, while someone reads it.
        const char* line;
    } cases[] = {
        {"SIGHUP rehashes", false, SIGHUP, "Tarnhold Rehashing ircd.conf file..."},
        {"the log's reader is gone, then SIGHUP", true, SIGHUP, nullptr},
        {"a stray SIGUSR1 is ignored", false, SIGUSR1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessHost headless;
        test::ChildProcess& host = headless.host;
        ASSERT_TRUE(host.WaitForLine("IRC server"));
        ASSERT_TRUE(host.WaitForLine("Server Name set to 'irc.host.test'"));
        ASSERT_TRUE(host.WaitForLine("Tarnhold up and running..."));
        const int port = host.ListeningPort();
        ASSERT_NE(port, 0);
        const std::string greeting = ":irc.host.test NOTICE AUTH :*** Looking up your hostname...";
        test::TcpClient first(port);
        ASSERT_TRUE(test::ClientUntil(first, [&] { return first.HasLine(greeting); }));

        if (c.reader_gone) host.CloseOutput();
        host.Signal(c.signal);
        if (c.line) {
            EXPECT_TRUE(host.WaitForLine(c.line));
        }
        test::TcpClient next(port);
        EXPECT_TRUE(test::ClientUntil(next, [&] { return next.HasLine(greeting); }));

        host.Signal(SIGTERM);
        if (!c.reader_gone) {
            EXPECT_TRUE(host.WaitForLine("Tarnhold has been shutdown"));
        }
        EXPECT_EQ(host.WaitForExit(), 0);
        for (auto* client : {&first, &next}) {
            EXPECT_TRUE(test::ClientUntil(*client, [&] {
                client->Pump();
                return client->closed();
            }));
        }
    }
}

// Qt comes with the window's module, which a headless server never opens.
TEST(Host, HeadlessServerMapsNoQt) {
    HeadlessHost headless;
    test::ChildProcess& host = headless.host;
    ASSERT_TRUE(host.WaitForLine("Tarnhold up and running..."));
    const int port = host.ListeningPort();
    ASSERT_NE(port, 0);
    test::TcpClient client(port);
    ASSERT_TRUE(test::ClientUntil(
        client, [&] { return client.HasLine("*** Looking up your hostname..."); }));
    std::ifstream maps("/proc/" + std::to_string(host.pid()) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    EXPECT_NE(text.str().find("libircd_plugin.so"), std::string::npos);
    EXPECT_EQ(text.str().find("libQt6"), std::string::npos);
    EXPECT_EQ(text.str().find("libircd_window"), std::string::npos);
    host.Signal(SIGTERM);
    EXPECT_EQ(host.WaitForExit(), 0);
}

// Without a window nobody could start the server again: DIE ends the process once its
// countdown has stopped the server, RESTART starts it again in the same process.
TEST(Host, DieEndsAHeadlessServerAndRestartServesAgain) {
    for (const bool die : {true, false}) {
        SCOPED_TRACE(die ? "DIE" : "RESTART");
        HeadlessHost headless("X:diepass:restartpass\nO:*@127.0.0.1:operpass:boss:O:\n");
        test::ChildProcess& host = headless.host;
        ASSERT_TRUE(host.WaitForLine("Tarnhold up and running..."));
        const int port = host.ListeningPort();
        ASSERT_NE(port, 0);
        test::TcpClient boss(port);
        boss.Send("NICK boss\r\nUSER boss 0 * :Boss\r\nOPER boss operpass\r\n");
        ASSERT_TRUE(test::ClientUntil(boss, [&] { return boss.HasLine(" 381 boss "); }));
        boss.Send(die ? "DIE diepass :done\r\n" : "RESTART restartpass :again\r\n");
        ASSERT_TRUE(test::ClientUntil(boss, [&] { return boss.HasLine("OK ALL"); }));
        if (die) {
            EXPECT_TRUE(host.WaitForLine("Tarnhold has been shutdown"));
            EXPECT_EQ(host.WaitForExit(), 0);
            continue;
        }
        ASSERT_TRUE(host.WaitForLine("Tarnhold restarting..."));
        ASSERT_TRUE(host.WaitForLine("Tarnhold up and running..."));
        // Port 0 again: the system picks a new one.
        test::TcpClient next(host.ListeningPort());
        EXPECT_TRUE(test::ClientUntil(next, [&] { return next.HasLine("Looking up"); }));
        host.Signal(SIGTERM);
        EXPECT_EQ(host.WaitForExit(), 0);
    }
}

}  // namespace
}  // namespace ircd
