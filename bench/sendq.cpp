// sendq: the load program of bench/sendq.sh.
//
// Measures what the server's send queues cost and whom they end, in scenarios that run in turn
// on one server: a large LIST read fast and read slowly, clients that ask for many LISTs and
// never read, a reader of many LISTs, many REHASHes from one operator, a slow reader that an
// operator kills and an operator who never reads. The server's memory comes from /proc of
// --server-pid, what its sockets hold from /proc/net/tcp. Each scenario prints one RESULT line; a
// line under it that starts with blanks explains a figure.
//
// Every connection is non-blocking and every wait has a deadline (--timeout, twice that for the
// longest), so a server that stalls or misbehaves cannot hold the program.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "load_common.h"

namespace {

using bench::Clock;
using bench::CommandOf;
using bench::Fd;
using bench::ParseNumber;
using bench::ResetPeak;
using bench::SendQueued;
using bench::StatusKb;
using namespace std::chrono_literals;

// Replies to a JOIN that creates a channel run to some 200 bytes; batches of this many channels
// stay well below a 1 MiB send queue even when the reader falls behind.
constexpr uint32_t kBatchChannels = 2000;
// A non-operator who sends more than 160 commands in a minute is ended for flooding.
constexpr uint32_t kCommandBudget = 150;
constexpr uint32_t kSetupUsers = 4;
// The killed reader's piece: small, so that its reading stays close to the rate.
constexpr size_t kKillChunk = 512;
// Each draws a reply of many lines; this many pass a send queue's limit many times over.
constexpr uint32_t kLicenses = 400;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Clock::duration FromSeconds(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int MillisUntil(Clock::time_point until) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up, so that a wait never ends just short of its deadline and spins.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<int64_t>(ms, 1000));
}

struct Options {
    uint16_t port = 0;
    pid_t server_pid = 0;
    uint32_t channels = 100000;
    uint32_t join_bytes = 4000;
    uint32_t never_readers = 10;
    uint32_t lists = 150;
    uint32_t held_bytes = 0;
    uint32_t rehashes = 20000;
    uint32_t rehash_batch = 500;
    double settle_s = 3;
    uint32_t slow_rate = 1'000'000;  // bytes per second
    uint32_t slow_chunk = 64 << 10;
    uint32_t kill_rate = 50'000;  // bytes per second
    double kill_after_s = 4;
    double timeout_s = 60;
    std::set<int> only;  // empty: every scenario

    bool Runs(int scenario) const { return only.empty() || only.contains(scenario); }
    Clock::duration Timeout() const { return FromSeconds(timeout_s); }
};

struct Memory {
    int64_t rss_kb = -1;
    int64_t peak_kb = -1;
};

Memory ReadMemory(pid_t pid) {
    return {StatusKb(pid, "VmRSS").value_or(-1), StatusKb(pid, "VmHWM").value_or(-1)};
}

class Result {
  public:
    explicit Result(std::string_view scenario) : text_("RESULT scenario=") { text_ += scenario; }
    Result& Add(std::string_view key, int64_t value) {
        text_ += ' ';
        text_ += key;
        text_ += '=';
        text_ += std::to_string(value);
        return *this;
    }
    Result& AddSeconds(std::string_view key, double value) {
        char number[32];
        std::snprintf(number, sizeof number, "%.3f", value);
        text_ += ' ';
        text_ += key;
        text_ += '=';
        text_ += number;
        return *this;
    }
    Result& AddText(std::string_view key, std::string_view value) {
        text_ += ' ';
        text_ += key;
        text_ += "=\"";
        text_ += value;
        text_ += '"';
        return *this;
    }
    void Print() const {
        std::printf("%s\n", text_.c_str());
        std::fflush(stdout);
    }

  private:
    std::string text_;
};

void Note(const std::string& text) {
    std::printf("    %s\n", text.c_str());
    std::fflush(stdout);
}

