#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <variant>

#include "channels/channel_table.h"
#include "model/send.h"
#include "support/server_in_process.h"

namespace ircd {
namespace {

constexpr std::size_t kCap = 64 * 1024;
constexpr int kChannels = 1000;

// Send queues and long replies over TCP, in a world small enough to show them: a 64 KiB cap and
// 1,000 channels, whose LIST (about 40 KB) is several times the queue's high-water mark.
class SendLimitsTest : public test::ServerInProcess {
  protected:
    void SetUp() override {
        ServerInProcess::SetUp();
        server->sockets().SetSendQueueCap(kCap);
        for (int i = 0; i < kChannels; ++i) CreateChannel(st(), "#c" + std::to_string(i), "keeper");
    }

    // A client whose registration is done and read, with an own receive buffer size.
    std::unique_ptr<test::TcpClient> Registered(const std::string& nick, int receive_buffer = 0) {
        auto c = std::make_unique<test::TcpClient>(port, receive_buffer);
        c->Send("NICK " + nick + "\r\nUSER " + nick + " 0 * :The " + nick + "\r\n");
        EXPECT_TRUE(Until([&] { return c->HasLine("MODE " + nick + " :+x"); })) << nick;
        return c;
    }

    static std::string ListReply(const std::string& nick) {
        std::string reply = ":irc.test 321 " + nick + " Channel :Users  Name\r\n";
        for (int i = 0; i < kChannels; ++i)
            reply += ":irc.test 322 " + nick + " #c" + std::to_string(i) + " 1 :[+tn] \r\n";
        return reply + ":irc.test 323 " + nick + " :End of /LIST\r\n";
    }

    Slot SlotOf(const std::string& nick) const { return st().conns.FindNick(nick); }
    const ServerState& st() const { return server->state(); }
    using ServerInProcess::st;

