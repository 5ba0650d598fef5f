#include "report.h"
#include "scenarios.h"

namespace sendq {
namespace {

// The killed reader's piece: small, so that its reading stays close to the rate.
constexpr size_t kKillChunk = 512;

}  // namespace

void KilledReader(const Options& o, Keeper& keeper) {
    const auto deadline = Clock::now() + o.Timeout();
    std::optional<Conn> op = ConnectRegistered(o.port, "killer", 0, deadline);
    if (!op || !Oper(*op, deadline)) {
        Result("killed_reader").Add("oper", 0).Print();
        return;
    }
    std::optional<Conn> c = ConnectRegistered(o.port, "killed", 4096, deadline);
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
    const Pace pace = PaceOf(kKillChunk, o.kill_rate);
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

}  // namespace sendq