// One client: its socket, the bytes it has still to send and those received but not yet taken
// as lines.
struct Conn {
    std::string nick;
    Fd fd;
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

// Takes the command word and parameters of each line; true ends the wait.
using LineFn = std::function<bool(std::string_view command, std::string_view rest)>;

std::optional<Conn> Connect(const Options& o, std::string nick, int receive_buffer,
                            Clock::time_point deadline) {
    Conn c;
    c.nick = std::move(nick);
    c.fd = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (c.fd.get() < 0) return std::nullopt;
    // Set before connecting, so that the window the server sees is small from the start.
    if (receive_buffer > 0)
        ::setsockopt(c.fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(o.port);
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

// False when the connection is broken.
bool Flush(Conn& c) {
    return SendQueued(c.fd.get(), c.out) == 0;
}

// Hands each complete line to on_line, answering the server's PINGs on the way; true when
// on_line ends the wait (the lines after that one stay for the next wait).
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
        const auto [command, rest] = CommandOf(line);
        if (command == "PING") c.out += "PONG " + std::string(rest) + "\r\n";
        if (command == "ERROR") c.error = line;
        done = on_line(command, rest);
    }
    c.in.erase(0, pos);
    return done;
}

// Takes what has arrived, at most `limit` bytes; marks c closed when the connection has ended.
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

// Sends what c has queued and reads until on_line is satisfied, the connection ends or the
// deadline passes; with a pace, reads no faster than it allows.
Outcome Pump(Conn& c, Clock::time_point deadline, const LineFn& on_line,
             const Pace* pace = nullptr) {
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

// True when the server answers a PING before the deadline, that is when it still serves c.
bool Ping(Conn& c, std::string_view token, Clock::time_point deadline, const Pace* pace = nullptr,
          const LineFn& other = nullptr) {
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

std::optional<Conn> ConnectRegistered(const Options& o, std::string nick, int receive_buffer,
                                      Clock::time_point deadline) {
    std::optional<Conn> c = Connect(o, std::move(nick), receive_buffer, deadline);
    if (c && !Register(*c, deadline)) c.reset();
    return c;
}

// True when the server grants c the benchmark's operator.
bool Oper(Conn& c, Clock::time_point deadline) {
    c.out += "OPER bench benchpw\r\n";
    bool oper = false;
    const auto until_granted = [&](std::string_view command, std::string_view) {
        oper = command == "381";
        return oper || command == "464" || command == "491";
    };
    return Pump(c, deadline, until_granted) == Outcome::kDone && oper;
}

constexpr unsigned kEstablished = 1;  // in the st column of /proc/net/tcp

// A socket of /proc/net/tcp.
struct TcpEntry {
    uint16_t local_port = 0;
    uint16_t remote_port = 0;
    unsigned state = 0;
    uint64_t tx_queue = 0;  // the bytes written that the peer has not acknowledged
};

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

// The server's sockets, in any state, whose peer is the client of port client_port.
std::vector<TcpEntry> ServerSide(const std::vector<TcpEntry>& tcp, uint16_t server_port,
                                 uint16_t client_port) {
    std::vector<TcpEntry> found;
    for (const TcpEntry& e : tcp)
        if (e.local_port == server_port && e.remote_port == client_port) found.push_back(e);
    return found;
}

std::vector<std::string> JoinLines(uint32_t user, uint32_t first, uint32_t last, uint32_t max_bytes,
                                   std::vector<uint32_t>& counts) {
    std::vector<std::string> lines;
    std::string line;
    uint32_t count = 0;
    for (uint32_t i = first; i < last; ++i) {
        const std::string name = "#c" + std::to_string(user) + "x" + std::to_string(i);
        if (count > 0 && line.size() + 1 + name.size() + 2 > max_bytes) {
            lines.push_back(std::exchange(line, {}) + "\r\n");
            counts.push_back(count);
            count = 0;
        }
        line += count == 0 ? "JOIN " : ",";
        line += name;
        ++count;
    }
    if (count > 0) {
        lines.push_back(line + "\r\n");
        counts.push_back(count);
    }
    return lines;
}

// Creates the channels and keeps their creators, who must stay for the channels to stay.
std::vector<Conn> Setup(const Options& o) {
    const Memory idle = ReadMemory(o.server_pid);
    const auto start = Clock::now();
    std::vector<Conn> users;
    uint64_t joined = 0;
    uint64_t join_lines = 0;
    for (uint32_t u = 0; u < kSetupUsers; ++u) {
        std::vector<uint32_t> counts;
        const std::vector<std::string> lines =
            JoinLines(u, static_cast<uint32_t>(uint64_t{o.channels} * u / kSetupUsers),
                      static_cast<uint32_t>(uint64_t{o.channels} * (u + 1) / kSetupUsers),
                      o.join_bytes, counts);
        // The lines go in batches of some kBatchChannels channels, each closed by a PING whose
        // answer says that the server is done with it.
        std::vector<size_t> batch_ends;
        uint32_t in_batch = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            in_batch += counts[i];
            if (in_batch >= kBatchChannels || i + 1 == lines.size()) {
                batch_ends.push_back(i + 1);
                in_batch = 0;
            }
        }
        if (2 + lines.size() + batch_ends.size() > kCommandBudget) {
            std::fprintf(stderr,
                         "sendq: %zu JOIN lines per user pass the server's command flood limit; "
                         "raise --join-bytes\n",
                         lines.size());
            std::exit(1);
        }
        std::optional<Conn> c =
            ConnectRegistered(o, "s" + std::to_string(u), 0, Clock::now() + o.Timeout());
        if (!c) {
            std::fprintf(stderr, "sendq: setup user %u did not register\n", u);
            std::exit(1);
        }
        const auto count_joins = [&](std::string_view command, std::string_view) {
            if (command == "JOIN") ++joined;
            return false;
        };
        size_t next = 0;
        for (size_t b = 0; b < batch_ends.size(); ++b) {
            for (; next < batch_ends[b]; ++next) c->out += lines[next];
            if (!Ping(*c, "setup" + std::to_string(b), Clock::now() + o.Timeout(), nullptr,
                      count_joins)) {
                std::fprintf(stderr, "sendq: setup user %u got no answer to batch %zu%s%s\n", u, b,
                             c->error.empty() ? "" : ": ", c->error.c_str());
                std::exit(1);
            }
        }
        join_lines += lines.size();
        users.push_back(std::move(*c));
    }
    const double seconds = SecondsSince(start);
    Result("setup")
        .Add("channels", o.channels)
        .Add("joined", static_cast<int64_t>(joined))
        .Add("join_lines", static_cast<int64_t>(join_lines))
        .AddSeconds("seconds", seconds)
        .Add("rss_idle_kb", idle.rss_kb)
        .Add("rss_kb", ReadMemory(o.server_pid).rss_kb)
        .Print();
    return users;
}

// An operator who receives the server's notices of clients that quit, so that a connection the
// server ends can be told apart from one it drops, and by what reason.
std::optional<Conn> Watcher(const Options& o) {
    const auto deadline = Clock::now() + o.Timeout();
    std::optional<Conn> c = ConnectRegistered(o, "watch", 0, deadline);
    if (!c) return c;
    c->out += "OPER bench benchpw\r\nMODE watch -s+c\r\n";
    bool granted = false;
    const auto until_mode = [&](std::string_view command, std::string_view rest) {
        if (command == "381") granted = true;
        return command == "464" || command == "491" ||
               (command == "MODE" && rest.find("+c") != std::string_view::npos);
    };
    if (Pump(*c, deadline, until_mode) != Outcome::kDone || !granted) c.reset();
    return c;
}

// Serves the channels' creators, who must stay for the channels to stay, and the watcher on a
// thread of its own: answers the server's PINGs, drops what else it sends them and keeps the
// reasons of the watcher's quit notices.
class Keeper {
  public:
    Keeper(std::vector<Conn> users, std::optional<Conn> watcher)
        : users_(std::move(users)),
          watcher_(std::move(watcher)),
          thread_([this](std::stop_token stop) { Run(stop); }) {}

    bool Watching() const { return watcher_.has_value(); }
    int Lost() const { return lost_.load(); }

    // The reason of nick's quit, once the watcher's notice of it has come.
    std::optional<std::string> QuitReason(const std::string& nick, Clock::time_point deadline) {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (auto found = reasons_.find(nick); found != reasons_.end()) return found->second;
            }
            if (!Watching() || Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
    }

  private:
    void Run(const std::stop_token& stop) {
        const auto ignore = [](std::string_view, std::string_view) { return false; };
        const auto keep_reason = [this](std::string_view command, std::string_view rest) {
            if (command == "NOTICE") KeepReason(rest);
            return false;
        };
        while (!stop.stop_requested()) {
            std::vector<Conn*> conns;
            std::vector<pollfd> fds;
            for (Conn& c : users_) conns.push_back(&c);
            if (watcher_) conns.push_back(&*watcher_);
            std::erase_if(conns, [](const Conn* c) { return c->closed; });
            for (const Conn* c : conns)
                fds.push_back(
                    {c->fd.get(), static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
            if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
            for (size_t i = 0; i < conns.size(); ++i) {
                Conn& c = *conns[i];
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadSome(c, SIZE_MAX);
                TakeLines(c, watcher_ && &c == &*watcher_ ? LineFn(keep_reason) : LineFn(ignore));
                if (!c.closed && !Flush(c)) c.closed = true;
            }
            lost_.store(static_cast<int>(std::count_if(users_.begin(), users_.end(),
                                                       [](const Conn& c) { return c.closed; })));
        }
    }

    // From "*** NOTICE -- nick (ident@host) has Quit IRC [reason]".
    void KeepReason(std::string_view rest) {
        constexpr std::string_view kLead = "-- ";
        constexpr std::string_view kQuit = " has Quit IRC [";
        const size_t lead = rest.find(kLead);
        const size_t quit = rest.find(kQuit);
        if (lead == std::string_view::npos || quit == std::string_view::npos) return;
        const std::string_view who = rest.substr(lead + kLead.size());
        const std::string nick(who.substr(0, who.find(' ')));
        std::string_view reason = rest.substr(quit + kQuit.size());
        if (reason.ends_with(']')) reason.remove_suffix(1);
        std::lock_guard lock(mutex_);
        reasons_.emplace(nick, reason);
    }

    std::vector<Conn> users_;
    std::optional<Conn> watcher_;
    std::atomic<int> lost_{0};
    std::mutex mutex_;
    std::map<std::string, std::string> reasons_;
    std::jthread thread_;
};

// Says how the server ended c, when it did.
void NoteEnd(Keeper& keeper, const Conn& c) {
    if (!c.closed && c.error.empty()) return;
    std::string text = "the server ended it";
    if (!c.error.empty()) text += ": " + c.error;
    if (auto reason = keeper.QuitReason(c.nick, Clock::now() + 2s)) text += " [" + *reason + "]";
    Note(text);
}

struct ListTally {
    int64_t starts = 0;   // 321
    int64_t entries = 0;  // 322
    int64_t ends = 0;     // 323
};

// A client that sends `lists` LISTs in one write and reads every reply, at its pace if it has
// one, then checks that it is still served.
void ListReader(const Options& o, Keeper& keeper, std::string_view scenario, std::string nick,
                uint32_t lists, const Pace* pace, int receive_buffer) {
    std::optional<Conn> c =
        ConnectRegistered(o, std::move(nick), receive_buffer, Clock::now() + o.Timeout());
    if (!c) {
        Result(scenario).Add("registered", 0).Print();
        return;
    }
    const uint64_t before = c->received;
    const auto start = Clock::now();
    for (uint32_t i = 0; i < lists; ++i) c->out += "LIST\r\n";
    ListTally t;
    const auto tally = [&](std::string_view command, std::string_view) {
        if (command == "321") ++t.starts;
        if (command == "322") ++t.entries;
        if (command == "323") ++t.ends;
        return t.ends == lists;
    };
    Pump(*c, start + o.Timeout(), tally, pace);
    const double seconds = SecondsSince(start);
    const uint64_t bytes = c->received - before;
    const bool connected = Ping(*c, "alive", Clock::now() + 10s, pace);
    Result(scenario)
        .Add("lists", lists)
        .Add("starts_321", t.starts)
        .Add("entries_322", t.entries)
        .Add("expected_322", int64_t{o.channels} * lists)
        .Add("ends_323", t.ends)
        .Add("connected", connected ? 1 : 0)
        .Add("bytes", static_cast<int64_t>(bytes))
        .AddSeconds("seconds", seconds)
        .Add("rss_kb", ReadMemory(o.server_pid).rss_kb)
        .Print();
    NoteEnd(keeper, *c);
}

void NeverReaders(const Options& o, Keeper& keeper) {
    std::vector<Conn> readers;
    for (uint32_t i = 0; i < o.never_readers; ++i) {
        std::optional<Conn> c =
            ConnectRegistered(o, "n" + std::to_string(i), 4096, Clock::now() + o.Timeout());
        if (!c) {
            Result("never_readers").Add("registered", i).Print();
            return;
        }
        readers.push_back(std::move(*c));
    }
    const Memory before = ReadMemory(o.server_pid);
    const bool peak_reset = ResetPeak(o.server_pid);
    std::string lists;
    for (uint32_t i = 0; i < o.lists; ++i) lists += "LIST\r\n";
    for (uint32_t i = 0; i < o.held_bytes / 3; ++i) lists += "ab\n";
    const auto start = Clock::now();
    int64_t unsent = 0;
    for (Conn& c : readers) {
        c.out = lists;
        // What does not fit the socket's buffer at once is counted, and never sent.
        if (!Flush(c) || !c.out.empty()) ++unsent;
    }

    // The fresh client waits on a thread of its own, so that the memory is read on time.
    bool welcomed = false;
    double welcome_s = 0;
    bool answered = false;
    double busy_s = 0;
    std::promise<void> registration;
    std::jthread fresh([&] {
        std::this_thread::sleep_until(start + 500ms);
        const auto begin = Clock::now();
        std::optional<Conn> c = Connect(o, "fresh", 0, begin + 10s);
        welcomed = c && Register(*c, begin + 10s);
        welcome_s = SecondsSince(begin);
        registration.set_value();
        // How long the server stays busy: it answers this PING once it serves others again.
        answered = c && Ping(*c, "back", start + 2 * o.Timeout());
        busy_s = SecondsSince(start);
    });

    std::this_thread::sleep_until(start + FromSeconds(o.settle_s));
    const Memory settled = ReadMemory(o.server_pid);
    const std::vector<TcpEntry> tcp = ReadTcp();
    uint64_t kernel_max = 0;
    for (const Conn& c : readers)
        for (const TcpEntry& e : ServerSide(tcp, o.port, c.port))
            kernel_max = std::max(kernel_max, e.tx_queue);
    registration.get_future().wait();
    readers.clear();
    fresh.join();
    std::this_thread::sleep_for(1s);
    const Memory closed = ReadMemory(o.server_pid);
    // Those the server ended before they closed show its reason; the others, that of the close.
    std::map<std::string, int> reasons;
    for (uint32_t i = 0; i < o.never_readers; ++i) {
        const auto reason = keeper.QuitReason("n" + std::to_string(i), Clock::now() + 1s);
        ++reasons[reason.value_or("no quit notice")];
    }
    const int64_t n = std::max<int64_t>(1, o.never_readers);
    Result("never_readers")
        .Add("clients", o.never_readers)
        .Add("lists_each", o.lists)
        .Add("held_bytes", o.held_bytes)
        .Add("unsent", unsent)
        .Add("rss_before_kb", before.rss_kb)
        .Add("rss_settled_kb", settled.rss_kb)
        .AddSeconds("settle_s", o.settle_s)
        .Add("growth_per_client_kb", (settled.rss_kb - before.rss_kb) / n)
        .Add("kernel_max_kb", static_cast<int64_t>(kernel_max / 1024))
        .Add("peak_kb", peak_reset ? closed.peak_kb : -1)
        .Add("peak_growth_per_client_kb", peak_reset ? (closed.peak_kb - before.rss_kb) / n : -1)
        .Add("fresh_welcomed", welcomed ? 1 : 0)
        .AddSeconds("fresh_376_s", welcome_s)
        .Add("fresh_answered", answered ? 1 : 0)
        .AddSeconds("busy_s", busy_s)
        .Add("rss_closed_kb", closed.rss_kb)
        .Print();
    for (const auto& [reason, count] : reasons)
        Note(std::to_string(count) + " of the never-readers quit [" + reason + "]");
    if (!welcomed) Note("the fresh client got no 376 within 10 s");
    if (!answered) Note("the server did not answer the fresh client's PING within 2 x --timeout");
}

void Rehashes(const Options& o, Keeper& keeper) {
    const auto deadline = Clock::now() + o.Timeout();
    std::optional<Conn> c = ConnectRegistered(o, "oper", 0, deadline);
    if (!c || !Oper(*c, deadline)) {
        Result("rehash").Add("oper", 0).Print();
        return;
    }
    const Memory before = ReadMemory(o.server_pid);
    const auto start = Clock::now();
    const auto end = start + 2 * o.Timeout();
    const uint32_t batch = std::max<uint32_t>(1, o.rehash_batch);
    int64_t replies = 0;
    uint32_t sent = 0;
    const auto count = [&](std::string_view command, std::string_view) {
        if (command == "382") ++replies;
        return false;
    };
    bool connected = true;
    // Each batch ends with a PING whose answer is awaited while the replies are read, so that
    // neither side's queue grows with the count.
    while (sent < o.rehashes && connected) {
        const uint32_t n = std::min(batch, o.rehashes - sent);
        for (uint32_t i = 0; i < n; ++i) c->out += "REHASH\r\n";
        sent += n;
        connected = Ping(*c, "rehash" + std::to_string(sent), end, nullptr, count);
    }
    const double seconds = SecondsSince(start);
    const Memory after = ReadMemory(o.server_pid);
    Result("rehash")
        .Add("rehashes", sent)
        .Add("replies_382", replies)
        .Add("connected", connected ? 1 : 0)
        .AddSeconds("seconds", seconds)
        .Add("rss_before_kb", before.rss_kb)
        .Add("rss_after_kb", after.rss_kb)
        .Add("growth_kb", after.rss_kb - before.rss_kb)
        .Print();
    NoteEnd(keeper, *c);
}

// A reader of a LIST, slow and with a small window, whom an operator kills while the reply is
// still coming: what the server sends it after the KILL and how the stream ends.
void KilledReader(const Options& o, Keeper& keeper) {
    const auto deadline = Clock::now() + o.Timeout();
    std::optional<Conn> op = ConnectRegistered(o, "killer", 0, deadline);
    if (!op || !Oper(*op, deadline)) {
        Result("killed_reader").Add("oper", 0).Print();
        return;
    }
    std::optional<Conn> c = ConnectRegistered(o, "killed", 4096, deadline);
    if (!c) {
        Result("killed_reader").Add("registered", 0).Print();
        return;
    }
    const uint64_t before = c->received;
    c->out += "LIST\r\n";
    int64_t entries = 0;
    bool got_kill = false;
    bool error_last = false;
    const std::string kill_target = c->nick + " :";
    const auto tally = [&](std::string_view command, std::string_view rest) {
        if (command == "322") ++entries;
        if (command == "KILL" && rest.starts_with(kill_target)) got_kill = true;
        error_last = command == "ERROR" && c->crlf;
        return false;
    };
    const Pace pace{kKillChunk, FromSeconds(static_cast<double>(kKillChunk) / o.kill_rate)};
    Outcome outcome = Pump(*c, Clock::now() + FromSeconds(o.kill_after_s), tally, &pace);
    const bool ended_first = outcome == Outcome::kClosed;
    const auto kill = Clock::now();
    if (!ended_first) {
        op->out += "KILL " + c->nick + " :bye\r\n";
        // One short line always fits the socket's buffer.
        Flush(*op);
        outcome = Pump(*c, kill + 2 * o.Timeout(), tally, &pace);
    }
    const double seconds = SecondsSince(kill);
    const bool closed = outcome == Outcome::kClosed;
    Result("killed_reader")
        .Add("bytes", static_cast<int64_t>(c->received - before))
        .AddSeconds("seconds", ended_first ? 0 : seconds)
        .Add("entries_322", entries)
        .Add("got_kill", got_kill ? 1 : 0)
        .Add("error_last", closed && error_last && c->in.empty() ? 1 : 0)
        .Add("cut_line", closed && !c->in.empty() ? 1 : 0)
        .Print();
    if (ended_first) Note("the server ended it before the KILL");
    if (!closed) Note("the server did not close it within 2 x --timeout");
    NoteEnd(keeper, *c);
}

// An operator, spared the flood limit, who asks for far more than a send queue holds and never
// reads: what the server's side of the connection still holds once the server has dropped it.
void Dropped(const Options& o, Keeper& keeper) {
    const auto deadline = Clock::now() + o.Timeout();
    std::optional<Conn> c = ConnectRegistered(o, "dropped", 4096, deadline);
    if (!c || !Oper(*c, deadline)) {
        Result("dropped").Add("oper", 0).Print();
        return;
    }
    for (uint32_t i = 0; i < kLicenses; ++i) c->out += "LICENSE\r\n";
    // A few thousand bytes always fit the socket's buffer.
    Flush(*c);
    // Its end shows in the quit notice or in the server's socket leaving ESTABLISHED, whichever
    // comes first.
    const auto established = [&] {
        const std::vector<TcpEntry> sockets = ServerSide(ReadTcp(), o.port, c->port);
        return std::ranges::any_of(sockets,
                                   [](const TcpEntry& e) { return e.state == kEstablished; });
    };
    const auto until = Clock::now() + o.Timeout();
    bool ended = false;
    while (!ended && Clock::now() < until) {
        ended = keeper.QuitReason(c->nick, Clock::now()).has_value() || !established();
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    if (!ended) {
        Result("dropped").Add("ended", 0).Print();
        Note("the server did not end it within --timeout");
        return;
    }
    std::this_thread::sleep_for(1s);
    const std::vector<TcpEntry> left = ServerSide(ReadTcp(), o.port, c->port);
    uint64_t kernel_bytes = 0;
    for (const TcpEntry& e : left) kernel_bytes = std::max(kernel_bytes, e.tx_queue);
    const auto reason = keeper.QuitReason(c->nick, Clock::now() + 2s);
    Result("dropped")
        .Add("kernel_bytes", static_cast<int64_t>(kernel_bytes))
        .Add("sockets_left", static_cast<int64_t>(left.size()))
        .AddText("quit_reason", reason.value_or("no quit notice"))
        .Print();
}

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: sendq --port P [--server-pid PID] [--only 1,2,...] [--channels N]\n"
                 "             [--join-bytes B] [--never-readers N] [--lists N] [--held-bytes N]\n"
                 "             [--rehashes N] [--rehash-batch N] [--settle S]\n"
                 "             [--slow-rate BYTES_PER_S] [--slow-chunk BYTES]\n"
                 "             [--kill-rate BYTES_PER_S] [--kill-after S] [--timeout S]\n"
                 "scenarios: 1 setup, 2 fast reader, 3 slow reader, 4 never-readers,\n"
                 "           5 reader of many LISTs, 6 REHASH, 7 killed reader, 8 dropped\n"
                 "           operator; 2 to 5 and 7 run the setup too\n");
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (i + 1 >= argc) Usage();
        const std::string_view value = argv[++i];
        bool ok = true;
        if (flag == "--port") {
            ok = ParseNumber(value, o.port) && o.port != 0;
        } else if (flag == "--server-pid") {
            ok = ParseNumber(value, o.server_pid);
        } else if (flag == "--channels") {
            ok = ParseNumber(value, o.channels);
        } else if (flag == "--join-bytes") {
            ok = ParseNumber(value, o.join_bytes) && o.join_bytes >= 64 && o.join_bytes <= 8000;
        } else if (flag == "--never-readers") {
            ok = ParseNumber(value, o.never_readers);
        } else if (flag == "--lists") {
            ok = ParseNumber(value, o.lists) && o.lists >= 1;
        } else if (flag == "--held-bytes") {
            ok = ParseNumber(value, o.held_bytes);
        } else if (flag == "--rehashes") {
            ok = ParseNumber(value, o.rehashes);
        } else if (flag == "--rehash-batch") {
            ok = ParseNumber(value, o.rehash_batch) && o.rehash_batch >= 1;
        } else if (flag == "--settle") {
            ok = ParseNumber(value, o.settle_s) && o.settle_s >= 0.5;
        } else if (flag == "--slow-rate") {
            ok = ParseNumber(value, o.slow_rate) && o.slow_rate >= 1024;
        } else if (flag == "--slow-chunk") {
            ok = ParseNumber(value, o.slow_chunk) && o.slow_chunk >= 512;
        } else if (flag == "--kill-rate") {
            ok = ParseNumber(value, o.kill_rate) && o.kill_rate >= 1024;
        } else if (flag == "--kill-after") {
            ok = ParseNumber(value, o.kill_after_s) && o.kill_after_s > 0 && o.kill_after_s <= 3600;
        } else if (flag == "--timeout") {
            ok = ParseNumber(value, o.timeout_s) && o.timeout_s > 0 && o.timeout_s <= 3600;
        } else if (flag == "--only") {
            for (std::string_view rest = value; ok && !rest.empty();) {
                const size_t comma = rest.find(',');
                int scenario = 0;
                ok = ParseNumber(rest.substr(0, comma), scenario) && scenario >= 1 && scenario <= 8;
                o.only.insert(scenario);
                rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
            }
        } else {
            ok = false;
        }
        if (!ok) Usage();
    }
    if (o.port == 0) Usage();
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const Options o = ParseOptions(argc, argv);
    const bool channels =
        o.Runs(1) || o.Runs(2) || o.Runs(3) || o.Runs(4) || o.Runs(5) || o.Runs(7);
    std::optional<Conn> watcher = Watcher(o);
    if (!watcher) Note("no operator watches the quits: the reasons are not known");
    Keeper keeper(channels ? Setup(o) : std::vector<Conn>{}, std::move(watcher));
    if (o.Runs(2)) ListReader(o, keeper, "fast_reader", "fast", 1, nullptr, 0);
    if (o.Runs(3)) {
        const Pace pace{o.slow_chunk, FromSeconds(static_cast<double>(o.slow_chunk) / o.slow_rate)};
        ListReader(o, keeper, "slow_reader", "slow", 1, &pace, 64 << 10);
    }
    if (o.Runs(4)) NeverReaders(o, keeper);
    if (o.Runs(5)) ListReader(o, keeper, "many_lists", "many", o.lists, nullptr, 0);
    if (o.Runs(6)) Rehashes(o, keeper);
    if (o.Runs(7)) KilledReader(o, keeper);
    if (o.Runs(8)) Dropped(o, keeper);
    if (keeper.Lost() != 0)
        Note(std::to_string(keeper.Lost()) + " of the channels' creators were disconnected");
    return 0;
}
