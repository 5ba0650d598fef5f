#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include "support/child_process.h"
#include "support/tcp_client.h"

namespace ircd {
namespace {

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
        test::TempFolder folder;
        folder.CopyIn(IRCD_PLUGIN_FILE, "libircd_plugin.so");
        folder.Write("ircd.conf", "M:irc.host.test::Host test:0\n");
        folder.Write("ircd.motd", "Hello\n");

        // Headless even where the machine running the tests has a display.
        test::ChildProcess host(IRCD_HOST_FILE,
                                {"--plugin", folder.path() + "/libircd_plugin.so", "--headless"},
                                folder.path());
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

}  // namespace
}  // namespace ircd
