#include "platform/socket_control.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/descriptors.h"

namespace ircd {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The test's side of a connection: non-blocking, so the test can drive the server's loop in
// between its reads and writes.
class Peer {
  public:
    // Connects while the socket still blocks. The kernel completes the handshake for a listening
    // port by itself, so this returns without the server's loop having run.
    explicit Peer(int port, int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before connecting, because the receive buffer influences the window the connection
        // starts with.
        if (receive_buffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~Peer() { Close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    std::int32_t LocalPort() const {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }
    // Sends as much of `data` past `offset` as the kernel takes now.
    void SendSome(const std::string& data, std::size_t& offset) {
        if (offset >= data.size()) return;
        const ssize_t n = ::send(fd_, data.data() + offset, data.size() - offset, MSG_NOSIGNAL);
        if (n > 0) offset += static_cast<std::size_t>(n);
    }
    // Reads what has arrived, at most `most` bytes, into `received`; true once the server's
    // side has ended.
    bool ReadSome(std::size_t most = SIZE_MAX) {
        char buffer[65536];
        for (;;) {
            const std::size_t room = std::min(sizeof buffer, most);
            if (room == 0) return false;
            const ssize_t n = ::recv(fd_, buffer, room, 0);
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
                most -= static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0) {
                eof = true;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                error = errno;
            }
            return eof || error != 0;
        }
    }
    // Closes with a reset instead of a normal close.
    void Reset() {
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Close();
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::string received;
    bool eof = false;
    int error = 0;

  private:
    int fd_ = -1;
    bool connected_ = false;
};

// The kernel's socket at `local_port` connected to `remote_port` (both on loopback), as
// /proc/net/tcp lists it: its state and what its peer has not acknowledged; state -1 once the
// kernel has no such socket.
struct KernelSocket {
    int state = -1;
    long send_queue = -1;
};
constexpr int kFinWait1 = 4;

KernelSocket KernelSocketAt(int local_port, int remote_port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        unsigned local = 0, remote = 0, state = 0;
        unsigned long send_queue = 0;
        if (std::sscanf(line.c_str(), " %*u: %*x:%x %*x:%x %x %lx", &local, &remote, &state,
                        &send_queue) != 4)
            continue;
        if (static_cast<int>(local) == local_port && static_cast<int>(remote) == remote_port)
            return {static_cast<int>(state), static_cast<long>(send_queue)};
    }
    return {};
}

// What the kernel's socket has not had acknowledged by its peer; -1 once there is no socket.
long KernelSendQueue(int local_port, int remote_port) {
    return KernelSocketAt(local_port, remote_port).send_queue;
}

struct ListenerError {
    int listener;
    int code;
    std::string description;
};

class SocketControlTest : public ::testing::Test {
  protected:
    SocketControlTest() {
        // Sends what was queued since the last wait. The tests never flush by hand and depend on
        // this.
        loop_.SetBeforeWait([this] { sockets_.FlushAll(); });
    }

    // Runs the loop until `done` holds; false when five seconds pass first.
    bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 5s) {
        const auto deadline = SteadyClock::now() + limit;
        while (!done()) {
            if (SteadyClock::now() > deadline) return false;
            loop_.RunOnce(10);
        }
        return true;
    }

    // Listener 0 on a port the system picks.
    int StartListener() {
        // Port "0" lets the system choose, so tests do not collide over a fixed number. While the
        // listener is open, ListenerPort gives the port actually chosen.
        EXPECT_TRUE(sockets_.SetListenerPort(0, "0"));
        EXPECT_TRUE(sockets_.Listen(0));
        EXPECT_TRUE(sockets_.IsListening(0));
        return sockets_.ListenerPort(0);
    }

    // Connects a peer and takes it into `index`.
    std::unique_ptr<Peer> Connect(int port, int index, int receive_buffer = 0) {
        // Set before the loop turns, because the accept handler reads it to decide where the
        // connection goes.
        next_index_ = index;
        auto peer = std::make_unique<Peer>(port, receive_buffer);
        EXPECT_TRUE(peer->connected());
        // The peer is connected by now but not yet accepted, since the loop has not turned. The
        // count therefore still excludes it.
        const std::size_t before = accepted_.size();
        EXPECT_TRUE(WaitFor([&] { return accepted_.size() > before; }));
        return peer;
    }

    // Default accept: the handle goes to `next_index_`.
    std::function<void(int, int)> on_accept_ = [this](int, int handle) {
        EXPECT_TRUE(sockets_.AcceptClient(next_index_, handle));
        accepted_.push_back(next_index_);
    };

    EventLoop loop_;
    std::vector<int> accepted_;
    std::map<int, std::string> reads_;
    std::vector<std::size_t> read_sizes_;
    std::vector<int> disconnects_;
    std::vector<int> write_ready_;
    std::vector<int> exceeded_;
    std::vector<int> drained_;
    std::vector<ListenerError> listener_errors_;
    int next_index_ = 1;
    SocketControl sockets_{loop_,
                           SocketControl::Events{
                               [this](int listener, int handle) { on_accept_(listener, handle); },
                               [this](int index, std::string_view data) {
                                   reads_[index].append(data);
                                   // Kept apart from the joined text, because the chunk test
                                   // checks the size of each delivery.
                                   read_sizes_.push_back(data.size());
                               },
                               [this](int index) { write_ready_.push_back(index); },
                               [this](int index) { disconnects_.push_back(index); },
                               [this](int listener, int code, const std::string& description) {
                                   listener_errors_.push_back({listener, code, description});
                               },
                               [this](int index) { exceeded_.push_back(index); },
                               [this](int index) { drained_.push_back(index); },
                           }};
};

TEST_F(SocketControlTest, AcceptsOnAChosenPortAndCachesTheAddresses) {
    const int port = StartListener();
    EXPECT_GT(port, 0);
    EXPECT_EQ(sockets_.OpenListeners(), std::vector<int>{0});

    auto peer = Connect(port, 7);
    EXPECT_TRUE(sockets_.IsLoaded(7));
    EXPECT_EQ(sockets_.State(7), SocketControl::kStateOpen);
    EXPECT_EQ(sockets_.PeerAddress(7), "127.0.0.1");
    EXPECT_EQ(sockets_.LocalAddress(7), "127.0.0.1");
    EXPECT_EQ(sockets_.LocalPort(7), port);
    // An index that was never taken can be queried; it reads as not loaded and closed.
    EXPECT_FALSE(sockets_.IsLoaded(8));
    EXPECT_EQ(sockets_.State(8), SocketControl::kStateClosed);

    sockets_.CloseListener(0);
    EXPECT_FALSE(sockets_.IsListening(0));
    EXPECT_TRUE(sockets_.OpenListeners().empty());
    EXPECT_EQ(sockets_.ListenerPort(0), 0);  // the setting, not the port the system chose
}

TEST_F(SocketControlTest, PortTextMustBeADecimalPort) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"6667", true},
        {"0", true},
        {"65535", true},
        {"65536", false},
        {"", false},
        {"abc", false},
        {"-1", false},
        {"+80", false},
        {" 80", false},
        {"80x", false},
        {"99999999999999999999", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sockets_.SetListenerPort(3, c.text), c.valid) << c.text;
        if (!c.valid) {
            // Valid ports were set on this listener in earlier rows. Listen failing here shows
            // that a refused text does not leave the last good port in force.
            EXPECT_FALSE(sockets_.Listen(3)) << c.text;
        }
    }
    EXPECT_TRUE(listener_errors_.empty());
}

