#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "../load_common.h"

namespace sendq {
namespace {

constexpr int kScenarios = 9;

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: sendq --port P [--server-pid PID] [--only 1,2,...] [--channels N]\n"
                 "             [--join-bytes B] [--pipelined-joins] [--never-readers N]\n"
                 "             [--lists N] [--held-bytes N] [--rehashes N] [--rehash-batch N]\n"
                 "             [--settle S] [--slow-rate BYTES_PER_S] [--slow-chunk BYTES]\n"
                 "             [--kill-rate BYTES_PER_S] [--kill-after S]\n"
                 "             [--pipeline-rate BYTES_PER_S] [--timeout S]\n"
                 "scenarios: 1 setup, 2 fast reader, 3 slow reader, 4 never-readers,\n"
                 "           5 reader of many LISTs, 6 REHASH, 7 killed reader, 8 dropped\n"
                 "           never-reader, 9 pipeliner; 2 to 5 and 7 run the setup too\n");
    std::exit(2);
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
    using bench::ParseNumber;
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--pipelined-joins") {
            o.pipelined_joins = true;
            continue;
        }
        if (i + 1 >= argc) Usage();
        const std::string_view value = argv[++i];
        bool ok = true;
        if (flag == "--port") {
            ok = ParseNumber(value, o.port) && o.port != 0;
        } else if (flag == "--server-pid") {
            ok = ParseNumber(value, o.server_pid);
        } else if (flag == "--channels") {
            ok = ParseNumber(value, o.channels);
        } else if (flag == "--join-bytes") {
            ok = ParseNumber(value, o.join_bytes) && o.join_bytes >= 64 && o.join_bytes <= 8000;
        } else if (flag == "--never-readers") {
            ok = ParseNumber(value, o.never_readers);
        } else if (flag == "--lists") {
            ok = ParseNumber(value, o.lists) && o.lists >= 1;
        } else if (flag == "--held-bytes") {
            ok = ParseNumber(value, o.held_bytes);
        } else if (flag == "--rehashes") {
            ok = ParseNumber(value, o.rehashes);
        } else if (flag == "--rehash-batch") {
            ok = ParseNumber(value, o.rehash_batch) && o.rehash_batch >= 1;
        } else if (flag == "--settle") {
            ok = ParseNumber(value, o.settle_s) && o.settle_s >= 0.5;
        } else if (flag == "--slow-rate") {
            ok = ParseNumber(value, o.slow_rate) && o.slow_rate >= 1024;
        } else if (flag == "--slow-chunk") {
            ok = ParseNumber(value, o.slow_chunk) && o.slow_chunk >= 512;
        } else if (flag == "--kill-rate") {
            ok = ParseNumber(value, o.kill_rate) && o.kill_rate >= 1024;
        } else if (flag == "--kill-after") {
            ok = ParseNumber(value, o.kill_after_s) && o.kill_after_s > 0 && o.kill_after_s <= 3600;
        } else if (flag == "--pipeline-rate") {
            ok = ParseNumber(value, o.pipeline_rate) && o.pipeline_rate >= 1024;
        } else if (flag == "--timeout") {
            ok = ParseNumber(value, o.timeout_s) && o.timeout_s > 0 && o.timeout_s <= 3600;
        } else if (flag == "--only") {
            for (std::string_view rest = value; ok && !rest.empty();) {
                const size_t comma = rest.find(',');
                int scenario = 0;
                ok = ParseNumber(rest.substr(0, comma), scenario) && scenario >= 1 &&
                     scenario <= kScenarios;
                o.only.insert(scenario);
                rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
            }
        } else {
            ok = false;
        }
        if (!ok) Usage();
    }
    if (o.port == 0) Usage();
    return o;
}

}  // namespace sendq
