#include <future>
#include <map>
#include <thread>

#include "../load_common.h"
#include "proc.h"
#include "report.h"
#include "scenarios.h"

namespace sendq {

void NeverReaders(const Options& o, Keeper& keeper) {
    std::vector<Conn> readers;
    for (uint32_t i = 0; i < o.never_readers; ++i) {
        std::optional<Conn> c =
            ConnectRegistered(o.port, "n" + std::to_string(i), 4096, Clock::now() + o.Timeout());
        if (!c) {
            Result("never_readers").Add("registered", i).Print();
            return;
        }
        readers.push_back(std::move(*c));
    }
    const Memory before = ReadMemory(o.server_pid);
    const bool peak_reset = bench::ResetPeak(o.server_pid);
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
        std::optional<Conn> c = Connect(o.port, "fresh", 0, begin + 10s);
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

}  // namespace sendq
