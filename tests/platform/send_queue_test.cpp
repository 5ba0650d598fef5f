#include "platform/send_queue.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace ircd {
namespace {

class SendQueueTest : public ::testing::Test {
  protected:
    SendQueueTest() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        ours_.reset(fds[0]);
        peer_.reset(fds[1]);
        const int size = 4096;
        ::setsockopt(ours_.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }

    // Queues the text as the socket layer does, through a shared block.
    void Add(SendQueue& queue, std::string_view text) {
        const SendBlocks::Text placed = blocks_.AddShared(text);
        queue.Append(placed.block, placed.begin, placed.end);
        blocks_.Drop(placed.block);
    }
    int Write(SendQueue& queue) {
        return queue.WriteTo(ours_.get(), pieces_.get(), calls_, blocks_);
    }
    void ReadAll() {
        char buffer[65536];
        for (ssize_t n; (n = ::recv(peer_.get(), buffer, sizeof buffer, 0)) > 0;)
            received_.append(buffer, static_cast<std::size_t>(n));
    }

    SendBlocks blocks_;
    UniqueFd ours_;
    UniqueFd peer_;
    std::unique_ptr<::iovec[]> pieces_{new ::iovec[IOV_MAX]};
    std::uint64_t calls_ = 0;
    std::string received_;
};

// What a stalled queue owes arrives whole and in order, through partial writes, more pieces than
// one call takes and a compaction halfway, and its blocks go with its last byte.
TEST_F(SendQueueTest, OwedTextArrivesInOrderThroughPartialWritesAndCompaction) {
    SendQueue queue;
    SendQueue other;
    std::string expected;
    for (int i = 0; i < 4000; ++i) {
        const std::string line =
            "line " + std::to_string(i) + " " + std::string(i % 50, 'x') + "\r\n";
        Add(queue, line);
        expected += line;
        // Text for another queue in between, so that no piece lengthens the one before.
        Add(other, "o");
    }
    other.Release(blocks_);
    ASSERT_EQ(queue.Owed(), expected.size());
    ASSERT_EQ(Write(queue), 0);
    ASSERT_GT(queue.Owed(), 0u) << "the socket took everything";
    ASSERT_TRUE(queue.WorthCompacting()) << "many blocks held for what is owed";
    queue.Compact(blocks_);
    EXPECT_FALSE(queue.WorthCompacting());
    EXPECT_EQ(blocks_.SharedBytes(), 0u) << "the compacted queue still holds shared blocks";
    for (int round = 0; round < 10000 && !queue.Empty(); ++round) {
        ReadAll();
        ASSERT_EQ(Write(queue), 0);
    }
    ReadAll();
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(received_, expected);
    EXPECT_GT(calls_, 2u);
}

TEST_F(SendQueueTest, AWriteToAClosedPeerFailsAndReleaseLetsEveryBlockGo) {
    SendQueue queue;
    Add(queue, std::string(100, 'a'));
    Add(queue, std::string(SendBlocks::kBlockSize * 2, 'b'));  // a block of its own
    peer_.reset();
    EXPECT_EQ(Write(queue), EPIPE);
    EXPECT_GT(blocks_.SharedBytes(), 0u);
    queue.Release(blocks_);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(blocks_.SharedBytes(), 0u);
}

}  // namespace
}  // namespace ircd
