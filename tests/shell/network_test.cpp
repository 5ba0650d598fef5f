#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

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
            ASSERT_TRUE(st().conns[slot].PendingList) << "the LIST ended before the test left";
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
        EXPECT_FALSE(st().conns[slot].PendingList);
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
        return st().conns[slot].PendingList &&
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
    auto slow = Registered("slow", 4096);
    auto sleeper = Registered("sleeper", 4096);
    const Slot slow_slot = SlotOf("slow");
    const Slot sleeper_slot = SlotOf("sleeper");
    std::string burst;
    for (int i = 0; i < 150; ++i) burst += "LIST\r\n";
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
        return st().conns[sleeper_slot].PendingList &&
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
    EXPECT_TRUE(st().conns[slow_slot].PendingList) << "the reply outlasted the time-out";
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
                ASSERT_TRUE(st().conns[slot].PendingList);
                boss->Send("KILL reader :bye\r\n");
                break;
            case End::kKline:
                ASSERT_TRUE(st().conns[slot].PendingList);
                boss->Send("KLINE reader@* no readers\r\n");
                break;
            case End::kPingTimeOut:
                ASSERT_TRUE(read_until([&] { return !st().conns[slot].PendingList; }));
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

}  // namespace
}  // namespace ircd
