#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proc.h"
#include "report.h"
#include "scenarios.h"

namespace sendq {
namespace {

// Replies to a JOIN that creates a channel run to some 200 bytes; batches of this many channels
// stay well below a 1 MiB send queue even when the reader falls behind.
constexpr uint32_t kBatchChannels = 2000;
// A non-operator who sends more than 160 commands in a minute is ended for flooding.
constexpr uint32_t kCommandBudget = 150;
constexpr uint32_t kSetupUsers = 4;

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

// The ends of batches of some kBatchChannels channels each.
std::vector<size_t> BatchEnds(const std::vector<uint32_t>& counts) {
    std::vector<size_t> batch_ends;
    uint32_t in_batch = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        in_batch += counts[i];
        if (in_batch >= kBatchChannels || i + 1 == counts.size()) {
            batch_ends.push_back(i + 1);
            in_batch = 0;
        }
    }
    return batch_ends;
}

void CheckBudget(size_t commands, size_t join_lines) {
    if (commands <= kCommandBudget) return;
    std::fprintf(stderr,
                 "sendq: %zu JOIN lines per user pass the server's command flood limit; "
                 "raise --join-bytes\n",
                 join_lines);
    std::exit(1);
}

// Each batch is closed by a PING whose answer says that the server is done with it, so that the
// replies never pile up in the send queue; a batch without an answer ends the program.
void JoinInBatches(const Options& o, uint32_t user, Conn& c, const std::vector<std::string>& lines,
                   const std::vector<size_t>& batch_ends, const LineFn& count_joins) {
    size_t next = 0;
    for (size_t b = 0; b < batch_ends.size(); ++b) {
        for (; next < batch_ends[b]; ++next) c.out += lines[next];
        if (!Ping(c, "setup" + std::to_string(b), Clock::now() + o.Timeout(), nullptr,
                  count_joins)) {
            std::fprintf(stderr, "sendq: setup user %u got no answer to batch %zu%s%s\n", user, b,
                         c.error.empty() ? "" : ": ", c.error.c_str());
            std::exit(1);
        }
    }
}

// A creator that pipelines: its JOIN lines, the next to write and whether its closing PING has
// gone out and been answered.
struct Pipelined {
    Conn c;
    std::vector<std::string> lines;
    size_t next = 0;
    bool pinged = false;
    bool answered = false;
};

constexpr std::string_view kPingToken = "setup";

// Writes what the socket takes now of p's lines, and its PING after the last, then reads whatever
// has arrived, as a client that pipelines its JOINs does between two writes.
void Turn(Pipelined& p, const LineFn& count_joins, Clock::time_point deadline) {
    Conn& c = p.c;
    bool broken = false;
    for (;;) {
        if (c.out.empty()) {
            if (p.next < p.lines.size()) {
                c.out += p.lines[p.next++];
            } else if (!p.pinged) {
                c.out += "PING :" + std::string(kPingToken) + "\r\n";
                p.pinged = true;
            } else {
                break;
            }
        }
        if (!Flush(c)) {
            broken = true;
            break;
        }
        if (!c.out.empty()) break;
    }
    // What has arrived still counts, and may hold the server's ERROR line.
    while (!c.closed && ReadSome(c, SIZE_MAX) > 0 && Clock::now() < deadline) {
    }
    const std::string tail = ":" + std::string(kPingToken);
    p.answered = TakeLines(c, [&](std::string_view command, std::string_view rest) {
        count_joins(command, rest);
        return command == "PONG" && rest.ends_with(tail);
    });
    if (broken) c.closed = true;
}

// The creators pipeline at once, one turn each in a round, until each has had its PING answered
// or been ended; between rounds, waits for any of their sockets to take more or to bring
// something. A creator without an answer within --timeout ends the program.
void JoinAtOnce(const Options& o, std::vector<Pipelined>& creators, const LineFn& count_joins) {
    const auto deadline = Clock::now() + o.Timeout();
    for (;;) {
        std::vector<pollfd> fds;
        for (Pipelined& p : creators) {
            if (p.answered || p.c.closed) continue;
            Turn(p, count_joins, deadline);
            if (p.answered || p.c.closed) continue;
            fds.push_back(
                {p.c.fd.get(), static_cast<short>(POLLIN | (p.c.out.empty() ? 0 : POLLOUT)), 0});
        }
        if (fds.empty()) return;
        if (Clock::now() >= deadline) {
            std::fprintf(stderr, "sendq: %zu setup users got no answer to their JOINs\n",
                         fds.size());
            std::exit(1);
        }
        ::poll(fds.data(), fds.size(), MillisUntil(deadline));
    }
}

}  // namespace

SetupOutcome Setup(const Options& o, Keeper& keeper) {
    const Memory idle = ReadMemory(o.server_pid);
    const auto start = Clock::now();
    SetupOutcome outcome;
    std::vector<Conn> ended;
    uint64_t joined = 0;
    uint64_t join_lines = 0;
    const auto count_joins = [&](std::string_view command, std::string_view) {
        if (command == "JOIN") ++joined;
        return false;
    };
    std::vector<Pipelined> pipelined;
    for (uint32_t u = 0; u < kSetupUsers; ++u) {
        std::vector<uint32_t> counts;
        std::vector<std::string> lines =
            JoinLines(u, static_cast<uint32_t>(uint64_t{o.channels} * u / kSetupUsers),
                      static_cast<uint32_t>(uint64_t{o.channels} * (u + 1) / kSetupUsers),
                      o.join_bytes, counts);
        const std::vector<size_t> batch_ends = BatchEnds(counts);
        // NICK, USER, the JOIN lines and the PINGs.
        CheckBudget(2 + lines.size() + (o.pipelined_joins ? 1 : batch_ends.size()), lines.size());
        std::optional<Conn> c =
            ConnectRegistered(o.port, "s" + std::to_string(u), 0, Clock::now() + o.Timeout());
        if (!c) {
            std::fprintf(stderr, "sendq: setup user %u did not register\n", u);
            std::exit(1);
        }
        join_lines += lines.size();
        if (o.pipelined_joins) {
            pipelined.push_back({std::move(*c), std::move(lines)});
            continue;
        }
        JoinInBatches(o, u, *c, lines, batch_ends, count_joins);
        outcome.creators.push_back(std::move(*c));
    }
    JoinAtOnce(o, pipelined, count_joins);
    for (Pipelined& p : pipelined)
        (p.answered ? outcome.creators : ended).push_back(std::move(p.c));
    const double seconds = SecondsSince(start);
    Result result("setup");
    result.Add("channels", o.channels)
        .Add("joined", static_cast<int64_t>(joined))
        .Add("join_lines", static_cast<int64_t>(join_lines))
        .AddSeconds("seconds", seconds)
        .Add("rss_idle_kb", idle.rss_kb)
        .Add("rss_kb", ReadMemory(o.server_pid).rss_kb);
    if (o.pipelined_joins)
        result.Add("pipelined", 1).Add("ended", static_cast<int64_t>(ended.size()));
    result.Print();
    for (const Conn& c : ended) Note("the server ended " + c.nick + HowEnded(keeper, c));
    outcome.ended = static_cast<uint32_t>(ended.size());
    return outcome;
}

}  // namespace sendq
