#pragma once

#include <string_view>

#include "model/server_state.h"

// The operator commands that change the host, ident or real name a user shows. `rest` is the
// text after the command word and its blank, with the blank appended to every line; the CHG
// commands get the target's nick and the text after it.
namespace ircd {

void HandleSethost(ServerState& state, std::string_view rest, Slot slot);
void HandleSetident(ServerState& state, std::string_view rest, Slot slot);
void HandleSetname(ServerState& state, std::string_view rest, Slot slot);
void HandleChghost(ServerState& state, std::string_view nick, std::string_view value, Slot slot);
void HandleChgident(ServerState& state, std::string_view nick, std::string_view value, Slot slot);
void HandleChgname(ServerState& state, std::string_view nick, std::string_view value, Slot slot);

}  // namespace ircd
