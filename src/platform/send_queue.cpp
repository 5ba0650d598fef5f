#include "platform/send_queue.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "platform/socket_helpers.h"

namespace ircd {

namespace {

// Blocks kept for reuse once their queues have sent them. None under AddressSanitizer, so that
// a block used after its last queue let it go is caught.
#if defined(__SANITIZE_ADDRESS__)
#define IRCD_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IRCD_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef IRCD_ADDRESS_SANITIZER
constexpr std::size_t kSpareBlocks = 0;
#else
constexpr std::size_t kSpareBlocks = 8;
#endif

}  // namespace

SendBlocks::~SendBlocks() {
    for (void* spare : spares_) ::munmap(spare, kBlockSize);
}

SendBlocks::Text SendBlocks::AddShared(std::string_view text) {
    SendBlock* block = current_;
    if (block == nullptr || block->Room() < text.size()) {
        block = New(text.size(), true);
        shared_bytes_ += block->capacity;
        // The old block lives on in the queues that refer to it.
        current_ = block;
    }
    const std::uint32_t begin = block->used;
    std::memcpy(block->data() + begin, text.data(), text.size());
    block->used += static_cast<std::uint32_t>(text.size());
    // Held while the queues take it, since a compaction may drop every other reference.
    ++block->refs;
    return {block, begin, block->used};
}

SendBlock* SendBlocks::NewPrivate(std::size_t text_size) {
    return New(text_size, false);
}

SendBlock* SendBlocks::New(std::size_t text_size, bool shared) {
    std::size_t bytes = kBlockSize;
    if (text_size + sizeof(SendBlock) > kBlockSize) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        bytes = (text_size + sizeof(SendBlock) + page - 1) / page * page;
    }
    void* memory = nullptr;
    if (bytes == kBlockSize && !spares_.empty()) {
        memory = spares_.back();
        spares_.pop_back();
    } else {
        memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
    }
    auto* block = new (memory) SendBlock;
    block->capacity = static_cast<std::uint32_t>(bytes - sizeof(SendBlock));
    block->shared = shared;
    return block;
}

void SendBlocks::Drop(SendBlock* block) {
    if (--block->refs != 0) return;
    if (block->shared) {
        shared_bytes_ -= block->capacity;
        if (block == current_) current_ = nullptr;
    }
    Free(block);
}

void SendBlocks::Free(SendBlock* block) {
    const std::size_t bytes = block->capacity + sizeof(SendBlock);
    block->~SendBlock();
    if (bytes == kBlockSize && spares_.size() < kSpareBlocks) {
        spares_.push_back(block);
        return;
    }
    ::munmap(block, bytes);
}

void SendQueue::ReleasePiece(const Piece& piece, SendBlocks& blocks) {
    if (piece.block->shared) --shared_pieces_;
    blocks.Drop(piece.block);
}

void SendQueue::Release(SendBlocks& blocks) {
    for (std::size_t i = head_; i < pieces_.size(); ++i) ReleasePiece(pieces_[i], blocks);
    if (last_.block != nullptr) ReleasePiece(last_, blocks);
    std::vector<Piece>().swap(pieces_);
    last_ = {};
    head_ = 0;
    owed_ = 0;
}

void SendQueue::Consume(std::size_t n, SendBlocks& blocks) {
    owed_ -= n;
    while (n > 0 && head_ < pieces_.size()) {
        Piece& piece = pieces_[head_];
        const std::size_t length = piece.end - piece.begin;
        if (n < length) {
            piece.begin += static_cast<std::uint32_t>(n);
            n = 0;
            break;
        }
        n -= length;
        ReleasePiece(piece, blocks);
        ++head_;
    }
    if (n > 0) {
        if (n < last_.end - last_.begin) {
            last_.begin += static_cast<std::uint32_t>(n);
        } else {
            ReleasePiece(last_, blocks);
            last_ = {};
        }
    }
    if (head_ == pieces_.size()) {
        // A drained queue gives its memory back.
        head_ = 0;
        std::vector<Piece>().swap(pieces_);
    } else if (head_ >= pieces_.size() / 2) {
        pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

void SendQueue::Compact(SendBlocks& blocks) {
    SendBlock* block = blocks.NewPrivate(owed_);
    const auto copy = [block](const Piece& piece) {
        std::memcpy(block->data() + block->used, piece.block->data() + piece.begin,
                    piece.end - piece.begin);
        block->used += piece.end - piece.begin;
    };
    for (std::size_t i = head_; i < pieces_.size(); ++i) copy(pieces_[i]);
    copy(last_);
    const std::size_t owed = owed_;
    Release(blocks);
    last_ = {block, 0, block->used};
    block->refs = 1;
    owed_ = owed;
}

int SendQueue::WriteTo(int fd, ::iovec* out, std::uint64_t& calls, SendBlocks& blocks) {
    // More pieces than one call takes go out in further calls while the kernel takes them all.
    while (owed_ > 0) {
        const std::size_t waiting = pieces_.size() - head_;
        const std::size_t count = std::min<std::size_t>(waiting, IOV_MAX - 1);
        std::size_t length = 0;
        const auto add = [&](std::size_t i, const Piece& piece) {
            out[i].iov_base = piece.block->data() + piece.begin;
            out[i].iov_len = piece.end - piece.begin;
            length += piece.end - piece.begin;
        };
        for (std::size_t i = 0; i < count; ++i) add(i, pieces_[head_ + i]);
        const bool with_last = count == waiting;
        if (with_last) add(count, last_);
        msghdr message{};
        message.msg_iov = out;
        message.msg_iovlen = count + (with_last ? 1 : 0);
        ++calls;
        ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (!TransientError(errno)) return errno;
            n = 0;
        }
        Consume(static_cast<std::size_t>(n), blocks);
        if (static_cast<std::size_t>(n) < length) break;
    }
    return 0;
}

}  // namespace ircd
