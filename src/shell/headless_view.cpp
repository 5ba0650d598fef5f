#include "shell/headless_view.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "model/text.h"

namespace ircd {

void LineOutput::Print(std::string_view line) {
    std::string text(line);
    if (dropped_ != 0)
        text += " (earlier lines dropped: " + Decimal(static_cast<std::int64_t>(dropped_)) + ")";
    text += '\n';
    // Up to PIPE_BUF bytes go into a pipe with room at once and whole, so a blocking descriptor
    // cannot stall the loop nor leave half a line.
    pollfd room{fd_, POLLOUT, 0};
    const bool fits = text.size() <= PIPE_BUF && ::poll(&room, 1, 0) == 1 &&
                      (room.revents & (POLLOUT | POLLERR | POLLHUP)) == POLLOUT;
    if (fits && ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
        dropped_ = 0;
        return;
    }
    ++dropped_;
}

void AttachHeadlessView(ServerState& state) {
    state.window.logListeners.Add([out = std::make_shared<LineOutput>(STDOUT_FILENO)](
                                      const std::string& entry) { out->Print(entry); });
}

}  // namespace ircd
