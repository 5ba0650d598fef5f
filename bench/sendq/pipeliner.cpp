#include "../load_common.h"
#include "proc.h"
#include "report.h"
#include "scenarios.h"

namespace sendq {
namespace {

// With its NICK, USER and the closing PING, a fresh user stays below the 161 commands a minute
// that end a non-operator for flooding.
constexpr int64_t kLicenses = 150;
// The paced reader's piece: small, so that its reading stays close to the rate.
constexpr size_t kPacedChunk = 4096;
// A LICENSE reply ends with the numeric that ends the MOTD; its text tells them apart.
constexpr std::string_view kLicenseEnd = ":End of /LICENSE Command";

void Pipeline(const Options& o, Keeper& keeper, std::string_view scenario, std::string nick,
              const Pace* pace, Clock::duration wait) {
    std::optional<Conn> c =
        ConnectRegistered(o.port, std::move(nick), 0, Clock::now() + o.Timeout());
    if (!c) {
        Result(scenario).Add("registered", 0).Print();
        return;
    }
    const Memory before = ReadMemory(o.server_pid);
    const bool peak_reset = bench::ResetPeak(o.server_pid);
    const uint64_t received = c->received;
    const auto start = Clock::now();
    for (int64_t i = 0; i < kLicenses; ++i) c->out += "LICENSE\r\n";
    int64_t replies = 0;
    const auto count = [&](std::string_view command, std::string_view rest) {
        if (command == "376" && rest.ends_with(kLicenseEnd)) ++replies;
        return replies == kLicenses;
    };
    const Outcome outcome = Pump(*c, start + wait, count, pace);
    const double seconds = SecondsSince(start);
    const uint64_t bytes = c->received - received;
    const bool connected = !c->closed && Ping(*c, "alive", Clock::now() + 10s, pace);
    const Memory after = ReadMemory(o.server_pid);
    Result result(scenario);
    if (pace) result.Add("rate", o.pipeline_rate);
    result.Add("licenses", kLicenses)
        .Add("replies", replies)
        .Add("connected", connected ? 1 : 0)
        .Add("bytes", static_cast<int64_t>(bytes))
        .AddSeconds("seconds", seconds)
        .Add("rss_before_kb", before.rss_kb)
        .Add("peak_growth_kb", peak_reset ? after.peak_kb - before.rss_kb : -1)
        .Add("growth_kb", after.rss_kb - before.rss_kb)
        .Print();
    if (outcome == Outcome::kTimeout)
        Note("not every reply came within " + std::to_string(wait / 1s) + " s");
    if (!connected && !c->closed) Note("the server did not answer its PING within 10 s");
    NoteEnd(keeper, *c);
}

}  // namespace

void Pipeliner(const Options& o, Keeper& keeper) {
    Pipeline(o, keeper, "pipeliner_fast", "pipefast", nullptr, o.Timeout());
    const Pace pace = PaceOf(kPacedChunk, o.pipeline_rate);
    Pipeline(o, keeper, "pipeliner_paced", "pipepaced", &pace, 2 * o.Timeout());
}

}  // namespace sendq
