/*
 * Turns socket addresses into text and queries the Linux kernel about a TCP socket, keeping no
 * state between calls.
 */
#include "platform/socket_helpers.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

namespace ircd {

void AddressOf(const sockaddr_storage& addr, std::string& text, std::int32_t& port) {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
        if (::inet_ntop(AF_INET, &in.sin_addr, buffer, sizeof buffer)) text = buffer;
        // The port is stored in network byte order: bytes 1A 0B become 6667 on any host.
        port = ntohs(in.sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
        if (::inet_ntop(AF_INET6, &in6.sin6_addr, buffer, sizeof buffer)) text = buffer;
        port = ntohs(in6.sin6_port);
    }
}

std::uint64_t Unacknowledged(int fd) {
    int bytes = 0;
    // A failed query gives the same 0 as a fully acknowledged socket, so 0 alone does not prove
    // delivery.
    if (fd < 0 || ::ioctl(fd, SIOCOUTQ, &bytes) != 0 || bytes < 0) return 0;
    return static_cast<std::uint64_t>(bytes);
}

bool ConnectionEnded(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    // A failed query counts as not ended; true needs the kernel's own word.
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
           info.tcpi_state == TCP_CLOSE;
}

}  // namespace ircd