    // The most any queue held, seen after each loop pass.
    std::size_t most_queued_ = 0;
    void Sample(Slot slot) {
        most_queued_ = std::max(most_queued_, server->sockets().QueuedBytes(slot));
    }
};

TEST_F(SendLimitsTest, ClientsThatReadGetTheWholeListInOrderAndStay) {
    enum class Reads { kFast, kSlowly, kThenLeaves, kAfterItsLastLine };
    const struct {
        const char* name;
        Reads reads;
        int lists;
    } cases[] = {
        {"reads fast", Reads::kFast, 1},
        {"reads slowly", Reads::kSlowly, 1},
        {"sends 150 LISTs in one write and reads", Reads::kFast, 150},
        {"ends mid-LIST", Reads::kThenLeaves, 150},
        // As nc -N does: the LIST, then the end of its side, then it reads to the end.
        {"closes its side after the LIST", Reads::kAfterItsLastLine, 1},
    };
    auto other = Registered("other");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        most_queued_ = 0;
        const bool slow = c.reads != Reads::kFast;
        auto reader = Registered("reader", slow ? 4096 : 0);
        const Slot slot = SlotOf("reader");
        const std::size_t start = reader->raw().size();
        std::string burst;
        for (int i = 0; i < c.lists; ++i) burst += "LIST\r\n";
        std::string expected;
        for (int i = 0; i < c.lists; ++i) expected += ListReply("reader");
        if (c.reads == Reads::kAfterItsLastLine) {
            reader->Send(burst);
            ::shutdown(reader->fd(), SHUT_WR);
            ASSERT_TRUE(UntilClosed(*reader));
            EXPECT_EQ(reader->raw().substr(start), expected);
            EXPECT_TRUE(Until([&] { return st().conns[slot].SlotFree(); }));
            continue;
        }
        reader->Send(burst + "PING :after\r\n");
        expected += ":irc.test PONG irc.test :after\r\n";

        if (c.reads == Reads::kThenLeaves) {
            ASSERT_TRUE(Until([&] {
                reader->Pump(1024);
                return reader->raw().size() > start + 8 * 1024;
            }));
            ASSERT_TRUE(st().conns[slot].PendingReply || !st().conns[slot].InQueue.Empty())
                << "the LISTs ended before the test left";
            reader->Close();
            ASSERT_TRUE(Until([&] { return st().conns[slot].SlotFree(); }));
            other->Send("PING :still\r\n");
            EXPECT_TRUE(Until([&] { return other->HasLine("PONG irc.test :still"); }));
            continue;
        }
        ASSERT_TRUE(Until([&] {
            Sample(slot);
            reader->Pump(slow ? 1024 : SIZE_MAX);
            return reader->raw().size() >= start + expected.size() || reader->closed();
        }));
        EXPECT_EQ(reader->raw().substr(start), expected);
        EXPECT_LE(most_queued_, kCap);
        EXPECT_FALSE(st().conns[slot].SlotFree());
        EXPECT_FALSE(st().conns[slot].PendingReply);
        EXPECT_TRUE(st().conns[slot].InQueue.Empty());
        reader->Send("QUIT\r\n");
        ASSERT_TRUE(UntilClosed(*reader));
    }
}

// A client that never reads holds one LIST in progress and its later lines unread; the lines it
// is sent past the cap end it, its queue and socket go at once, and nothing it sent after is
// processed.
TEST_F(SendLimitsTest, ClientThatNeverReadsIsEndedWithinTheBound) {
    auto watcher = Registered("watcher");
    st().conns[SlotOf("watcher")].UserModes = "c";
    auto sleeper = Registered("sleeper", 4096);
    const Slot slot = SlotOf("sleeper");
    std::string burst;
    for (int i = 0; i < 150; ++i) burst += "LIST\r\n";
    sleeper->Send(burst + "PING :after\r\n");
    // Once the kernel's buffers are full the LIST waits, past the high-water mark, for ever.
    const auto& limits = server->sockets().limits();
    ASSERT_TRUE(Until([&] {
        Sample(slot);
        return st().conns[slot].PendingReply &&
               server->sockets().QueuedBytes(slot) > limits.LowWater();
    }));
    for (int i = 0; i < 20; ++i) {
        loop.RunOnce(1);
        Sample(slot);
    }
    EXPECT_LE(most_queued_, limits.HighWater() + 512);
    EXPECT_FALSE(st().conns[slot].InQueue.Empty()) << "the later LISTs wait unread";
    EXPECT_FALSE(st().conns[slot].SlotFree());

    const std::string lines = std::string(400, 'x') + "\r\n" + std::string(400, 'y') + "\r\n";
    ASSERT_TRUE(Until([&] {
        if (!st().conns[slot].SlotFree()) SendToSlot(st(), slot, lines);
        Sample(slot);
        return st().conns[slot].SlotFree();
    }));
    EXPECT_LE(most_queued_, kCap);
    EXPECT_EQ(server->sockets().ClosingCount(), 0u) << "no linger for what it did not read";
    EXPECT_LT(server->sockets().SharedBlockBytes(), 4 * SocketControl::kSharedBlock);
    EXPECT_TRUE(Until([&] { return watcher->HasLine("has Quit IRC [Max SendQ exceeded]"); }));
    ASSERT_TRUE(Until([&] {
        sleeper->Pump();
        return sleeper->closed();
    }));
    EXPECT_EQ(sleeper->raw().find("PONG"), std::string::npos);
}

// While a LIST is in progress its client's lines wait unread, its answer to a PING among them: a
// client that takes the reply, however slowly, is not timed out; one that takes nothing is.
TEST_F(SendLimitsTest, PingTimeOutSparesOnlyAClientThatTakesItsList) {
    // A LIST of about 1 MB, which the slow reader does not finish within the time-out: no line
    // of its runs meanwhile, and only the spare keeps it.
    for (int i = kChannels; i < 30 * kChannels; ++i)
        CreateChannel(st(), "#c" + std::to_string(i), "keeper");
    auto slow = Registered("slow", 4096);
    auto sleeper = Registered("sleeper", 4096);
    const Slot slow_slot = SlotOf("slow");
    const Slot sleeper_slot = SlotOf("sleeper");
    const std::string burst = "LIST\r\nPING :held\r\n";
    slow->Send(burst);
    sleeper->Send(burst);
    const auto turn = [&] {
        slow->Pump(512);
        loop.RunOnce(0);
    };
    // Until the sleeper's buffers are full and its LIST waits for good: its kernel has
    // acknowledged all it holds (delayed ACKs come up to 40 ms late, and would look like a read).
    ASSERT_TRUE(Until([&] {
        turn();
        int unread = 0;
        ::ioctl(sleeper->fd(), FIONREAD, &unread);
        return st().conns[sleeper_slot].PendingReply &&
               server->sockets().QueuedBytes(sleeper_slot) >
                   server->sockets().limits().LowWater() &&
               server->sockets().BytesDelivered(sleeper_slot) ==
                   sleeper->raw().size() + static_cast<std::size_t>(unread);
    }));
    for (int second = 0; second < st().settings.PingFreq + 21; ++second) {
        for (int i = 0; i < 3; ++i) turn();
        server->SecondTick();
    }
    EXPECT_FALSE(st().conns[slow_slot].SlotFree());
    EXPECT_TRUE(st().conns[slow_slot].PendingReply) << "the reply outlasted the time-out";
    EXPECT_EQ(st().conns[slow_slot].InQueue.Count(), 1u) << "its PING still waits";
    EXPECT_EQ(slow->raw().find("PING :"), std::string::npos);
    EXPECT_TRUE(st().conns[sleeper_slot].SlotFree());
}

// However a connection ends, a client that keeps reading gets what it was sent before the end,
// the ERROR line last and whole, also when that takes longer than the linger time. A LIST cut
// by the end stops at a whole line.
TEST_F(SendLimitsTest, EndsDeliverTheLastLinesToAClientThatReads) {
    enum class End { kQuit, kKill, kPingTimeOut, kKline };
    const struct {
        const char* name;
        End end;
        // What the line before the ERROR line ends with, for a kill.
        const char* kill_line;
    } cases[] = {
        {"QUIT behind the LIST", End::kQuit, nullptr},
        {"an operator's KILL mid-LIST", End::kKill, " KILL reader :bye"},
        {"the ping time-out behind the LIST's last lines", End::kPingTimeOut, nullptr},
        // Last: the ban stays.
        {"a K-line mid-LIST", End::kKline, ":irc.test KILL reader :KLINED(Reason: no readers)"},
    };
    // A small queue and kernel buffer, so that the LIST still waits when the end comes, and
    // what the end leaves takes the reader longer than the linger time.
    server->sockets().SetSendQueueCap(32 * 1024);
    server->sockets().SetSendBuffer(4096);
    server->sockets().SetLingerTime(std::chrono::milliseconds(500));
    auto boss = Registered("boss");
    st().conns[SlotOf("boss")].OperLevel = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = Registered("reader", 4096);
        const Slot slot = SlotOf("reader");
        const std::size_t start = reader->raw().size();
        reader->Send(c.end == End::kQuit ? "LIST\r\nQUIT :bye\r\n" : "LIST\r\n");
        // 128 bytes every 10 ms at most, never a pause near the linger time.
        auto next_read = std::chrono::steady_clock::now();
        const auto read_until = [&](const std::function<bool()>& done) {
            return test::WaitUntil(
                [&] {
                    loop.RunOnce(5);
                    if (std::chrono::steady_clock::now() < next_read) return;
                    next_read = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
                    reader->Pump(128);
                },
                done, std::chrono::seconds(30));
        };
        ASSERT_TRUE(read_until([&] { return reader->raw().size() > start + 1024; }));
        switch (c.end) {
            case End::kQuit:
                break;
            case End::kKill:
                ASSERT_TRUE(st().conns[slot].PendingReply);
                boss->Send("KILL reader :bye\r\n");
                break;
            case End::kKline:
                ASSERT_TRUE(st().conns[slot].PendingReply);
                boss->Send("KLINE reader@* no readers\r\n");
                break;
            case End::kPingTimeOut:
                // Once the reading goes on, the reader is no longer spared while it takes.
                ASSERT_TRUE(read_until([&] {
                    return !st().conns[slot].PendingReply && !st().conns[slot].ReadingPaused;
                }));
                ASSERT_LT(reader->raw().size() - start, ListReply("reader").size())
                    << "the LIST's last lines are still on their way";
                st().conns[slot].QuietSeconds =
                    static_cast<std::int16_t>(st().settings.PingFreq + 19);
                server->SecondTick();
                ASSERT_TRUE(st().conns[slot].SlotFree());
                break;
        }
        ASSERT_TRUE(read_until([&] { return reader->closed(); }));
        const std::string got = reader->raw().substr(start);
        const std::string list = ListReply("reader");
        if (c.end == End::kPingTimeOut) {
            EXPECT_EQ(got, list);
            continue;
        }
        const auto error = got.rfind("ERROR :Closing Link: reader[");
        ASSERT_NE(error, std::string::npos)
            << got.substr(got.size() - std::min<std::size_t>(got.size(), 200));
        EXPECT_EQ(got.find("\r\n", error), got.size() - 2) << "the ERROR line is last and whole";
        std::string before = got.substr(0, error);
        if (c.kill_line != nullptr) {
            const std::string kill = std::string(c.kill_line) + "\r\n";
            ASSERT_GE(before.size(), kill.size());
            EXPECT_EQ(before.substr(before.size() - kill.size()), kill);
            before.resize(before.rfind("\r\n", before.size() - 3) + 2);
            EXPECT_LT(before.size(), list.size()) << "the LIST went on after the end";
        } else {
            EXPECT_EQ(before.size(), list.size());
        }
        // Compared, not printed: the texts are tens of kilobytes.
        EXPECT_TRUE(list.compare(0, before.size(), before) == 0) << "not the LIST's first lines";
    }
}

