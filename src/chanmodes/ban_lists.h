#pragma once

#include "chanmodes/mode_walk.h"

namespace ircd {

// b and e: without a mask on the "+" side, lists the bans or exceptions to the requester; with
// one, adds it ("+") or removes it ("-").
void HandleMaskList(ModeWalk& walk);

}  // namespace ircd