TEST_F(SocketControlTest, BusyPortIsReportedAfterListenReturns) {
    const int port = StartListener();
    ASSERT_TRUE(sockets_.SetListenerPort(1, std::to_string(port)));
    // Listen succeeds although the port is taken. The failure comes later as an event from the
    // loop, so callers cannot take true to mean that the port is open.
    EXPECT_TRUE(sockets_.Listen(1));
    EXPECT_TRUE(listener_errors_.empty());
    EXPECT_FALSE(sockets_.IsListening(1));

    ASSERT_TRUE(WaitFor([&] { return !listener_errors_.empty(); }));
    ASSERT_EQ(listener_errors_.size(), 1u);
    EXPECT_EQ(listener_errors_[0].listener, 1);
    EXPECT_EQ(listener_errors_[0].code, SocketControl::kAddressInUse);
    EXPECT_EQ(listener_errors_[0].description, std::strerror(EADDRINUSE));
    EXPECT_EQ(sockets_.ListenerPort(1), port);
    EXPECT_TRUE(sockets_.IsListening(0));
}

TEST_F(SocketControlTest, LargeInputArrivesWholeInChunksOfAtMost32KiB) {
    auto peer = Connect(StartListener(), 1);
    std::string data(100 * 1000, '\0');
    // The pattern repeats every 26 bytes, and a 32768-byte chunk is 8 bytes more than a whole
    // number of repeats. A lost chunk would therefore shift the letters and be noticed.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    std::size_t offset = 0;
    ASSERT_TRUE(WaitFor([&] {
        peer->SendSome(data, offset);
        return reads_[1].size() >= data.size();
    }));
    EXPECT_EQ(reads_[1], data);
    // 100000 bytes at no more than 32768 each need at least four reads.
    EXPECT_GE(read_sizes_.size(), 4u);
    for (std::size_t size : read_sizes_) EXPECT_LE(size, SocketControl::kReadChunk);
}

TEST_F(SocketControlTest, WritesBetweenTwoFlushesGoOutInOneSend) {
    auto peer = Connect(StartListener(), 1);
    // Taken after the connection is up, so only sends caused by the lines below are counted.
    const std::uint64_t sends = sockets_.SendCalls();
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        const std::string line = ":server NOTICE * :line " + std::to_string(i) + "\r\n";
        sockets_.Write(1, line);
        expected += line;
    }
    // The loop has not turned since the first Write, so all the lines, 2690 bytes together, are
    // still queued.
    EXPECT_EQ(sockets_.SendCalls(), sends);
    EXPECT_EQ(sockets_.QueuedBytes(1), expected.size());

    ASSERT_TRUE(WaitFor([&] {
        peer->ReadSome();
        return peer->received.size() >= expected.size();
    }));
    EXPECT_EQ(peer->received, expected);
    EXPECT_EQ(sockets_.SendCalls(), sends + 1);
    EXPECT_EQ(sockets_.QueuedBytes(1), 0u);
}

