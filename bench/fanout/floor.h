// The floor: a bare server that accepts the clients, welcomes them, and sends them the lines a
// server relays, one sendmsg per member per burst and one send per member per single message, so
// that its figures are what the kernel's loopback TCP costs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "../load_common.h"
#include "shared.h"

namespace fanout {

class FloorServer {
  public:
    // Listens on a loopback port of its own, which it puts in shared for the clients.
    bool Listen(Shared& shared);

    // Takes `count` connections, each known by the number in its NICK line.
    bool AcceptAll(uint32_t count, uint32_t timeout_s);

    // One sendmsg per member of every other sender's lines; returns the CPU time it took.
    double Burst(const Options& o, uint32_t round);

    // One send per member but the sender; returns the CPU time it took.
    double Single(uint32_t index, uint32_t sender, uint32_t members, std::string_view channel,
                  std::atomic<int64_t>& sent_ns);

  private:
    bench::Fd listener_;
    std::vector<bench::Fd> members_;
};

}  // namespace fanout
