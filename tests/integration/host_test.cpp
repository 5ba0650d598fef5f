#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include "support/child_process.h"
#include "support/tcp_client.h"

namespace ircd {
namespace {

TEST(Host, RunsThePluginFromItsFolderRehashesOnHupAndExitsOnTerm) {
    test::TempFolder folder;
    const int port = test::FreePort();
    folder.CopyIn(IRCD_PLUGIN_FILE, "libircd_plugin.so");
    folder.Write("ircd.conf", "M:irc.host.test::Host test:" + std::to_string(port) + "\n");
    folder.Write("ircd.motd", "Hello\n");

    // Headless even where the machine running the tests has a display.
    test::ChildProcess host(IRCD_HOST_FILE,
                            {"--plugin", folder.path() + "/libircd_plugin.so", "--headless"},
                            folder.path());
    ASSERT_TRUE(host.WaitForLine("IRC server"));
    ASSERT_TRUE(host.WaitForLine("Server Name set to 'irc.host.test'"));
    ASSERT_TRUE(host.WaitForLine("Tarnhold up and running..."));

    test::TcpClient client(port);
    ASSERT_TRUE(test::ClientUntil(client, [&] {
        return client.HasLine(":irc.host.test NOTICE AUTH :*** Looking up your hostname...");
    }));

    host.Signal(SIGHUP);
    EXPECT_TRUE(host.WaitForLine("Tarnhold Rehashing ircd.conf file..."));

    host.Signal(SIGTERM);
    EXPECT_TRUE(host.WaitForLine("Tarnhold has been shutdown"));
    EXPECT_EQ(host.WaitForExit(), 0);
    EXPECT_TRUE(test::ClientUntil(client, [&] {
        client.Pump();
        return client.closed();
    }));
}

}  // namespace
}  // namespace ircd