TEST_F(SocketControlTest, PeerCloseOrResetIsReportedOnce) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        disconnects_.clear();
        // The second pass reuses the listener, which outlives the connections it accepted.
        if (!sockets_.IsListening(0)) StartListener();
        auto peer = Connect(sockets_.ListenerPort(0), 2);
        if (reset)
            peer->Reset();
        else
            peer->Close();
        ASSERT_TRUE(WaitFor([&] { return !disconnects_.empty(); }));
        // Writing to the gone peer must not bring a second report.
        sockets_.Write(2, "ERROR :Closing link\r\n");
        // Several turns, so that a second report has time to appear if there is one.
        for (int i = 0; i < 5; ++i) loop_.RunOnce(20);
        EXPECT_EQ(disconnects_, std::vector<int>{2});
        // A lost peer closes the state but keeps the index occupied. Only Disconnect frees it, so
        // the owner must call it even after the event.
        EXPECT_TRUE(sockets_.IsLoaded(2));
        EXPECT_EQ(sockets_.State(2), SocketControl::kStateClosed);
        sockets_.Disconnect(2);
        EXPECT_FALSE(sockets_.IsLoaded(2));
        ASSERT_TRUE(WaitFor([&] { return sockets_.ClosingCount() == 0; }));
    }
}

TEST_F(SocketControlTest, PeerPastTheCapIsDroppedOnceAndClosedAtOnce) {
    sockets_.SetSendQueueCap(64 * 1024);
    sockets_.SetLingerTime(30s);
    sockets_.SetSendBuffer(4096);
    auto peer = Connect(StartListener(), 1, 4096);
    const std::string block(8192, 'x');
    std::size_t written = 0;
    ASSERT_TRUE(WaitFor([&] {
        const std::size_t before = exceeded_.size();
        sockets_.Write(1, block);
        written += block.size();
        EXPECT_EQ(exceeded_.size(), before) << "reported inside Write";
        return !exceeded_.empty();
    }));
    // Marked for its end: what it owed is let go, its socket reset so that the kernel lets go
    // of its part too, and nothing more is queued or read.
    EXPECT_EQ(KernelSendQueue(sockets_.ListenerPort(0), peer->LocalPort()), -1);
    EXPECT_EQ(sockets_.QueuedBytes(1), 0u);
    EXPECT_EQ(sockets_.SharedBlockBytes(), 0u);
    EXPECT_EQ(sockets_.State(1), SocketControl::kStateClosed);
    EXPECT_TRUE(sockets_.Backlogged(1));
    ::send(peer->fd(), "PING x\r\n", 8, MSG_NOSIGNAL);
    for (int i = 0; i < 4; ++i) {
        sockets_.Write(1, block);
        loop_.RunOnce(0);
    }
    EXPECT_EQ(sockets_.QueuedBytes(1), 0u);
    EXPECT_EQ(exceeded_, std::vector<int>{1});
    EXPECT_TRUE(write_ready_.empty());
    EXPECT_TRUE(reads_.empty());

    // No linger for megabytes the peer did not read.
    sockets_.Disconnect(1);
    EXPECT_EQ(sockets_.ClosingCount(), 0u);
    EXPECT_FALSE(sockets_.IsLoaded(1));
    ASSERT_TRUE(WaitFor([&] { return peer->ReadSome(); }));
    EXPECT_LT(peer->received.size(), written);
    EXPECT_EQ(peer->received, std::string(peer->received.size(), 'x'));
}

// Left to itself, the kernel grows a socket's buffer to megabytes for a peer that never reads: a
// queue beside ours that the cap cannot see.
TEST_F(SocketControlTest, KernelHoldsLittleForAPeerThatNeverReads) {
    auto peer = Connect(StartListener(), 1, 4096);
    const std::size_t written = 768 * 1024;
    sockets_.Write(1, std::string(written, 'x'));
    const int server_port = sockets_.ListenerPort(0);
    ASSERT_TRUE(WaitFor([&] { return sockets_.QueuedBytes(1) < written; }));
    for (int i = 0; i < 20; ++i) loop_.RunOnce(1);
    const long held = KernelSendQueue(server_port, peer->LocalPort());
    EXPECT_GT(held, 0);
    EXPECT_LE(held, 256 * 1024);
    EXPECT_GE(sockets_.QueuedBytes(1), written - 256 * 1024 - 64 * 1024);
    ASSERT_TRUE(WaitFor([&] {
        peer->ReadSome();
        return peer->received.size() == written;
    }));
}