// How a client reads: at most `chunk` bytes every `every`.
struct Pace {
    std::size_t chunk;
    std::chrono::milliseconds every;
};
constexpr Pace kFullSpeed{SIZE_MAX, std::chrono::milliseconds(0)};
constexpr Pace k1MBs{10 * 1024, std::chrono::milliseconds(10)};
constexpr Pace k100KBs{1024, std::chrono::milliseconds(10)};

// Clients that pipeline their commands, at the real cap and kernel buffer: once a client's queue
// is backed up its further lines wait, so that one that reads is never ended for the replies
// to its own commands, and one that never reads costs no more than a queue's worth.
class PipeliningTest : public test::ServerInProcess {
  protected:
    std::unique_ptr<test::TcpClient> Registered(const std::string& nick) {
        auto c = std::make_unique<test::TcpClient>(port);
        c->Send("NICK " + nick + "\r\nUSER " + nick + " 0 * :The " + nick + "\r\n");
        EXPECT_TRUE(Until([&] { return c->HasLine("MODE " + nick + " :+x"); })) << nick;
        return c;
    }
    Slot SlotOf(const std::string& nick) { return st().conns.FindNick(nick); }

    // Whether the last line `c` has read is the answer to its "PING :end"; it reads nothing
    // itself, which would not keep the client's pace.
    static bool Answered(const test::TcpClient& c) {
        return !c.lines().empty() && c.lines().back() == ":irc.test PONG irc.test :end";
    }

