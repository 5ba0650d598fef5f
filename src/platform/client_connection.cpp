/*
 * Wraps one client socket's system calls and keeps the bookkeeping that follows from them. Open
 * registers the handle with the event loop; Send and Read then work through fd, which must hold
 * the descriptor by that time. Send drains the queue, adds to handed and lets Watch bring the
 * epoll mask in line, and Delivered derives the peer's progress from that same count.
 */
#include "platform/client_connection.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "platform/socket_helpers.h"

namespace ircd {

bool ClientConnection::Open(int handle, int send_buffer, int receive_buffer, EventLoop& loop,
                            EventLoop::Handler handler) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    std::int32_t peer_port = 0;
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        AddressOf(addr, peer_address, peer_port);
    // getpeername overwrote len with the peer address's size, so it must be restored to the full
    // capacity.
    addr = {};
    len = sizeof addr;
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        AddressOf(addr, local_address, local_port);

    if (send_buffer > 0)
        ::setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    if (receive_buffer > 0)
        ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    watched = EPOLLIN;
    watch = loop.Watch(handle, EPOLLIN, std::move(handler));
    return watch != 0;
}

int ClientConnection::Send(SendBlocks& blocks, ::iovec* pieces, std::uint64_t& calls,
                           EventLoop& loop) {
    const std::size_t owed = queue.Owed();
    const int failed = queue.WriteTo(fd.get(), pieces, calls, blocks);
    // Counted before the failure check, so a partial write still shows: 1000 owed and 400 left
    // adds 600.
    handed += owed - queue.Owed();
    if (failed != 0) return failed;
    want_write = !queue.Empty();
    Watch(loop);
    return 0;
}

ssize_t ClientConnection::Read(char* buffer, std::size_t size) {
    return ::recv(fd.get(), buffer, size, MSG_DONTWAIT);
}

void ClientConnection::Watch(EventLoop& loop) {
    if (!watch) return;
    // A pause stops counting once detached, so the peer's end of input is still noticed.
    const std::uint32_t wanted =
        (read_eof || (read_paused && !Detached()) ? 0u : std::uint32_t{EPOLLIN}) |
        (want_write ? std::uint32_t{EPOLLOUT} : 0u);
    if (wanted == watched) return;
    loop.Modify(watch, wanted);
    watched = wanted;
}

void ClientConnection::StopWatching(EventLoop& loop) {
    if (watch) loop.Unwatch(watch);
    watch = 0;
}

std::uint64_t ClientConnection::Delivered() const {
    // The min keeps the unsigned difference from wrapping below zero.
    if (!fd) return 0;
    // What the kernel took less what it still holds unacknowledged.
    return handed - std::min(handed, Unacknowledged(fd.get()));
}

bool ClientConnection::Reset() {
    if (!fd) return false;
    const linger reset{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    fd.reset();
    return true;
}

}  // namespace ircd