// The cap is for what the peer has not taken: a burst far past it that the socket takes at once
// ends nobody. Left to the kernel, a loopback socket's buffer takes megabytes.
TEST_F(SocketControlTest, BurstThatTheSocketTakesKeepsTheConnection) {
    sockets_.SetSendQueueCap(64 * 1024);
    sockets_.SetSendBuffer(0);
    auto peer = Connect(StartListener(), 1);
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string line = "line " + std::to_string(i) + " " + std::string(480, 'b') + "\r\n";
        sockets_.Write(1, line);
        expected += line;
    }
    ASSERT_GT(expected.size(), 8 * 64 * 1024u);
    EXPECT_LE(sockets_.QueuedBytes(1), 64u * 1024);
    ASSERT_TRUE(WaitFor([&] {
        peer->ReadSome();
        return peer->received.size() >= expected.size();
    }));
    EXPECT_EQ(peer->received, expected);
    EXPECT_TRUE(exceeded_.empty());
    EXPECT_EQ(sockets_.State(1), SocketControl::kStateOpen);
}

TEST_F(SocketControlTest, DrainedIsToldOnceTheQueueFallsToTheLowWaterMark) {
    sockets_.SetSendQueueCap(64 * 1024);
    sockets_.SetSendBuffer(4096);
    const int port = StartListener();
    auto peer = Connect(port, 1, 4096);
    EXPECT_FALSE(sockets_.Backlogged(1));
    sockets_.Write(1, std::string(48 * 1024, 'q'));
    EXPECT_TRUE(sockets_.Backlogged(1)) << "past the high-water mark";
    sockets_.NotifyWhenDrained(1);
    for (int i = 0; i < 20; ++i) loop_.RunOnce(1);
    ASSERT_GT(sockets_.QueuedBytes(1), sockets_.limits().LowWater());
    EXPECT_TRUE(drained_.empty()) << "told before the peer read";
    ASSERT_TRUE(WaitFor([&] {
        peer->ReadSome();
        return !drained_.empty();
    }));
    EXPECT_LE(sockets_.QueuedBytes(1), sockets_.limits().LowWater());
    EXPECT_FALSE(sockets_.Backlogged(1));
    ASSERT_TRUE(WaitFor([&] {
        peer->ReadSome();
        return peer->received.size() == 48 * 1024;
    }));
    EXPECT_EQ(drained_, std::vector<int>{1});

    // Asked while under the mark, it comes on a later pass, never inside the call.
    sockets_.NotifyWhenDrained(1);
    EXPECT_EQ(drained_.size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return drained_.size() == 2; }));
    // Nothing is told for a connection that went before its turn.
    sockets_.Write(1, std::string(48 * 1024, 'q'));
    sockets_.NotifyWhenDrained(1);
    sockets_.Disconnect(1);
    peer.reset();
    auto next = Connect(port, 1);
    ASSERT_TRUE(WaitFor([&] { return sockets_.ClosingCount() == 0; }));
    for (int i = 0; i < 5; ++i) loop_.RunOnce(1);
    EXPECT_EQ(drained_.size(), 2u);
    EXPECT_FALSE(sockets_.Backlogged(7)) << "an index without a connection";
}

TEST_F(SocketControlTest, DisconnectDeliversTheLastLinesThenEndsAndFreesTheIndex) {
    // Long enough that only the peer's end of file can finish the close here.
    sockets_.SetLingerTime(30s);
    sockets_.SetSendBuffer(4096);
    const int port = StartListener();
    auto first = Connect(port, 1, 4096);
    std::string last;
    for (int i = 0; i < 2000; ++i)
        last += ":server NOTICE nick :line " + std::to_string(i) + "\r\n";
    last += ":server KILL nick :gone\r\nERROR :Closing Link: gone\r\n";
    sockets_.Write(1, last);
    sockets_.Disconnect(1);
    EXPECT_FALSE(sockets_.IsLoaded(1));
    EXPECT_EQ(sockets_.State(1), SocketControl::kStateClosed);
    EXPECT_EQ(sockets_.ClosingCount(), 1u);
    // The peer goes on sending. Closing with its input unread would reset the connection and
    // throw away what the kernel still holds for the peer.
    const std::string input(4 * 1024 * 1024, 'i');
    std::size_t offset = 0;
    first->SendSome(input, offset);

    auto second = Connect(port, 1);
    EXPECT_TRUE(sockets_.IsLoaded(1));
    sockets_.Write(1, "hello\r\n");

    ASSERT_TRUE(WaitFor([&] {
        first->SendSome(input, offset);
        return first->ReadSome();
    }));
    EXPECT_TRUE(first->eof);
    EXPECT_EQ(first->error, 0);
    EXPECT_EQ(first->received, last);
    EXPECT_EQ(sockets_.ClosingCount(), 1u) << "closed before the peer had finished";
    ASSERT_TRUE(WaitFor([&] {
        second->ReadSome();
        return second->received == "hello\r\n";
    }));
    EXPECT_TRUE(disconnects_.empty());

    first->Close();
    ASSERT_TRUE(WaitFor([&] { return sockets_.ClosingCount() == 0; }));
    EXPECT_TRUE(reads_[1].empty()) << "the detached connection's input reached the new one";
}