    // The reply to one LICENSE alone, as `c` gets it; empty when it does not come.
    std::string LicenseReply(test::TcpClient& c) {
        const std::size_t start = c.raw().size();
        c.Send("LICENSE\r\n");
        if (!Until([&] { return c.HasLine("End of /LICENSE Command"); })) return {};
        return c.raw().substr(start);
    }

    // Writes `text` as the socket takes it while reading at `pace`, until `done` holds after
    // all is written, the client is closed or a minute passes. Samples the most the slot's
    // queue held and whether a LIST was seen waiting.
    bool Exchange(test::TcpClient& c, Slot slot, std::string_view text, Pace pace,
                  const std::function<bool()>& done) {
        std::size_t sent = 0;
        auto next_read = std::chrono::steady_clock::now();
        return test::WaitUntil(
            [&] {
                loop.RunOnce(1);
                if (sent < text.size()) sent += c.TrySend(text.substr(sent));
                most_queued_ = std::max(most_queued_, server->sockets().QueuedBytes(slot));
                const auto& r = st().conns[slot];
                if (!r.SlotFree() && r.PendingReply &&
                    std::holds_alternative<ListProgress>(*r.PendingReply))
                    saw_list_wait_ = true;
                if (std::chrono::steady_clock::now() < next_read) return;
                next_read = std::chrono::steady_clock::now() + pace.every;
                c.Pump(pace.chunk);
            },
            [&] { return c.closed() || (sent == text.size() && done()); },
            std::chrono::seconds(60));
    }

    // JOIN lines of about 7,000 bytes that create `channels` channels named #<prefix><n>.
    static std::vector<std::string> JoinLines(const std::string& prefix, int channels) {
        std::vector<std::string> lines;
        std::string line;
        for (int i = 0; i < channels; ++i) {
            const std::string name = "#" + prefix + std::to_string(i);
            if (line.size() + name.size() > 7000) {
                lines.push_back("JOIN " + line + "\r\n");
                line.clear();
            }
            line += (line.empty() ? "" : ",") + name;
        }
        if (!line.empty()) lines.push_back("JOIN " + line + "\r\n");
        return lines;
    }

