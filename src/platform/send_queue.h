#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ircd {

// Text that send queues refer to: written once, never changed where written, freed with the last
// reference. A shared block gathers the texts of many writes, for one connection or many, one
// after the other; a private one holds what a single queue owes.
struct SendBlock {
    std::uint32_t refs = 0;
    std::uint32_t used = 0;
    std::uint32_t capacity = 0;
    bool shared = false;

    char* data() { return reinterpret_cast<char*>(this + 1); }
    std::size_t Room() const { return capacity - used; }
};

// Where the blocks come from. Each block is pages of its own, so that the memory of drained
// queues goes back to the system at once instead of leaving holes in the heap; a few spare ones
// save the system calls.
class SendBlocks {
  public:
    // Text is gathered in blocks of this size (with their bookkeeping); a longer text gets a
    // block of its own.
    static constexpr std::size_t kBlockSize = 16 * 1024;

    struct Text {
        SendBlock* block;
        std::uint32_t begin;
        std::uint32_t end;
    };

    SendBlocks() = default;
    ~SendBlocks();
    SendBlocks(const SendBlocks&) = delete;
    SendBlocks& operator=(const SendBlocks&) = delete;

    // Copies the text after the last shared one (into a new block when it lacks room) and holds
    // one reference for the caller, who drops it once the queues have taken theirs.
    Text AddShared(std::string_view text);
    SendBlock* NewPrivate(std::size_t text_size);
    // Drops one reference; the block goes with its last.
    void Drop(SendBlock* block);
    // Bytes held by shared blocks that some queue still refers to.
    std::size_t SharedBytes() const { return shared_bytes_; }

  private:
    SendBlock* New(std::size_t text_size, bool shared);
    void Free(SendBlock* block);

    // Where the next shared text goes; it stays only as long as some queue refers to it.
    SendBlock* current_ = nullptr;
    std::size_t shared_bytes_ = 0;
    std::vector<void*> spares_;
};

// What one connection still owes its peer: ranges of blocks, in order.
class SendQueue {
  public:
    std::size_t Owed() const { return owed_; }
    bool Empty() const { return owed_ == 0; }
    // A shared write reaches clients all over the heap; asking for the count a few clients
    // ahead has it in the cache by the time Append reads and raises it.
    void Prefetch() const { __builtin_prefetch(&owed_); }

    // Appends text[begin, end) of the block, extending the last piece when the text follows it in
    // the block.
    void Append(SendBlock* block, std::uint32_t begin, std::uint32_t end) {
        owed_ += end - begin;
        if (last_.block == block && last_.end == begin) {
            last_.end = end;
            return;
        }
        if (last_.block != nullptr) pieces_.push_back(last_);
        last_ = {block, begin, end};
        ++block->refs;
        if (block->shared) ++shared_pieces_;
    }
    // Writes as much as the socket takes now without waiting, in calls of up to IOV_MAX pieces
    // (`pieces` has room for that many); `calls` counts them. Returns 0, or the error number of
    // a write that failed for good.
    int WriteTo(int fd, ::iovec* pieces, std::uint64_t& calls, SendBlocks& blocks);
    // A stalled queue that holds many shared blocks for a few bytes keeps them all in memory;
    // then it is cheaper to copy what it owes into a block of its own.
    bool WorthCompacting() const {
        return shared_pieces_ * SendBlocks::kBlockSize > 4 * owed_ + 8 * SendBlocks::kBlockSize;
    }
    void Compact(SendBlocks& blocks);
    // Lets every piece go.
    void Release(SendBlocks& blocks);

  private:
    struct Piece {
        SendBlock* block = nullptr;
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };
    // Drops the first `n` queued bytes.
    void Consume(std::size_t n, SendBlocks& blocks);
    void ReleasePiece(const Piece& piece, SendBlocks& blocks);

    // Text still to send: pieces_[head_..] and then `last_` (when it has a block). The last piece
    // is kept apart, since most texts only lengthen it; the sent front of `pieces_` is dropped
    // once it is the larger part, so sending costs no more than linear time. What a write
    // touches comes first.
    Piece last_;
    std::size_t owed_ = 0;
    std::size_t shared_pieces_ = 0;
    std::size_t head_ = 0;
    std::vector<Piece> pieces_;
};

// The cap on what a connection may owe, and the marks that replies pace themselves by: a long
// reply waits once its connection owes more than the high-water mark and goes on once it owes no
// more than the low-water mark, so that it never brings a queue near the cap; a client's next
// line waits while it owes more than the low-water mark, which keeps its socket busy and costs
// little beside the kernel's buffer.
struct SendLimits {
    // What a client that does not take what others send it may owe before it is ended.
    std::size_t cap = 1024 * 1024;

    std::size_t HighWater() const { return cap / 4; }
    std::size_t LowWater() const { return cap / 16; }
};

}  // namespace ircd