// A closing connection's queue only shrinks: it waits while its peer keeps taking text, past the
// linger time, until the limit; a peer that stops taking text is reset at the linger time, one
// that has taken everything is closed normally.
TEST_F(SocketControlTest, ClosingConnectionWaitsWhileItsPeerTakesText) {
    enum class Reads { kToTheEndAndCloses, kToTheEndAndStays, kThenStops, kPastTheLimit };
    const struct {
        const char* name;
        Reads reads;
        // Taken every 5 ms at most: far longer in all than the linger time, never a pause near
        // it, whatever else the machine does.
        std::size_t piece;
    } cases[] = {
        {"reads slowly to the end and closes", Reads::kToTheEndAndCloses, 2048},
        {"reads slowly to the end and stays", Reads::kToTheEndAndStays, 2048},
        {"stops reading", Reads::kThenStops, 2048},
        {"reads more slowly than the limit allows", Reads::kPastTheLimit, 512},
    };
    sockets_.SetLingerTime(1s);
    sockets_.SetSendBuffer(4096);
    const int port = StartListener();
    std::string last;
    while (last.size() < 512 * 1024)
        last += ":server 322 nick #channel" + std::to_string(last.size()) + " 1 :[+tn] \r\n";
    last += ":server KILL nick :gone\r\nERROR :Closing Link: nick[host] (gone)\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sockets_.SetLingerLimit(c.reads == Reads::kPastTheLimit ? 1500ms : 30s);
        auto peer = Connect(port, 1, 4096);
        const int peer_port = peer->LocalPort();
        sockets_.Write(1, last);
        sockets_.Disconnect(1);
        auto next_read = SteadyClock::now();
        ASSERT_TRUE(WaitFor(
            [&] {
                if (c.reads == Reads::kThenStops && peer->received.size() >= 64 * 1024)
                    return sockets_.ClosingCount() == 0;
                if (SteadyClock::now() < next_read) return false;
                next_read = SteadyClock::now() + 5ms;
                return peer->ReadSome(c.piece);
            },
            20s));
        switch (c.reads) {
            case Reads::kToTheEndAndCloses:
            case Reads::kToTheEndAndStays:
                EXPECT_TRUE(peer->eof);
                EXPECT_EQ(peer->error, 0);
                EXPECT_EQ(peer->received, last);
                if (c.reads == Reads::kToTheEndAndCloses) peer->Close();
                ASSERT_TRUE(WaitFor([&] { return sockets_.ClosingCount() == 0; }));
                // Ended normally: the kernel still knows the socket, with nothing left to send.
                if (c.reads == Reads::kToTheEndAndStays)
                    EXPECT_EQ(KernelSendQueue(port, peer_port), 0);
                else
                    EXPECT_LE(KernelSendQueue(port, peer_port), 0);
                break;
            case Reads::kThenStops:
            case Reads::kPastTheLimit:
                EXPECT_EQ(sockets_.ClosingCount(), 0u);
                EXPECT_EQ(KernelSendQueue(port, peer_port), -1) << "the kernel holds its text on";
                ASSERT_TRUE(WaitFor([&] { return peer->ReadSome(); }));
                EXPECT_LT(peer->received.size(), last.size());
                EXPECT_EQ(peer->received, last.substr(0, peer->received.size()));
                break;
        }
    }
}

TEST_F(SocketControlTest, PeerThatNeverReadsIsClosedAtTheLingerTime) {
    sockets_.SetLingerTime(200ms);
    sockets_.SetSendBuffer(4096);
    auto peer = Connect(StartListener(), 1, 4096);
    sockets_.Write(1, std::string(256 * 1024, 'x'));
    loop_.RunOnce(0);
    ASSERT_GT(sockets_.QueuedBytes(1), 0u);

    const auto start = SteadyClock::now();
    sockets_.Disconnect(1);
    EXPECT_EQ(sockets_.ClosingCount(), 1u);
    ASSERT_TRUE(WaitFor([&] { return sockets_.ClosingCount() == 0; }));
    EXPECT_GE(SteadyClock::now() - start, 200ms);
}