    // The channels whose JOIN the client was told of, in order.
    static std::vector<std::string> JoinedInOrder(const test::TcpClient& c) {
        std::vector<std::string> names;
        for (const auto& line : c.lines()) {
            const auto at = line.find(" JOIN :");
            if (at != std::string::npos) names.push_back(line.substr(at + 7));
        }
        return names;
    }

    std::size_t most_queued_ = 0;
    bool saw_list_wait_ = false;
};

// How a client pipelines: what it sends in one write, and how fast it reads.
struct Pipelined {
    const char* name;
    int licenses;  // LICENSE lines, first
    bool list;     // then a LIST of every channel
    int channels;  // then JOIN lines that create this many
    Pace pace;
};

class PipeliningReaderTest : public PipeliningTest,
                             public ::testing::WithParamInterface<Pipelined> {};

constexpr int kListed = 30000;

// Every reply arrives, whole and in order, and the client stays, however fast it reads and
// whatever its commands wait behind: its own replies backing up, a LIST in progress.
TEST_P(PipeliningReaderTest, GetsEveryReplyInOrderAndStays) {
    const Pipelined& c = GetParam();
    if (c.list)
        for (int i = 0; i < kListed; ++i) CreateChannel(st(), "#l" + std::to_string(i), "keeper");
    auto reader = Registered("reader");
    const Slot slot = SlotOf("reader");
    const std::string license = LicenseReply(*reader);
    ASSERT_FALSE(license.empty());
    const std::size_t start = reader->raw().size();

    std::string text;
    for (int i = 0; i < c.licenses; ++i) text += "LICENSE\r\n";
    if (c.list) text += "LIST\r\n";
    for (const auto& line : JoinLines("j", c.channels)) text += line;
    ASSERT_TRUE(
        Exchange(*reader, slot, text + "PING :end\r\n", c.pace, [&] { return Answered(*reader); }));
    ASSERT_FALSE(reader->closed()) << reader->lines().back();
    EXPECT_FALSE(st().conns[slot].SlotFree());
    EXPECT_LE(most_queued_, server->sockets().limits().cap);

    const std::string got = reader->raw().substr(start);
    std::string expected;
    for (int i = 0; i < c.licenses; ++i) expected += license;
    if (c.list) {
        expected += ":irc.test 321 reader Channel :Users  Name\r\n";
        for (int i = 0; i < kListed; ++i)
            expected += ":irc.test 322 reader #l" + std::to_string(i) + " 1 :[+tn] \r\n";
        expected += ":irc.test 323 reader :End of /LIST\r\n";
        EXPECT_TRUE(saw_list_wait_) << "the LIST streamed";
    }
    // Compared, not printed: the texts are megabytes.
    EXPECT_TRUE(got.compare(0, expected.size(), expected) == 0) << "not the replies expected";
    std::vector<std::string> names;
    for (int i = 0; i < c.channels; ++i) names.push_back("#j" + std::to_string(i));
    EXPECT_TRUE(JoinedInOrder(*reader) == names) << JoinedInOrder(*reader).size();
    EXPECT_EQ(reader->CountLines(" 366 reader #j"), static_cast<std::size_t>(c.channels));
    EXPECT_EQ(reader->lines().back(), ":irc.test PONG irc.test :end");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeliningReaderTest,
    ::testing::Values(Pipelined{"LicensesAtFullSpeed", 150, false, 0, kFullSpeed},
                      Pipelined{"LicensesAt1MBs", 150, false, 0, k1MBs},
                      Pipelined{"LicensesAt100KBs", 150, false, 0, k100KBs},
                      // As a client that creates many channels writes them: back to back.
                      Pipelined{"JoinsFor25000Channels", 0, false, 25000, kFullSpeed},
                      Pipelined{"LicensesThenAListThenJoinsAt1MBs", 10, true, 8000, k1MBs}),
    [](const ::testing::TestParamInfo<Pipelined>& info) { return std::string(info.param.name); });

// What the kernel's socket at `local_port` connected to `remote_port` (both on loopback) holds:
// sent and not yet acknowledged, and received and not yet read; {-1, -1} for no such socket.
std::pair<long, long> KernelQueues(int local_port, int remote_port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        unsigned local = 0, remote = 0;
        unsigned long sent = 0, received = 0;
        if (std::sscanf(line.c_str(), " %*u: %*x:%x %*x:%x %*x %lx:%lx", &local, &remote, &sent,
                        &received) != 4)
            continue;
        if (static_cast<int>(local) == local_port && static_cast<int>(remote) == remote_port)
            return {static_cast<long>(sent), static_cast<long>(received)};
    }
    return {-1, -1};
}

