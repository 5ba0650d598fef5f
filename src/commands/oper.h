#pragma once

#include <string_view>

#include "model/server_control.h"
#include "model/server_state.h"

// Operator login and server control. `rest` is the text after the command word and its blank,
// with the blank appended to every line.
namespace ircd {

// The first O-line of that name decides: its password, then its mask against ident@real host.
void HandleOper(ServerState& state, std::string_view name, std::string_view password, Slot slot);
void HandleKill(ServerState& state, std::string_view rest, Slot slot);
void HandleDie(ServerState& state, ServerControl& control, std::string_view rest, Slot slot);
void HandleRestart(ServerState& state, ServerControl& control, std::string_view rest, Slot slot);
// `word` is the first word after REHASH, empty for a bare REHASH.
void HandleRehash(ServerState& state, ServerControl& control, std::string_view word, Slot slot);

}  // namespace ircd
