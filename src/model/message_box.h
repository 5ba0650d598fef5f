#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

enum class BoxIcon { Critical, Warning, Information };

// Shows a message box through the window's view; without one (headless) it becomes an alert
// line of the log display holding the title and the text, line breaks turned into blanks.
void ShowMessageBox(ServerState& state, std::string_view title, std::string_view text,
                    BoxIcon icon);

}  // namespace ircd
