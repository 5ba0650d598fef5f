#pragma once

#include <string>
#include <string_view>

#include "model/server_state.h"

namespace ircd {

// The character that opens a colour code.
inline constexpr char kColorCode = '\x03';

// Text without its colour codes (code 3 and the colour numbers after it) when `enabled`; the
// text unchanged otherwise.
std::string StripColorCodes(std::string_view text, bool enabled);
bool HasColorCodes(std::string_view text);
// Does the slot's UserModes hold `mode`, case-sensitively? An empty mode counts as held; a slot
// outside the table holds nothing.
bool HasUserMode(const ServerState& state, Slot slot, std::string_view mode);
// Text with its first occurrence of `find` replaced by `repl`; unchanged when `find` does not
// occur.
std::string ReplaceFirst(std::string_view text, std::string_view find, std::string_view repl);

}  // namespace ircd
