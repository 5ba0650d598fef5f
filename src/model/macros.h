#pragma once

#include <string>
#include <string_view>

#include "model/server_state.h"

namespace ircd {

// Replaces the text macros ("%server%", "%nick%", ...) in a fixed reply text with the server's
// values and those of `slot`, the connection the result goes to. Names compare without regard
// to case; a "%...%" token that names no macro stays as it is. Each value is inserted once and
// never scanned again. For a slot outside the table the connection and socket macros give "".
std::string ExpandMacros(const ServerState& state, std::string_view text, Slot slot);

}  // namespace ircd