// A peer that shuts its sending side gets the rule of every closing peer: a normal close once it
// has taken everything, a reset once it has taken nothing for the linger time. Meanwhile its
// socket, shut both ways, must not wake the loop.
TEST_F(SocketControlTest, PeerThatShutsItsSideGetsTheClosingRules) {
    enum class Then { kReadsAll, kNeverReads, kResets };
    const struct {
        const char* name;
        // Shuts before the last text is written, so that the server hears of it first.
        bool shuts_first;
        Then then;
        int receive_buffer;
        int send_buffer;
        std::size_t text;
    } cases[] = {
        {"shuts its side, then reads everything", true, Then::kReadsAll, 4096, 4096, 256 * 1024},
        // All of it fits in the server's kernel at once, and stays there.
        {"shuts its side and never reads", true, Then::kNeverReads, 4096,
         SocketControl::kSendBuffer, 32 * 1024},
        // As after LIST, LIST, QUIT: more than the kernel takes at once, then the peer shuts.
        {"shuts its side after its last text and never reads", false, Then::kNeverReads, 0,
         SocketControl::kSendBuffer, 256 * 1024},
        {"shuts its side, then resets", true, Then::kResets, 4096, SocketControl::kSendBuffer,
         32 * 1024},
    };
    const auto linger = 1s;
    sockets_.SetLingerTime(linger);
    const int port = StartListener();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        disconnects_.clear();
        sockets_.SetSendBuffer(c.send_buffer);
        auto peer = Connect(port, 1, c.receive_buffer);
        const int peer_port = peer->LocalPort();
        if (c.shuts_first) {
            ::shutdown(peer->fd(), SHUT_WR);
            ASSERT_TRUE(WaitFor([&] { return !disconnects_.empty(); }));
        }
        std::string text;
        while (text.size() < c.text)
            text += ":server 322 nick #channel" + std::to_string(text.size()) + " 1 :[+tn] \r\n";
        text += "ERROR :Closing Link: nick[host] (Quit: bye)\r\n";
        sockets_.Write(1, text);
        if (!c.shuts_first) {
            loop_.RunOnce(0);
            ASSERT_GT(sockets_.QueuedBytes(1), 0u) << "the kernel took it all at once";
        }
        sockets_.Disconnect(1);
        if (!c.shuts_first) ::shutdown(peer->fd(), SHUT_WR);
        const auto start = SteadyClock::now();
        switch (c.then) {
            case Then::kReadsAll:
                ASSERT_TRUE(WaitFor([&] { return peer->ReadSome(4096); }));
                EXPECT_TRUE(peer->eof);
                EXPECT_EQ(peer->error, 0);
                EXPECT_EQ(peer->received, text);
                ASSERT_TRUE(WaitFor([&] { return sockets_.ClosingCount() == 0; }));
                EXPECT_LE(KernelSendQueue(port, peer_port), 0);
                break;
            case Then::kNeverReads: {
                int events = 0;
                const auto deadline = start + 5s;
                while (sockets_.ClosingCount() != 0 && SteadyClock::now() < deadline)
                    events += loop_.RunOnce(100);
                EXPECT_EQ(sockets_.ClosingCount(), 0u);
                EXPECT_GE(SteadyClock::now() - start, linger) << "closed before the linger time";
                EXPECT_EQ(KernelSendQueue(port, peer_port), -1) << "the kernel holds its text on";
                // The looks and the writes that fill the kernel; a socket shut both ways that is
                // still watched would wake the loop at every wait.
                EXPECT_LE(events, 40);
                break;
            }
            case Then::kResets:
                loop_.RunOnce(0);
                ASSERT_EQ(sockets_.ClosingCount(), 1u);
                peer->Reset();
                // Nothing is left to wait for once the kernel has ended the connection.
                ASSERT_TRUE(WaitFor([&] { return sockets_.ClosingCount() == 0; }, 1s))
                    << "waited the linger time for a peer that was gone";
                EXPECT_EQ(KernelSendQueue(port, peer_port), -1);
                break;
        }
    }
}

// The kernel raises EPOLLOUT only once a third of its buffer is free. A closing connection whose
// peer frees far less than that still hands its last text to the kernel on its next look, and
// its peer gets everything.
TEST_F(SocketControlTest, ClosingConnectionIsWrittenToOnItsLooks) {
    sockets_.SetLingerTime(30s);
    const int port = StartListener();
    auto peer = Connect(port, 1, 4096);
    const int peer_port = peer->LocalPort();
    std::string text;
    // Filled until the kernel takes no more, so that little is left queued.
    while (sockets_.QueuedBytes(1) == 0) {
        std::string lines;
        while (lines.size() < 2048)
            lines += ":server 322 nick #channel" + std::to_string(text.size() + lines.size()) +
                     " 1 :[+tn] \r\n";
        sockets_.Write(1, lines);
        text += lines;
        loop_.RunOnce(0);
    }
    const std::string last = "ERROR :Closing Link: nick[host] (Quit: bye)\r\n";
    sockets_.Write(1, last);
    text += last;
    sockets_.Disconnect(1);
    // 16 KiB in pieces of 1 KiB, then nothing until the server's side has ended its sending.
    ASSERT_TRUE(WaitFor([&] {
        if (peer->received.size() < 16 * 1024) peer->ReadSome(1024);
        return KernelSocketAt(port, peer_port).state == kFinWait1;
    })) << "the last text waited for EPOLLOUT";
    ASSERT_TRUE(WaitFor([&] { return peer->ReadSome(); }));
    EXPECT_TRUE(peer->eof);
    EXPECT_EQ(peer->received, text);
}

TEST_F(SocketControlTest, HandleNotTakenIsClosed) {
    for (bool close_it : {true, false}) {
        SCOPED_TRACE(close_it ? "CloseHandle" : "left alone");
        int seen = -1;
        // Replaces the default handler with one that never calls AcceptClient. In the second pass
        // it does not close the handle either, so SocketControl has to do so once the handler
        // returns.
        on_accept_ = [&](int, int handle) {
            seen = handle;
            if (close_it) sockets_.CloseHandle(handle);
        };
        if (!sockets_.IsListening(0)) StartListener();
        Peer peer(sockets_.ListenerPort(0));
        ASSERT_TRUE(WaitFor([&] { return seen >= 0; }));
        // True once the server's side has ended, which shows that the handle was really closed and
        // not merely forgotten.
        ASSERT_TRUE(WaitFor([&] { return peer.ReadSome(); }));
        EXPECT_TRUE(peer.received.empty());
        // Taking it afterwards fails: the number is no longer ours.
        EXPECT_FALSE(sockets_.AcceptClient(1, seen));
    }
}

