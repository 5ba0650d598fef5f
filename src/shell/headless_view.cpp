#include "shell/headless_view.h"

#include <cstdio>

namespace ircd {

void AttachHeadlessView(ServerState& state) {
    state.window.logListeners.Add([](const std::string& entry) {
        std::fwrite(entry.data(), 1, entry.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
}

}  // namespace ircd
