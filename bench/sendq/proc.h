// What /proc shows of the server under load: its memory, and what the kernel holds on its
// sockets.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace sendq {

struct Memory {
    int64_t rss_kb = -1;
    int64_t peak_kb = -1;
};

Memory ReadMemory(pid_t pid);

constexpr unsigned kEstablished = 1;  // in the st column of /proc/net/tcp

// A socket of /proc/net/tcp.
struct TcpEntry {
    uint16_t local_port = 0;
    uint16_t remote_port = 0;
    unsigned state = 0;
    uint64_t tx_queue = 0;  // the bytes written that the peer has not acknowledged
};

std::vector<TcpEntry> ReadTcp();

// The server's sockets, in any state, whose peer is the client of port client_port.
std::vector<TcpEntry> ServerSide(const std::vector<TcpEntry>& tcp, uint16_t server_port,
                                 uint16_t client_port);

}  // namespace sendq
