// One client of the server as the scenarios drive it: a non-blocking connection, its lines, reads
// at full speed or at a pace, and the first exchanges (registration, PING, OPER). Every wait has
// a deadline.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "../load_common.h"

namespace sendq {

using bench::Clock;
using namespace std::chrono_literals;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline Clock::duration FromSeconds(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

inline int MillisUntil(Clock::time_point until) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up, so that a wait never ends just short of its deadline and spins.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<int64_t>(ms, 1000));
}

// One client: its socket, the bytes it has still to send and those received but not yet taken
// as lines.
struct Conn {
    std::string nick;
    bench::Fd fd;
    uint16_t port = 0;  // its own, by which the server's socket is known in /proc/net/tcp
    std::string out;
    std::string in;
    uint64_t received = 0;
    bool closed = false;
    bool crlf = false;  // the last line taken ended with CR LF
    std::string error;  // the server's ERROR line, when it sent one
};

enum class Outcome { kDone, kClosed, kTimeout };

// Reading at a fixed rate: at most `chunk` bytes per `interval`.
struct Pace {
    size_t chunk;
    Clock::duration interval;
};

// The pace of `rate` bytes per second in pieces of `chunk` bytes.
inline Pace PaceOf(size_t chunk, uint32_t rate) {
    return {chunk, FromSeconds(static_cast<double>(chunk) / rate)};
}

// Takes the command word and parameters of each line; true ends the wait.
using LineFn = std::function<bool(std::string_view command, std::string_view rest)>;

// A receive_buffer above 0 sets the socket's SO_RCVBUF.
std::optional<Conn> Connect(uint16_t server_port, std::string nick, int receive_buffer,
                            Clock::time_point deadline);

// False when the connection is broken.
bool Flush(Conn& c);

// Hands each complete line to on_line, answering the server's PINGs on the way; true when
// on_line ends the wait (the lines after that one stay for the next wait).
bool TakeLines(Conn& c, const LineFn& on_line);

// Takes what has arrived, at most `limit` bytes; marks c closed when the connection has ended.
size_t ReadSome(Conn& c, size_t limit);

// Sends what c has queued and reads until on_line is satisfied, the connection ends or the
// deadline passes; with a pace, reads no faster than it allows.
Outcome Pump(Conn& c, Clock::time_point deadline, const LineFn& on_line,
             const Pace* pace = nullptr);

// True when the server answers a PING before the deadline, that is when it still serves c.
bool Ping(Conn& c, std::string_view token, Clock::time_point deadline, const Pace* pace = nullptr,
          const LineFn& other = nullptr);

bool Register(Conn& c, Clock::time_point deadline);

std::optional<Conn> ConnectRegistered(uint16_t server_port, std::string nick, int receive_buffer,
                                      Clock::time_point deadline);

// True when the server grants c the benchmark's operator.
bool Oper(Conn& c, Clock::time_point deadline);

}  // namespace sendq
