#include "proc.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "../load_common.h"

namespace sendq {
namespace {

template <typename T>
bool ParseHex(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out, 16);
    return ec == std::errc() && ptr == end && !text.empty();
}

// The port of an "ADDRESS:PORT" field.
bool PortOf(std::string_view field, uint16_t& port) {
    const size_t colon = field.find(':');
    return colon != std::string_view::npos && ParseHex(field.substr(colon + 1), port);
}

}  // namespace

Memory ReadMemory(pid_t pid) {
    return {bench::StatusKb(pid, "VmRSS").value_or(-1), bench::StatusKb(pid, "VmHWM").value_or(-1)};
}

std::vector<TcpEntry> ReadTcp() {
    std::vector<TcpEntry> entries;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
        TcpEntry e;
        const std::string_view q = queues;
        if (PortOf(local, e.local_port) && PortOf(remote, e.remote_port) &&
            ParseHex(std::string_view(state), e.state) &&
            ParseHex(q.substr(0, q.find(':')), e.tx_queue))
            entries.push_back(e);
    }
    return entries;
}

std::vector<TcpEntry> ServerSide(const std::vector<TcpEntry>& tcp, uint16_t server_port,
                                 uint16_t client_port) {
    std::vector<TcpEntry> found;
    for (const TcpEntry& e : tcp)
        if (e.local_port == server_port && e.remote_port == client_port) found.push_back(e);
    return found;
}

}  // namespace sendq
