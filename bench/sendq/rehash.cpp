#include <algorithm>

#include "proc.h"
#include "report.h"
#include "scenarios.h"

namespace sendq {

void Rehashes(const Options& o, Keeper& keeper) {
    const auto deadline = Clock::now() + o.Timeout();
    std::optional<Conn> c = ConnectRegistered(o.port, "oper", 0, deadline);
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

}  // namespace sendq
