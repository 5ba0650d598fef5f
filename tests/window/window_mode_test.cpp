#include "shell/window_mode.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/tcp_client.h"

namespace ircd {
namespace {

// Sets or clears a variable for the children started meanwhile.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A DISPLAY that no X server answers used to reach Qt, which ended the process (after the
// server was already listening); the host now runs headless and serves as usual.
TEST(WindowMode, UnreachableDisplayRunsHeadless) {
    std::string display;
    for (int n = 4242; n < 4300 && display.empty(); ++n) {
        if (!X11DisplayReachable(":" + std::to_string(n), "/tmp/.X11-unix"))
            display = ":" + std::to_string(n);
    }
    ASSERT_FALSE(display.empty());

    test::TempFolder folder;
    const int port = test::FreePort();
    folder.CopyIn(IRCD_PLUGIN_FILE, "libircd_plugin.so");
    folder.Write("ircd.conf", "M:irc.window.test::Window test:" + std::to_string(port) + "\n");
    folder.Write("ircd.motd", "Hello\n");

    std::optional<test::ChildProcess> host;
    {
        ScopedVariable platform("QT_QPA_PLATFORM", nullptr);
        ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
        ScopedVariable x11("DISPLAY", display.c_str());
        host.emplace(IRCD_HOST_FILE,
                     std::vector<std::string>{"--plugin", folder.path() + "/libircd_plugin.so"},
                     folder.path());
    }
    ASSERT_TRUE(host->WaitForLine("Tarnhold up and running..."));
    test::TcpClient client(port);
    ASSERT_TRUE(test::ClientUntil(client, [&] {
        return client.HasLine(":irc.window.test NOTICE AUTH :*** Looking up your hostname...");
    }));
    // No platform plug-in was ever loaded: the window mode was not tried.
    std::ifstream maps("/proc/" + std::to_string(host->pid()) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    EXPECT_EQ(text.str().find("/platforms/libq"), std::string::npos);
    host->Signal(SIGTERM);
    EXPECT_TRUE(host->WaitForLine("Tarnhold has been shutdown"));
    EXPECT_EQ(host->WaitForExit(), 0);
}

}  // namespace
}  // namespace ircd
