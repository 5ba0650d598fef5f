// The server under load as /proc shows it: its CPU time, its memory and whether it is gone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "../load_common.h"

namespace fanout {

struct ServerProcess {
    pid_t pid = 0;

    // utime + stime, in seconds.
    std::optional<double> Cpu() const;

    std::optional<int64_t> Status(std::string_view name) const {
        return bench::StatusKb(pid, name);
    }
    int64_t Rss() const { return Status("VmRSS").value_or(-1); }
    bool ResetPeak() const { return bench::ResetPeak(pid); }

    bool Gone() const;
};

}  // namespace fanout
