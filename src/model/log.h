#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

inline constexpr std::string_view kLogFileName = "IRCdLog.txt";

// Adds one line to IRCdLog.txt in the plug-in's folder. Returns false when the file cannot be
// written; the line is then lost and the file keeps what it had.
bool WriteLogFile(ServerState& state, std::string_view text);

// Adds a time-stamped entry to the log display; an alert also paints the "Log Info" tab red.
void WriteLogDisplay(ServerState& state, std::string_view text, bool alert = false);

// Empties the log display (the clear button's first step).
void ClearLogText(ServerState& state);

}  // namespace ircd
