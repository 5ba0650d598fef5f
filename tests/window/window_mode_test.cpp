#include "shell/window_mode.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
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

// An X server on 127.0.0.1 (display = port - 6000) that answers each connection setup with a
// refusal or an acceptance of one screen, or that never answers at all.
class FakeXServer {
  public:
    enum Answer { kRefuse, kAccept, kSilent };

    explicit FakeXServer(Answer answer) {
        for (int n = 300; n < 2000 && !listener_; ++n) {
            UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(socket.get(), 8) != 0)
                continue;
            listener_ = std::move(socket);
            display_ = "127.0.0.1:" + std::to_string(n);
        }
        int stop[2];
        if (answer == kSilent || ::pipe2(stop, O_CLOEXEC) != 0) return;
        stop_read_.reset(stop[0]);
        stop_write_.reset(stop[1]);
        thread_ = std::thread([this, reply = Reply(answer)] { Serve(reply); });
    }
    ~FakeXServer() {
        stop_write_.reset();
        if (thread_.joinable()) thread_.join();
    }
    const std::string& display() const { return display_; }

  private:
    static std::vector<std::uint8_t> Reply(Answer answer) {
        // Little-endian, as the client's own byte order on this machine.
        auto put16 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
            b[at] = v & 0xff;
            b[at + 1] = v >> 8;
        };
        if (answer == kRefuse) {
            const std::string reason = "No protocol specified";
            std::vector<std::uint8_t> b(8 + (reason.size() + 3) / 4 * 4, 0);
            b[1] = static_cast<std::uint8_t>(reason.size());
            put16(b, 2, 11);
            put16(b, 6, static_cast<std::uint16_t>((b.size() - 8) / 4));
            std::memcpy(b.data() + 8, reason.data(), reason.size());
            return b;
        }
        // The fixed part of a setup (40 bytes) and one screen (40 bytes) without depths.
        std::vector<std::uint8_t> b(80, 0);
        b[0] = 1;
        put16(b, 2, 11);
        put16(b, 6, static_cast<std::uint16_t>((b.size() - 8) / 4));
        b[14] = 0x1f;  // resource id mask 0x1fffff, base 0
        b[13] = 0xff;
        b[12] = 0xff;
        put16(b, 26, 0xffff);  // maximum request length
        b[28] = 1;             // one screen
        b[33] = 32;            // bitmap scanline unit and pad
        b[34] = 32;
        b[35] = 8;  // keycodes 8..255
        b[36] = 255;
        return b;
    }

    void Serve(const std::vector<std::uint8_t>& reply) {
        for (;;) {
            pollfd p[2] = {{listener_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 || p[1].revents != 0) return;
            UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) continue;
            // The setup request; a probe that only connects sends none and is answered all the
            // same.
            pollfd request{client.get(), POLLIN, 0};
            char ignored[512];
            if (::poll(&request, 1, 200) == 1) {
                [[maybe_unused]] auto n = ::recv(client.get(), ignored, sizeof ignored, 0);
            }
            [[maybe_unused]] auto n =
                ::send(client.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }

    UniqueFd listener_, stop_read_, stop_write_;
    std::string display_;
    std::thread thread_;
};

TEST(X11SetupAccepted, WhatTheServerAnswers) {
    const struct {
        const char* what;
        FakeXServer::Answer answer;
        bool accepted;
    } cases[] = {
        {"refuses", FakeXServer::kRefuse, false},
        {"accepts", FakeXServer::kAccept, true},
        // The setup has no time limit of its own: the probe's ends it.
        {"never answers", FakeXServer::kSilent, false},
    };
    for (const auto& c : cases) {
        FakeXServer server(c.answer);
        ASSERT_FALSE(server.display().empty());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(X11SetupAccepted(server.display(), std::chrono::milliseconds(1000)), c.accepted)
            << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000))
            << c.what;
    }
}

// A DISPLAY that no X server answers, or whose server refuses the setup, used to reach Qt, which
// ended the process (after the server was already listening); the host now runs headless and
// serves as usual.
TEST(WindowMode, DisplayThatCannotBeOpenedRunsHeadless) {
    std::string unreachable;
    for (int n = 4242; n < 4300 && unreachable.empty(); ++n) {
        if (!X11DisplayReachable(":" + std::to_string(n), "/tmp/.X11-unix"))
            unreachable = ":" + std::to_string(n);
    }
    ASSERT_FALSE(unreachable.empty());
    FakeXServer refusing(FakeXServer::kRefuse);
    ASSERT_FALSE(refusing.display().empty());
    for (const std::string& display : {unreachable, refusing.display()}) {
        SCOPED_TRACE(display);
        test::TempFolder folder;
        folder.CopyIn(IRCD_PLUGIN_FILE, "libircd_plugin.so");
        folder.Write("ircd.conf", "M:irc.window.test::Window test:0\n");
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
        const int port = host->ListeningPort();
        ASSERT_NE(port, 0);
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
}

}  // namespace
}  // namespace ircd