TEST_F(SocketControlTest, RunningOutOfDescriptorsPausesAcceptInsteadOfSpinning) {
    const int port = StartListener();
    // One ordinary accept first: some sanitizer checks need descriptors of their own the first
    // time they run, and would fail spuriously once none are left.
    auto first = Connect(port, 1);
    // Opened before the descriptors run out, since the peer needs one of its own. The connection
    // then waits in the kernel's queue for an accept.
    Peer peer(port);
    ASSERT_TRUE(peer.connected());
    next_index_ = 2;

    int events = 0;
    {
        test::DescriptorsUsedUp used_up;
        ASSERT_TRUE(used_up.usedUp());
        const auto until = SteadyClock::now() + 300ms;
        while (SteadyClock::now() < until) events += loop_.RunOnce(50);
    }
    // A connection that cannot be accepted keeps the listener readable, so without a pause each
    // wait would return at once and the count would run far past two in 300 ms.
    EXPECT_LE(events, 2) << "the listener kept the loop busy";
    EXPECT_EQ(accepted_.size(), 1u);

    // With descriptors free again, the waiting connection is taken without the peer doing anything
    // more, so accepting resumed by itself.
    ASSERT_TRUE(WaitFor([&] { return accepted_.size() == 2; }));
    EXPECT_TRUE(sockets_.IsLoaded(2));
}

// The shared send path over two real connections: a fast peer that reads as lines come and a
// slow one (small buffers both sides) that stalls, while each round queues text shared by both
// and text of each one's own. Each peer must get exactly its own sequence, the slow one
// resumed at the right byte after every partial write; the cap counts what each connection
// still owes; a shared block goes once the last connection that refers to it has sent its part
// or has ended.
TEST_F(SocketControlTest, SharedTextContract) {
    enum class Ending { kReadsAll, kDropped, kDisconnected, kReset };
    const struct {
        const char* name;
        Ending slow_ends;
        std::size_t cap;
        bool slow_exceeds;
    } cases[] = {
        {"the slow peer reads everything at last", Ending::kReadsAll, 1024 * 1024, false},
        {"the slow peer passes a small cap", Ending::kDropped, 64 * 1024, true},
        {"detached with references queued", Ending::kDisconnected, 1024 * 1024, false},
        {"reset with references queued", Ending::kReset, 1024 * 1024, false},
    };
    sockets_.SetLingerTime(30s);
    const int port = StartListener();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exceeded_.clear();
        disconnects_.clear();
        sockets_.SetSendQueueCap(c.cap);
        sockets_.SetSendBuffer(SocketControl::kSendBuffer);
        auto fast = Connect(port, 1);
        sockets_.SetSendBuffer(4096);
        auto slow = Connect(port, 2, 4096);
        const std::vector<int> both{1, 2};

        std::string to_fast, to_slow;
        for (int round = 0; round < 40; ++round) {
            for (int i = 0; i < 40; ++i) {
                const std::string line = ":nick!user@host PRIVMSG #chan :" + std::to_string(round) +
                                         "." + std::to_string(i) +
                                         " shared text of a broadcast\r\n";
                sockets_.WriteShared(both, line);
                to_fast += line;
                to_slow += line;
                if (i % 7 == 0) {
                    const std::string own =
                        ":server NOTICE slow :own " + std::to_string(i) + "\r\n";
                    sockets_.Write(2, own);
                    to_slow += own;
                }
                if (i % 9 == 0) {
                    const std::string own =
                        ":server NOTICE fast :own " + std::to_string(i) + "\r\n";
                    sockets_.Write(1, own);
                    to_fast += own;
                }
            }
            ASSERT_TRUE(WaitFor([&] {
                fast->ReadSome();
                return fast->received.size() == to_fast.size();
            }));
        }
        EXPECT_EQ(fast->received, to_fast);
        EXPECT_EQ(sockets_.QueuedBytes(1), 0u);
        if (c.slow_exceeds) {
            EXPECT_EQ(sockets_.QueuedBytes(2), 0u) << "a dropped queue kept what it owed";
        } else {
            ASSERT_GT(sockets_.QueuedBytes(2), 0u);
            EXPECT_GT(sockets_.SharedBlockBytes(), 0u)
                << "a block left before the slow peer sent it";
        }
        EXPECT_EQ(exceeded_, c.slow_exceeds ? std::vector<int>{2} : std::vector<int>{});

        switch (c.slow_ends) {
            case Ending::kReadsAll:
                ASSERT_TRUE(WaitFor([&] {
                    slow->ReadSome();
                    return slow->received.size() >= to_slow.size();
                }));
                EXPECT_EQ(slow->received, to_slow);
                EXPECT_EQ(sockets_.QueuedBytes(2), 0u);
                sockets_.Disconnect(2);
                break;
            case Ending::kDropped:
                EXPECT_EQ(sockets_.SharedBlockBytes(), 0u) << "the fast peer has read all";
                sockets_.Disconnect(2);
                EXPECT_EQ(sockets_.ClosingCount(), 0u) << "a dropped connection lingered";
                ASSERT_TRUE(WaitFor([&] { return slow->ReadSome(); }));
                EXPECT_LT(slow->received.size(), to_slow.size());
                EXPECT_EQ(to_slow.compare(0, slow->received.size(), slow->received), 0);
                break;
            case Ending::kDisconnected:
                sockets_.Disconnect(2);
                ASSERT_TRUE(WaitFor([&] { return slow->ReadSome(); }));
                EXPECT_EQ(slow->received, to_slow);
                break;
            case Ending::kReset:
                slow->Reset();
                ASSERT_TRUE(WaitFor([&] { return !disconnects_.empty(); }));
                EXPECT_EQ(disconnects_, std::vector<int>{2});
                EXPECT_EQ(sockets_.SharedBlockBytes(), 0u) << "the broken queue kept its blocks";
                sockets_.Disconnect(2);
                break;
        }
        slow.reset();
        ASSERT_TRUE(WaitFor([&] { return sockets_.ClosingCount() == 0; }));
        EXPECT_EQ(sockets_.SharedBlockBytes(), 0u);
        sockets_.Disconnect(1);
        fast.reset();
        ASSERT_TRUE(WaitFor([&] { return sockets_.ClosingCount() == 0; }));
    }
}

