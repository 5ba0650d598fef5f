#pragma once

#include <string>
#include <string_view>

#include "model/server_state.h"

namespace ircd {

// The letters MODE accepts for a user, and those only an operator may add.
inline constexpr std::string_view UserModeLetters = "DoOiwghskSaHANTcCfrxebWqBFI1dvtG";
inline constexpr std::string_view OperOnlyUserModes = "AaOoghNTCcfrebWqFI1";

// The user form of MODE: an empty `modes` asks for the requester's own modes; otherwise the
// letters are applied to the requester's own modes, which `target` must name, and the change
// is echoed. `force` grants every letter, "r" included.
void SetUserModes(ServerState& state, Slot slot, std::string_view target, std::string_view modes,
                  bool force);

// 481, to a user who lacks the operator privileges that a command or a change needs.
std::string PermissionDeniedReply(const ServerState& state, Slot to);

// Computes the masked form of the slot's real host, stores it as its visible host and returns
// it; a host without "." is left as it is.
std::string MaskHost(ServerState& state, Slot slot);

}  // namespace ircd