int LocalPortOf(const test::TcpClient& c) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(c.fd(), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// Clients that pipeline and never read cost a queue's worth each: their queue stays within the
// low-water mark and one command's replies, what they sent and was not read stays in the
// kernel; they are ended by the ping time-out, not by their replies, with their commands
// unrun, and a fresh client beside them is served at once.
TEST_F(PipeliningTest, ClientsThatNeverReadCostAQueuesWorthAndAreTimedOut) {
    auto watcher = Registered("watcher");
    st().conns[SlotOf("watcher")].UserModes = "c";
    const std::string license_reply = LicenseReply(*watcher);
    ASSERT_FALSE(license_reply.empty());
    constexpr int kSleepers = 10;
    std::vector<std::unique_ptr<test::TcpClient>> sleepers;
    std::string burst;
    for (int i = 0; i < 150; ++i) burst += "LICENSE\r\n";
    burst += "PING :end\r\n";
    std::string more;
    for (int i = 0; i < 1000; ++i) more += "PING :more\r\n";
    for (int i = 0; i < kSleepers; ++i) {
        sleepers.push_back(Registered("sleeper" + std::to_string(i)));
        sleepers.back()->Send(burst);
    }
    // They go on sending until their sockets take no more, and their kernels have acknowledged
    // all the server sent them (delayed ACKs come up to 40 ms late, and would look like reads).
    const auto stuck = [&] {
        bool all = true;
        for (int i = 0; i < kSleepers; ++i) {
            auto& c = *sleepers[static_cast<std::size_t>(i)];
            const bool full = c.TrySend(more) == 0;
            const Slot slot = SlotOf("sleeper" + std::to_string(i));
            int unread = 0;
            ::ioctl(c.fd(), FIONREAD, &unread);
            all = all && full && st().conns[slot].ReadingPaused &&
                  server->sockets().BytesDelivered(slot) ==
                      c.raw().size() + static_cast<std::size_t>(unread);
        }
        return all;
    };
    ASSERT_TRUE(Until(stuck));
    const auto& limits = server->sockets().limits();
    for (int i = 0; i < kSleepers; ++i) {
        const Slot slot = SlotOf("sleeper" + std::to_string(i));
        SCOPED_TRACE(i);
        EXPECT_LE(server->sockets().QueuedBytes(slot), limits.LowWater() + license_reply.size());
        EXPECT_LE(st().conns[slot].InQueue.Footprint(), SocketControl::kReadChunk);
        // The kernel's buffers: what the server sent it, and what it sent and was not read.
        const auto [sent, received] = KernelQueues(port, LocalPortOf(*sleepers[i]));
        // Twice what the socket asked for, and a segment of loopback's.
        EXPECT_LE(sent, 2 * SocketControl::kSendBuffer + 64 * 1024);
        EXPECT_LE(received, 2 * SocketControl::kReceiveBuffer);
    }
    auto fresh = Registered("fresh");
    for (int second = 0; second < st().settings.PingFreq + 21; ++second) {
        for (int i = 0; i < 3; ++i) loop.RunOnce(0);
        // The watcher and the fresh client answer their PINGs.
        for (const char* nick : {"watcher", "fresh"}) st().conns[SlotOf(nick)].QuietSeconds = 0;
        server->SecondTick();
    }
    for (int i = 0; i < kSleepers; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SlotOf("sleeper" + std::to_string(i)), 0);
        auto& c = *sleepers[static_cast<std::size_t>(i)];
        ASSERT_TRUE(UntilClosed(c));
        EXPECT_LT(c.CountLines("End of /LICENSE Command"), 150u);
        EXPECT_EQ(c.raw().find("PONG irc.test :end"), std::string::npos);
    }
    EXPECT_EQ(watcher->CountLines("(Reason: Ping timeout)"), static_cast<std::size_t>(kSleepers));
    EXPECT_EQ(watcher->CountLines("Max SendQ exceeded"), 0u);
}

