#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/server.h"
#include "support/child_process.h"
#include "support/fake_resolver.h"
#include "support/memory_files.h"
#include "support/tcp_client.h"

namespace ircd::test {

// The server in this process: its files in memory, the test's clock, a resolver that answers on
// the loop's next pass (or when the test says), the one-second timer driven by the test. SetUp
// loads the control window with one listener on a port the system picks; clients reach it over
// TCP on 127.0.0.1 while the test turns the loop.
class ServerInProcess : public ::testing::Test {
  protected:
    ServerInProcess() {
        clock.now = LocalTime{2026, 12, 27, 15, 4, 5, 0};
        auto fake = std::make_unique<FakeResolver>(&loop);
        resolver = fake.get();
        server = std::make_unique<Server>(loop, clock, files, "/plugin", std::move(fake));
        server->SetManualTimer(true);
    }

    void SetUp() override {
        Load();
        ASSERT_TRUE(server->running());
        ASSERT_NE(port, 0);
    }

    // Loads the control window with an ircd.conf naming irc.test, listening on `ports` ("0" for
    // a port the system picks; the list keeps each text once, so "00" is a second one), with the
    // `extra` lines after; `port` is then where listener 0 listens.
    void Load(const std::vector<std::string>& ports = {"0"}, const std::string& extra = "") {
        std::string conf = "M:irc.test::Test server:" + ports.at(0) + "\r\n";
        for (std::size_t i = 1; i < ports.size(); ++i) conf += "P:" + ports[i] + "\r\n";
        files.files["/plugin/ircd.conf"] = conf + extra;
        server->LoadControlWindow();
        port = ListenerPort(0);
    }
    int ListenerPort(int listener) const { return server->sockets().ListenerPort(listener); }

    // Turns the server's loop until `done` holds or the deadline passes.
    bool Until(const std::function<bool()>& done) {
        return WaitUntil([&] { loop.RunOnce(5); }, done, std::chrono::milliseconds(10000));
    }

    // Turns the server's loop until the server has closed the client's connection.
    bool UntilClosed(TcpClient& client) {
        return Until([&] {
            client.Pump();
            return client.closed();
        });
    }

    // A client on `port` whose greeting has gone out.
    std::unique_ptr<TcpClient> Connect(int receive_buffer = 0) {
        auto client = std::make_unique<TcpClient>(port, receive_buffer);
        EXPECT_TRUE(Until([&] { return client->HasLine("please email"); }));
        return client;
    }

    // A client that has registered as `nick`, real name "The " nick.
    std::unique_ptr<TcpClient> Register(const std::string& nick) {
        auto c = std::make_unique<TcpClient>(port);
        c->Send("NICK " + nick + "\r\nUSER " + nick + " 0 * :The " + nick + "\r\n");
        EXPECT_TRUE(Until([&] { return c->HasLine(" 001 " + nick + " "); })) << nick;
        return c;
    }

    void Ticks(int n) {
        for (int i = 0; i < n; ++i) server->SecondTick();
    }

    ServerState& st() { return server->state(); }

    static void RequireProgram(const char* program, const char* package) {
        ASSERT_EQ(::access(program, X_OK), 0) << program << " is missing: install Debian's package "
                                              << package << " (.ci/run does) to run this test";
    }

    EventLoop loop;
    FixedClock clock;
    MemoryFileSystem files;
    FakeResolver* resolver = nullptr;
    std::unique_ptr<Server> server;
    int port = 0;
};

// ii as a user runs it against the server of this process: its server window is a file it
// writes, its input a FIFO it reads, both in `folder`.
class IiInProcess : public ServerInProcess {
  protected:
    static constexpr const char* kIi = "/usr/bin/ii";

    void SetUp() override {
        RequireProgram(kIi, "ii");
        if (!HasFatalFailure()) ServerInProcess::SetUp();
    }

    std::unique_ptr<ChildProcess> StartIi(const std::string& nick) {
        return std::make_unique<ChildProcess>(
            kIi,
            std::vector<std::string>{"-s", "127.0.0.1", "-p", std::to_string(port), "-n", nick,
                                     "-i", folder.path(), "-f", "Real Client"},
            folder.path());
    }
    // ii's server window.
    virtual std::string Out() const { return folder.Read("127.0.0.1/out"); }
    // Turns the server's loop until ii's server window holds `part`.
    bool OutHas(const std::string& part) {
        return Until([&] { return Out().find(part) != std::string::npos; });
    }
    // A command line for ii, as a user types it.
    void Type(const std::string& line) {
        const std::string fifo = folder.path() + "/127.0.0.1/in";
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << fifo;
        const std::string text = line + "\n";
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }

    TempFolder folder;
};

}  // namespace ircd::test
