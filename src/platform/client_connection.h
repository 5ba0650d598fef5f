#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/closing_connections.h"
#include "platform/event_loop.h"
#include "platform/send_queue.h"
#include "platform/unique_fd.h"

namespace ircd {

// One accepted connection: what it owes its peer, its reads and writes on the socket, and what
// epoll watches of it. When it is told of and how it ends is its owner's.
struct ClientConnection {
    using Id = std::uint64_t;
    // Lost: the peer closed, its last lines still go. Dropped: the socket failed or passed the
    // cap, nothing more goes. The owner hears of either once; closing and shut are detached.
    enum class Life : std::uint8_t { kOpen, kLost, kDropped, kClosing, kShut, kFinished };

    // What a shared write reads of every connection it reaches lies first, close together, so
    // that each connection costs it as few cache lines as can be.
    Life life = Life::kOpen;
    bool dirty = false;
    // The kernel's buffer is full: the connection waits for EPOLLOUT.
    bool want_write = false;
    // onDrained is wanted once the queue falls to the low-water mark.
    bool drain_watch = false;
    int index = 0;
    Id id = 0;
    SendQueue queue;
    // Bytes the kernel has taken from the queue.
    std::uint64_t handed = 0;

    UniqueFd fd;
    EventLoop::WatchId watch = 0;
    std::uint32_t watched = 0;
    std::string peer_address;
    std::string local_address;
    std::int32_t local_port = 0;
    bool read_eof = false;
    bool read_paused = false;
    // Its entry among the closing connections, while closing or shut.
    ClosingConnections::Entry closing_entry;

    bool AcceptsText() const { return life == Life::kOpen || life == Life::kLost; }
    bool Detached() const { return life == Life::kClosing || life == Life::kShut; }
    // Both sides have ended their sending: only what the kernel still holds goes to the peer.
    bool BothShut() const { return life == Life::kShut && read_eof; }

    // Takes the addresses of the accepted `handle`, asks for a send buffer of `send_buffer`
    // bytes and a receive buffer of `receive_buffer` (0 leaves either to the kernel) and
    // watches it for input; false when it cannot be watched. The descriptor itself is the
    // caller's to hand over.
    bool Open(int handle, int send_buffer, int receive_buffer, EventLoop& loop,
              EventLoop::Handler handler);
    // Writes as much of the queue as the socket takes now and watches for EPOLLOUT while some
    // is left. Returns 0, or the error number of a write that failed for good.
    int Send(SendBlocks& blocks, ::iovec* pieces, std::uint64_t& calls, EventLoop& loop);
    // One read of at most `size` bytes, as recv returns it.
    ssize_t Read(char* buffer, std::size_t size);
    // Asks epoll for what the connection waits for now.
    void Watch(EventLoop& loop);
    void StopWatching(EventLoop& loop);
    // How much of the text handed to the kernel the peer has taken.
    std::uint64_t Delivered() const;
    // Closes the socket so that the kernel throws away what it holds for the peer; false when
    // there was none.
    bool Reset();
};

}  // namespace ircd