// One JOIN of many crowded channels, whose replies together pass the cap many times over, goes
// out in steps as the queue drains: every channel's names arrive, in order, and the client stays.
TEST_F(PipeliningTest, AJoinOfManyCrowdedChannelsGoesInSteps) {
    constexpr int kCrowded = 300;
    std::string list;
    for (int i = 0; i < kCrowded; ++i) {
        const std::string name = "#crowd" + std::to_string(i);
        ChannelRecord* channel = CreateChannel(st(), name, "keeper");
        // 200 members with nicks of 60 characters: some 12 KB of names a channel.
        for (int m = 0; m < 200; ++m)
            channel->ChanMembers.AddFront(std::string(55, 'm') + std::to_string(10000 + m), "");
        list += (list.empty() ? "" : ",") + name;
    }
    auto reader = Registered("reader");
    const Slot slot = SlotOf("reader");
    bool stepped = false;
    ASSERT_TRUE(Exchange(*reader, slot, "JOIN " + list + "\r\nPING :end\r\n", k1MBs, [&] {
        const auto& r = st().conns[slot];
        stepped =
            stepped || (r.PendingReply && std::holds_alternative<JoinProgress>(*r.PendingReply));
        return Answered(*reader);
    }));
    ASSERT_FALSE(reader->closed()) << reader->lines().back();
    EXPECT_TRUE(stepped);
    EXPECT_LE(most_queued_, server->sockets().limits().cap);
    std::vector<std::string> names, ends;
    for (int i = 0; i < kCrowded; ++i) names.push_back("#crowd" + std::to_string(i));
    EXPECT_TRUE(JoinedInOrder(*reader) == names) << JoinedInOrder(*reader).size();
    for (const auto& line : reader->lines())
        if (line.find(" 366 reader #crowd") != std::string::npos) ends.push_back(line.substr(22));
    ASSERT_EQ(ends.size(), names.size());
    EXPECT_GT(reader->raw().size(), 3 * server->sockets().limits().cap) << "the names' size";
    EXPECT_EQ(st().conns[slot].JoinedChannels.size(), names.size());
}

// What others send a client whose commands wait comes between its replies, in the order it
// was produced, and no reply is cut by it.
TEST_F(PipeliningTest, LinesRelayedMeanwhileComeBetweenTheReplies) {
    auto talker = Registered("talker");
    auto reader = Registered("reader");
    const Slot slot = SlotOf("reader");
    const std::string license = LicenseReply(*reader);
    ASSERT_FALSE(license.empty());
    const std::size_t first_line = reader->lines().size();

    std::string burst;
    for (int i = 0; i < 150; ++i) burst += "LICENSE\r\n";
    int told = 0;
    const auto ends_read = [&] {
        std::size_t ends = 0;
        for (std::size_t i = first_line; i < reader->lines().size(); ++i)
            ends += reader->lines()[i].find("End of /LICENSE Command") != std::string::npos;
        return ends;
    };
    // A message each time the reader has taken another 20 replies.
    ASSERT_TRUE(Exchange(*reader, slot, burst + "PING :end\r\n", k1MBs, [&] {
        if (told < 5 && ends_read() >= static_cast<std::size_t>(20 * (told + 1)))
            talker->Send("PRIVMSG reader :" + std::to_string(++told) + "\r\n");
        return Answered(*reader);
    }));
    ASSERT_EQ(told, 5);
    std::vector<std::size_t> replies_before;
    std::string replies;
    std::size_t ends = 0;
    for (std::size_t i = first_line; i < reader->lines().size(); ++i) {
        const std::string& line = reader->lines()[i];
        if (line.find(" PRIVMSG reader :") != std::string::npos) {
            EXPECT_EQ(line.substr(line.size() - 1), std::to_string(replies_before.size() + 1));
            replies_before.push_back(ends);
            continue;
        }
        ends += line.find("End of /LICENSE Command") != std::string::npos;
        replies += line + "\r\n";
    }
    std::string expected;
    for (int i = 0; i < 150; ++i) expected += license;
    EXPECT_TRUE(replies == expected + ":irc.test PONG irc.test :end\r\n") << "a reply was cut";
    ASSERT_EQ(replies_before.size(), 5u);
    for (std::size_t n = 0; n < 5; ++n) {
        EXPECT_GE(replies_before[n], 20 * (n + 1));
        EXPECT_LT(replies_before[n], 150u) << "held back behind the replies";
    }
}

}  // namespace
}  // namespace ircd
