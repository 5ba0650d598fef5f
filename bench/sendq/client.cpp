#include "client.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

namespace sendq {

std::optional<Conn> Connect(uint16_t server_port, std::string nick, int receive_buffer,
                            Clock::time_point deadline) {
    Conn c;
    c.nick = std::move(nick);
    c.fd = bench::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (c.fd.get() < 0) return std::nullopt;
    // Set before connecting, so that the window the server sees is small from the start.
    if (receive_buffer > 0)
        ::setsockopt(c.fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(c.fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS)
        return std::nullopt;
    for (;;) {
        pollfd p{c.fd.get(), POLLOUT, 0};
        const int ready = ::poll(&p, 1, MillisUntil(deadline));
        if (ready > 0) break;
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= deadline) return std::nullopt;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(c.fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        return std::nullopt;
    sockaddr_in own{};
    socklen_t own_size = sizeof own;
    if (::getsockname(c.fd.get(), reinterpret_cast<sockaddr*>(&own), &own_size) != 0)
        return std::nullopt;
    c.port = ntohs(own.sin_port);
    return c;
}

bool Flush(Conn& c) {
    return bench::SendQueued(c.fd.get(), c.out) == 0;
}

bool TakeLines(Conn& c, const LineFn& on_line) {
    size_t pos = 0;
    bool done = false;
    while (!done) {
        const size_t newline = c.in.find('\n', pos);
        if (newline == std::string::npos) break;
        std::string_view line(c.in.data() + pos, newline - pos);
        pos = newline + 1;
        c.crlf = !line.empty() && line.back() == '\r';
        if (c.crlf) line.remove_suffix(1);
        const auto [command, rest] = bench::CommandOf(line);
        if (command == "PING") c.out += "PONG " + std::string(rest) + "\r\n";
        if (command == "ERROR") c.error = line;
        done = on_line(command, rest);
    }
    c.in.erase(0, pos);
    return done;
}

size_t ReadSome(Conn& c, size_t limit) {
    thread_local std::vector<char> buffer(1 << 18);
    const ssize_t n = ::recv(c.fd.get(), buffer.data(), std::min(buffer.size(), limit), 0);
    if (n > 0) {
        c.received += static_cast<uint64_t>(n);
        c.in.append(buffer.data(), static_cast<size_t>(n));
        return static_cast<size_t>(n);
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) c.closed = true;
    return 0;
}

Outcome Pump(Conn& c, Clock::time_point deadline, const LineFn& on_line, const Pace* pace) {
    size_t budget = pace ? pace->chunk : SIZE_MAX;
    Clock::time_point tick = Clock::now() + (pace ? pace->interval : Clock::duration::zero());
    for (;;) {
        if (TakeLines(c, on_line)) {
            if (!c.closed && !Flush(c)) c.closed = true;
            return Outcome::kDone;
        }
        if (!c.closed && !Flush(c)) c.closed = true;
        if (c.closed) return Outcome::kClosed;
        const auto now = Clock::now();
        if (now >= deadline) return Outcome::kTimeout;
        if (pace && budget == 0 && now >= tick) {
            budget = pace->chunk;
            // Keeps to the schedule, but a reader held up elsewhere does not catch up in a burst.
            tick = std::max(tick + pace->interval, now);
        }
        const bool reading = budget > 0;
        const short events =
            static_cast<short>((reading ? POLLIN : 0) | (c.out.empty() ? 0 : POLLOUT));
        pollfd p{c.fd.get(), events, 0};
        const int ready = ::poll(&p, 1, MillisUntil(reading ? deadline : std::min(deadline, tick)));
        if (ready <= 0 || !reading || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const size_t n = ReadSome(c, budget);
        if (pace) budget -= n;
    }
}

bool Ping(Conn& c, std::string_view token, Clock::time_point deadline, const Pace* pace,
          const LineFn& other) {
    const std::string tail = ":" + std::string(token);
    c.out += "PING " + tail + "\r\n";
    const auto is_answer = [&](std::string_view command, std::string_view rest) {
        if (other) other(command, rest);
        return command == "PONG" && rest.ends_with(tail);
    };
    return Pump(c, deadline, is_answer, pace) == Outcome::kDone;
}

bool Register(Conn& c, Clock::time_point deadline) {
    c.out += "NICK " + c.nick + "\r\nUSER " + c.nick + " 0 * :" + c.nick + "\r\n";
    bool welcomed = false;
    const auto until_motd_end = [&](std::string_view command, std::string_view) {
        welcomed = command == "376";
        return welcomed || command == "433" || command == "ERROR";
    };
    return Pump(c, deadline, until_motd_end) == Outcome::kDone && welcomed;
}

std::optional<Conn> ConnectRegistered(uint16_t server_port, std::string nick, int receive_buffer,
                                      Clock::time_point deadline) {
    std::optional<Conn> c = Connect(server_port, std::move(nick), receive_buffer, deadline);
    if (c && !Register(*c, deadline)) c.reset();
    return c;
}

bool Oper(Conn& c, Clock::time_point deadline) {
    c.out += "OPER bench benchpw\r\n";
    bool oper = false;
    const auto until_granted = [&](std::string_view command, std::string_view) {
        oper = command == "381";
        return oper || command == "464" || command == "491";
    };
    return Pump(c, deadline, until_granted) == Outcome::kDone && oper;
}

}  // namespace sendq
