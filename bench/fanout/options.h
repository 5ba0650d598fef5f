// The command line of fanout.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace fanout {

struct Options {
    std::string host = "127.0.0.1";
    std::string port;
    uint32_t clients = 1900;  // members of #bench
    uint32_t small = 100;     // the first of them are also members of #small
    uint32_t senders = 10;    // of each burst
    uint32_t messages = 100;  // per sender and burst
    uint32_t warm = 3;        // bursts after the first
    uint32_t singles = 100;   // single messages to #bench
    uint32_t small_singles = 300;
    uint32_t stop_users = 2000;  // users in #bench when the server is stopped; 0 skips the stop
    uint32_t threads = 4;
    uint32_t timeout_s = 30;
    pid_t server_pid = 0;
    bool floor = false;
};

void Usage();

// nullopt for a command line it cannot take.
std::optional<Options> ParseOptions(int argc, char** argv);

}  // namespace fanout
