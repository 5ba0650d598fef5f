#include "proc.h"
#include "report.h"
#include "scenarios.h"

namespace sendq {
namespace {

struct ListTally {
    int64_t starts = 0;   // 321
    int64_t entries = 0;  // 322
    int64_t ends = 0;     // 323
};

}  // namespace

void ListReader(const Options& o, Keeper& keeper, std::string_view scenario, std::string nick,
                uint32_t lists, const Pace* pace, int receive_buffer) {
    std::optional<Conn> c =
        ConnectRegistered(o.port, std::move(nick), receive_buffer, Clock::now() + o.Timeout());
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

}  // namespace sendq
