// The command line of sendq.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>

#include "client.h"

namespace sendq {

struct Options {
    uint16_t port = 0;
    pid_t server_pid = 0;
    uint32_t channels = 100000;
    uint32_t join_bytes = 4000;
    bool pipelined_joins = false;  // the setup's JOIN lines back to back, not in batches
    uint32_t never_readers = 10;
    uint32_t lists = 150;
    uint32_t held_bytes = 0;
    uint32_t rehashes = 20000;
    uint32_t rehash_batch = 500;
    double settle_s = 3;
    uint32_t slow_rate = 1'000'000;  // bytes per second
    uint32_t slow_chunk = 64 << 10;
    uint32_t kill_rate = 50'000;       // bytes per second
    uint32_t pipeline_rate = 200'000;  // bytes per second
    double kill_after_s = 4;
    double timeout_s = 60;
    std::set<int> only;  // empty: every scenario

    bool Runs(int scenario) const { return only.empty() || only.contains(scenario); }
    Clock::duration Timeout() const { return FromSeconds(timeout_s); }
};

// Prints the usage and exits with 2 on a command line it cannot take.
Options ParseOptions(int argc, char** argv);

}  // namespace sendq
