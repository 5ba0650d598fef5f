#include "floor.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace fanout {
namespace {

using bench::Fd;
using bench::ParseNumber;

std::string Prefix(uint32_t number, std::string_view channel) {
    const std::string nick = "bn" + std::to_string(number);
    return ":" + nick + "!" + nick + "@127.0.0.1 PRIVMSG " + std::string(channel) + " :";
}

// Blocking sends until every piece is out.
bool SendAll(int fd, std::vector<iovec>& pieces) {
    size_t first = 0;
    while (first < pieces.size()) {
        msghdr message{};
        message.msg_iov = pieces.data() + first;
        message.msg_iovlen = std::min<size_t>(pieces.size() - first, IOV_MAX);
        ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        while (first < pieces.size() && static_cast<size_t>(n) >= pieces[first].iov_len) {
            n -= static_cast<ssize_t>(pieces[first].iov_len);
            ++first;
        }
        if (first < pieces.size()) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + n;
            pieces[first].iov_len -= static_cast<size_t>(n);
        }
    }
    return true;
}

bool SendAll(int fd, std::string_view text) {
    std::vector<iovec> one{{const_cast<char*>(text.data()), text.size()}};
    return SendAll(fd, one);
}

}  // namespace

bool FloorServer::Listen(Shared& shared) {
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    if (listener_.get() < 0 ||
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), SOMAXCONN) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &len) != 0) {
        return false;
    }
    std::memcpy(&shared.address, &address, sizeof address);
    shared.address_len = sizeof address;
    return true;
}

bool FloorServer::AcceptAll(uint32_t count, uint32_t timeout_s) {
    members_.resize(count);
    for (uint32_t taken = 0; taken < count; ++taken) {
        pollfd p{listener_.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout_s * 1000)) != 1) return false;
        Fd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (fd.get() < 0) return false;
        const int on = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string got;
        char buffer[512];
        while (got.find("\r\n") == std::string::npos) {
            pollfd r{fd.get(), POLLIN, 0};
            if (::poll(&r, 1, static_cast<int>(timeout_s * 1000)) != 1) return false;
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n <= 0) return false;
            got.append(buffer, static_cast<size_t>(n));
        }
        uint32_t number = 0;
        const std::string_view first(got.data(), got.find("\r\n"));
        if (first.rfind("NICK bn", 0) != 0 || !ParseNumber(first.substr(7), number) ||
            number >= count || members_[number].get() >= 0) {
            return false;
        }
        const std::string welcome = ":floor 001 bn" + std::to_string(number) + " :Welcome\r\n";
        if (!SendAll(fd.get(), welcome)) return false;
        members_[number] = std::move(fd);
    }
    return true;
}

double FloorServer::Burst(const Options& o, uint32_t round) {
    std::vector<std::string> blocks(o.senders);
    for (uint32_t k = 0; k < o.senders; ++k) {
        const std::string prefix = Prefix(k * Spacing(o) + round, kBig);
        for (uint32_t seq = 0; seq < o.messages; ++seq) {
            blocks[k] += prefix;
            AppendMessageText(blocks[k], 'B', round, k, seq);
            blocks[k] += "\r\n";
        }
    }
    const double start = ThreadCpu();
    std::vector<iovec> pieces;
    for (uint32_t m = 0; m < o.clients; ++m) {
        pieces.clear();
        for (uint32_t k = 0; k < o.senders; ++k) {
            if (IsSender(o, m, round) && SenderNumber(o, m, round) == k) continue;
            pieces.push_back({blocks[k].data(), blocks[k].size()});
        }
        SendAll(members_[m].get(), pieces);
    }
    return ThreadCpu() - start;
}

double FloorServer::Single(uint32_t index, uint32_t sender, uint32_t members,
                           std::string_view channel, std::atomic<int64_t>& sent_ns) {
    std::string line = Prefix(sender, channel);
    AppendMessageText(line, 'S', index, sender, index);
    line += "\r\n";
    const double start = ThreadCpu();
    sent_ns.store(NowNs());
    for (uint32_t m = 0; m < members; ++m)
        if (m != sender) ::send(members_[m].get(), line.data(), line.size(), MSG_NOSIGNAL);
    return ThreadCpu() - start;
}

}  // namespace fanout
