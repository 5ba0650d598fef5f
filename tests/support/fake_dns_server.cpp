/*
 * Answers DNS questions on a loopback UDP socket from two in-memory tables. The event loop calls
 * OnReadable, which drains the waiting datagrams, has Parse cut name and type out of each, and
 * passes it to Reply or parks it in held_ until ReleaseHeld. Reply builds the packet by hand
 * around the question's own bytes. Names are lowered both when A records are stored and when
 * questions are parsed, so table look-ups ignore case.
 */
#include "support/fake_dns_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace ircd::test {

namespace {

constexpr int kTypeA = 1;
constexpr int kTypePtr = 12;

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string ReverseName(const std::string& ipv4) {
    in_addr a{};
    if (::inet_pton(AF_INET, ipv4.c_str(), &a) != 1) std::abort();
    const auto* b = reinterpret_cast<const unsigned char*>(&a);
    return std::to_string(b[3]) + "." + std::to_string(b[2]) + "." + std::to_string(b[1]) + "." +
           std::to_string(b[0]) + ".in-addr.arpa";
}

void Put16(std::string& out, int value) {
    out.push_back(static_cast<char>((value >> 8) & 0xff));
    out.push_back(static_cast<char>(value & 0xff));
}

// Labels as given, so that names a real zone could hold but a host may not (a blank, "_") pass.
std::string EncodeName(const std::string& name) {
    std::string out;
    std::size_t start = 0;
    // Each label follows its length byte: "irc.test" becomes 3, irc, 4, test and a closing 0. The
    // last label has no dot after it, so the end of the string stands in for one.
    while (start <= name.size()) {
        std::size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        out.push_back(static_cast<char>(dot - start));
        out.append(name, start, dot - start);
        start = dot + 1;
    }
    out.push_back('\0');
    return out;
}

}  // namespace

FakeDnsServer::FakeDnsServer(EventLoop& loop) : loop_(loop) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The port stays 0 here, so bind picks a free one and getsockname reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    watch_ = loop_.Watch(fd_, EPOLLIN, [this](std::uint32_t) { OnReadable(); });
}

FakeDnsServer::~FakeDnsServer() {
    // Unwatch comes before close: the callback holds this object, and a closed descriptor's number
    // can be reused.
    loop_.Unwatch(watch_);
    ::close(fd_);
}

std::string FakeDnsServer::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void FakeDnsServer::AddPtr(const std::string& ipv4, const std::string& name) {
    ptr_[ReverseName(ipv4)] = name;
}

void FakeDnsServer::AddA(const std::string& name, const std::string& ipv4) {
    a_[Lower(name)].push_back(ipv4);
}

void FakeDnsServer::ReleaseHeld() {
    std::vector<Question> held;
    // The list is taken over and both hold settings are dropped before the first reply, so later
    // questions are answered at once.
    held.swap(held_);
    held_names_.clear();
    hold_all_ = false;
    for (const Question& q : held) Reply(q);
}

void FakeDnsServer::OnReadable() {
    for (;;) {
        char buffer[1500];
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const ssize_t n =
            ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &len);
        if (n <= 0) return;
        // Counted before parsing, so a malformed packet adds to questions() as well.
        ++questions_;
        Question q;
        q.packet.assign(buffer, static_cast<std::size_t>(n));
        q.peer.assign(reinterpret_cast<const char*>(&peer), sizeof peer);
        if (!Parse(q)) continue;
        if (hold_all_ || held_names_.count(q.name) != 0) {
            held_.push_back(std::move(q));
        } else {
            Reply(q);
        }
    }
}

bool FakeDnsServer::Parse(Question& q) {
    const std::string& in = q.packet;
    // The question: labels from offset 12, then type and class.
    std::size_t at = 12;
    while (at < in.size() && in[at] != 0) {
        const std::size_t length = static_cast<unsigned char>(in[at]);
        if (at + 1 + length > in.size()) return false;
        if (!q.name.empty()) q.name += '.';
        q.name.append(in, at + 1, length);
        at += 1 + length;
    }
    // After the labels come the zero byte, two bytes of type and two of class. An accepted packet
    // therefore has at least 17 bytes, which lets Reply index the header without a check.
    if (at + 5 > in.size()) return false;
    q.name = Lower(q.name);
    q.type = (static_cast<unsigned char>(in[at + 1]) << 8) | static_cast<unsigned char>(in[at + 2]);
    q.end = at + 5;
    return true;
}

void FakeDnsServer::Reply(const Question& q) {
    std::vector<std::string> rdata;
    if (q.type == kTypePtr) {
        auto it = ptr_.find(q.name);
        if (it != ptr_.end()) rdata.push_back(EncodeName(it->second));
    } else if (q.type == kTypeA) {
        auto it = a_.find(q.name);
        if (it != a_.end()) {
            for (const std::string& ipv4 : it->second) {
                in_addr a{};
                ::inet_pton(AF_INET, ipv4.c_str(), &a);
                rdata.emplace_back(reinterpret_cast<const char*>(&a), sizeof a);
            }
        }
    }
    const std::string& in = q.packet;
    std::string out = in.substr(0, 2);
    out.push_back(static_cast<char>(0x80 | (in[2] & 0x01)));        // a response; RD as asked
    out.push_back(static_cast<char>(rdata.empty() ? 0x83 : 0x80));  // RA; NXDOMAIN or none
    Put16(out, 1);
    Put16(out, static_cast<int>(rdata.size()));
    Put16(out, 0);
    Put16(out, 0);
    // Copies the question alone; whatever followed it in the packet is dropped, in line with the
    // zero counts just written.
    out.append(in, 12, q.end - 12);
    for (const std::string& data : rdata) {
        Put16(out, 0xc00c);  // the question's name
        Put16(out, q.type);
        Put16(out, 1);
        // The two halves of a 32-bit time to live, 60 seconds.
        Put16(out, 0);
        Put16(out, 60);
        Put16(out, static_cast<int>(data.size()));
        out += data;
    }
    ::sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(q.peer.data()),
             static_cast<socklen_t>(q.peer.size()));
}

}  // namespace ircd::test
