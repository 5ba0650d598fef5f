// fanout: the load program of the benchmark.
//
// Drives one IRC server through the phases that README.md lists and prints one RESULT line of
// figures. The server's CPU time and memory come from /proc of --server-pid. With --floor the
// program plays a bare server itself: it accepts the same clients and sends them the same lines
// as a server would relay, one sendmsg per member per burst and one send per member per single
// message, so its figures are the kernel's share of the work.
//
// Each worker thread owns a share of the connections and its own epoll set; the main thread
// steps the phases, watches progress and reads the figures.
#include <algorithm>
#include <cstdio>

#include "options.h"
#include "run.h"
#include "shared.h"
#include "worker.h"

using namespace fanout;

int main(int argc, char** argv) {
    Shared shared;
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        Usage();
        return 2;
    }
    shared.options = *options;
    shared.connect_window = ConnectWindow();

    const uint32_t needed =
        std::max(options->clients, options->stop_users) * (options->floor ? 2 : 1);
    if (!RaiseFileLimit(needed + 64)) {
        std::fprintf(stderr, "fanout: the open-file limit is below %u\n", needed + 64);
        return 1;
    }
    if (!options->floor && !Resolve(shared)) {
        std::fprintf(stderr, "fanout: cannot resolve %s\n", options->host.c_str());
        return 1;
    }
    Run run(shared);
    return run.Go();
}
