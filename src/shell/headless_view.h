#pragma once

#include <cstdint>
#include <string_view>

#include "model/server_state.h"

namespace ircd {

// Lines for a descriptor that others share (standard output, inherited from a shell or a
// service manager): a line goes out whole when the reader has room for it, else it is dropped
// and the next line that goes out says how many were. It never waits for the reader and never
// changes the descriptor's flags.
class LineOutput {
  public:
    explicit LineOutput(int fd) : fd_(fd) {}
    void Print(std::string_view line);

  private:
    int fd_;
    std::uint64_t dropped_ = 0;
};

// Without a window, the log display's lines go to standard output (the log file and the window
// keep every line).
void AttachHeadlessView(ServerState& state);

}  // namespace ircd
