#include "options.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "../load_common.h"

namespace fanout {

using bench::ParseNumber;

void Usage() {
    std::fprintf(stderr,
                 "usage: fanout (--port P --server-pid PID | --floor) [--host H] [--clients N]\n"
                 "              [--small N] [--senders S] [--messages M] [--warm W]\n"
                 "              [--singles K] [--small-singles K] [--stop-users N]\n"
                 "              [--threads T] [--timeout SECONDS]\n"
                 "  --timeout: seconds without progress before the run is given up\n");
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--floor") {
            o.floor = true;
            continue;
        }
        if (i + 1 >= argc) return std::nullopt;
        const std::string_view value = argv[++i];
        bool ok = true;
        if (name == "--host") {
            o.host = value;
        } else if (name == "--port") {
            uint16_t port = 0;
            ok = ParseNumber(value, port) && port != 0;
            o.port = value;
        } else if (name == "--server-pid") {
            ok = ParseNumber(value, o.server_pid) && o.server_pid > 0;
        } else if (name == "--clients") {
            ok = ParseNumber(value, o.clients);
        } else if (name == "--small") {
            ok = ParseNumber(value, o.small);
        } else if (name == "--senders") {
            ok = ParseNumber(value, o.senders);
        } else if (name == "--messages") {
            ok = ParseNumber(value, o.messages);
        } else if (name == "--warm") {
            ok = ParseNumber(value, o.warm);
        } else if (name == "--singles") {
            ok = ParseNumber(value, o.singles);
        } else if (name == "--small-singles") {
            ok = ParseNumber(value, o.small_singles);
        } else if (name == "--stop-users") {
            ok = ParseNumber(value, o.stop_users);
        } else if (name == "--threads") {
            ok = ParseNumber(value, o.threads);
        } else if (name == "--timeout") {
            ok = ParseNumber(value, o.timeout_s);
        } else {
            ok = false;
        }
        if (!ok) return std::nullopt;
    }
    if (o.clients < 2 || o.senders < 1 || o.senders > o.clients || o.messages < 1 || o.small < 2 ||
        o.small > o.clients || o.threads < 1 || o.timeout_s < 1) {
        return std::nullopt;
    }
    if (o.floor != o.port.empty() || o.floor != (o.server_pid == 0)) return std::nullopt;
    if (o.floor || o.stop_users < o.clients) o.stop_users = 0;
    if (o.warm >= o.clients / o.senders) return std::nullopt;
    o.threads = std::min(o.threads, o.clients);
    return o;
}

}  // namespace fanout
