#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace ircd {

// Whether a socket call that failed with this error number may succeed when tried again later.
inline bool TransientError(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// The text and port of an IPv4 or IPv6 address; left as they are for any other family.
void AddressOf(const sockaddr_storage& addr, std::string& text, std::int32_t& port);

// What the kernel holds of a TCP socket's text that its peer has not acknowledged (its end of
// sending counts one); 0 when it cannot tell.
std::uint64_t Unacknowledged(int fd);

// Whether the kernel has ended the TCP connection (it was reset, or the peer acknowledged its
// close), so that nothing of it goes out any more.
bool ConnectionEnded(int fd);

}  // namespace ircd
