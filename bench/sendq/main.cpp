// sendq: the load program of bench/sendq.sh.
//
// Measures what the server's send queues cost and whom they end, in scenarios that run in turn
// on one server: a large LIST read fast and read slowly, clients that ask for many LISTs and
// never read, a reader of many LISTs, many REHASHes from one operator, a slow reader that an
// operator kills, a never-reader whom an operator's messages push past the cap and users who
// pipeline many LICENSEs. The server's memory comes from /proc of --server-pid, what its sockets
// hold from /proc/net/tcp. Each scenario prints one RESULT line (the pipeliners one each); a line
// under it that starts with blanks explains a figure.
//
// Every connection is non-blocking and every wait has a deadline (--timeout, twice that for the
// longest), so a server that stalls or misbehaves cannot hold the program.
#include <signal.h>

#include <functional>

#include "keeper.h"
#include "options.h"
#include "report.h"
#include "scenarios.h"

using namespace sendq;

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const Options o = ParseOptions(argc, argv);
    const bool channels =
        o.Runs(1) || o.Runs(2) || o.Runs(3) || o.Runs(4) || o.Runs(5) || o.Runs(7);
    std::optional<Conn> watcher = Watcher(o);
    if (!watcher) Note("no operator watches the quits: the reasons are not known");
    Keeper keeper(std::move(watcher));
    SetupOutcome setup = channels ? Setup(o, keeper) : SetupOutcome{};
    const uint32_t ended = setup.ended;
    keeper.Keep(std::move(setup.creators));
    // Their figures would be of fewer channels than --channels.
    const auto on_channels = [&](std::string_view scenario, const std::function<void()>& run) {
        if (ended == 0) return run();
        Result(scenario).Add("skipped", 1).Print();
        Note("skipped: the server ended " + std::to_string(ended) + " of the channels' creators");
    };
    if (o.Runs(2)) {
        on_channels("fast_reader",
                    [&] { ListReader(o, keeper, "fast_reader", "fast", 1, nullptr, 0); });
    }
    if (o.Runs(3)) {
        const Pace pace = PaceOf(o.slow_chunk, o.slow_rate);
        on_channels("slow_reader",
                    [&] { ListReader(o, keeper, "slow_reader", "slow", 1, &pace, 64 << 10); });
    }
    if (o.Runs(4)) on_channels("never_readers", [&] { NeverReaders(o, keeper); });
    if (o.Runs(5)) {
        on_channels("many_lists",
                    [&] { ListReader(o, keeper, "many_lists", "many", o.lists, nullptr, 0); });
    }
    if (o.Runs(6)) Rehashes(o, keeper);
    if (o.Runs(7)) on_channels("killed_reader", [&] { KilledReader(o, keeper); });
    if (o.Runs(8)) Dropped(o, keeper);
    if (o.Runs(9)) Pipeliner(o, keeper);
    if (keeper.Lost() != 0)
        Note(std::to_string(keeper.Lost()) + " of the channels' creators were disconnected");
    return 0;
}
