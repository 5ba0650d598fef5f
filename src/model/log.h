#pragma once

#include <cstddef>
#include <string_view>

#include "model/server_state.h"

namespace ircd {

inline constexpr std::string_view kLogFileName = "IRCdLog.txt";

// Adds one line to IRCdLog.txt in the plug-in's folder. Returns false when the file cannot be
// written; the line is then lost and the file keeps what it had.
bool WriteLogFile(ServerState& state, std::string_view text);

// The log display's bound, and what it is cut down to when an entry takes it past the bound,
// so that each byte is moved a bounded number of times.
inline constexpr std::size_t kLogDisplayLimit = 1024 * 1024;
inline constexpr std::size_t kLogDisplayTrimTo = kLogDisplayLimit / 4 * 3;

// Adds a time-stamped entry to the log display; an alert also paints the "Log Info" tab red.
// When the display passes kLogDisplayLimit, its oldest whole lines are dropped (see log.cpp).
void WriteLogDisplay(ServerState& state, std::string_view text, bool alert = false);

// Empties the log display (the clear button's first step).
void ClearLogText(ServerState& state);

}  // namespace ircd