// Text queued in more pieces than one system call takes goes out in order all the same.
TEST_F(SocketControlTest, MorePiecesThanOneSendTakesArriveInOrder) {
    const int port = StartListener();
    auto first = Connect(port, 1);
    auto second = Connect(port, 2);
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string line = "line " + std::to_string(i) + "\r\n";
        // Text for the other connection in between, so that no piece lengthens the one before.
        if (i % 2 == 0)
            sockets_.WriteShared(std::vector<int>{1}, line);
        else
            sockets_.Write(1, line);
        sockets_.Write(2, "x");
        expected += line;
    }
    ASSERT_TRUE(WaitFor([&] {
        first->ReadSome();
        second->ReadSome();
        return first->received.size() >= expected.size() && second->received.size() >= 3000;
    }));
    EXPECT_EQ(first->received, expected);
    EXPECT_EQ(second->received, std::string(3000, 'x'));
    EXPECT_EQ(sockets_.SharedBlockBytes(), 0u);
}

// A stalled connection that gets a short line now and then, while much text for others fills
// block after block, must not keep all those blocks alive for its few bytes.
TEST_F(SocketControlTest, StalledQueueHoldsFewBlocksForWhatItOwes) {
    const int port = StartListener();
    auto fast = Connect(port, 1);
    sockets_.SetSendBuffer(4096);
    auto slow = Connect(port, 2, 4096);
    // More than the kernel buffers hold, so that the slow queue stalls from the start.
    std::string to_slow(64 * 1024, 's');
    sockets_.Write(2, to_slow);
    loop_.RunOnce(0);
    ASSERT_GT(sockets_.QueuedBytes(2), 0u);
    const std::string filler(1000, 'f');
    std::size_t to_fast = 0;
    std::size_t most_held = 0;
    for (int block = 0; block < 100; ++block) {
        const std::string line = "sparse " + std::to_string(block) + "\r\n";
        sockets_.WriteShared(std::vector<int>{1, 2}, line);
        to_slow += line;
        to_fast += line.size();
        for (std::size_t n = 0; n < SocketControl::kSharedBlock; n += filler.size()) {
            sockets_.WriteShared(std::vector<int>{1}, filler);
            to_fast += filler.size();
        }
        ASSERT_TRUE(WaitFor([&] {
            fast->ReadSome();
            return fast->received.size() == to_fast;
        }));
        most_held = std::max(most_held, sockets_.SharedBlockBytes());
    }
    // Without a bound the slow queue would hold one block per line it got.
    EXPECT_LT(most_held, 32 * SocketControl::kSharedBlock);
    ASSERT_TRUE(WaitFor([&] {
        slow->ReadSome();
        return slow->received.size() >= to_slow.size();
    }));
    EXPECT_EQ(slow->received, to_slow);
}

TEST_F(SocketControlTest, ClientSocketsSendWithoutDelay) {
    int delay_off = 0;
    on_accept_ = [&](int, int handle) {
        ASSERT_TRUE(sockets_.AcceptClient(1, handle));
        socklen_t size = sizeof delay_off;
        ::getsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &delay_off, &size);
        accepted_.push_back(1);
    };
    auto peer = Connect(StartListener(), 1);
    EXPECT_EQ(delay_off, 1);
}

TEST(RaiseFileLimit, SoftLimitReachesTheHardLimit) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Lowers the soft limit only, because an ordinary process cannot raise its hard limit again.
    // The minimum keeps the value valid where the hard limit is below 512.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_max, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    RaiseFileLimit();
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace ircd
