#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/server.h"
#include "support/fake_resolver.h"
#include "support/memory_files.h"
#include "support/tcp_client.h"

namespace ircd::test {

// The server in this process, listening on a free port of 127.0.0.1, with real clients over TCP.
class ServerOverTcp : public ::testing::Test {
  protected:
    void SetUp() override {
        clock.now = LocalTime{2026, 12, 27, 15, 4, 5, 0};
        server = std::make_unique<Server>(loop, clock, files, "/plugin",
                                          std::make_unique<FakeResolver>(&loop));
        server->SetManualTimer(true);
        port = FreePort();
        files.files["/plugin/ircd.conf"] = "M:irc.test::Test:" + std::to_string(port) + "\r\n";
        server->LoadControlWindow();
        ASSERT_TRUE(server->running());
    }

    // Turns the server's loop until `done` holds or the deadline passes.
    bool Until(const std::function<bool()>& done) {
        return WaitUntil([&] { loop.RunOnce(5); }, done);
    }

    std::unique_ptr<TcpClient> Register(const std::string& nick) {
        auto c = std::make_unique<TcpClient>(port);
        c->Send("NICK " + nick + "\r\nUSER " + nick + " 0 * :" + nick + "\r\n");
        EXPECT_TRUE(Until([&] { return c->HasLine(" 001 " + nick + " "); })) << nick;
        return c;
    }

    EventLoop loop;
    FixedClock clock;
    MemoryFileSystem files;
    std::unique_ptr<Server> server;
    int port = 0;
};

}  // namespace ircd::test
