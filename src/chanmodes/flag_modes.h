#pragma once

#include "chanmodes/mode_walk.h"

namespace ircd {

// The flags, which take no parameter: sets or clears the letter in the channel's modes. Setting
// one of the pairs p and s, c and S cuts its partner.
void HandleFlagMode(ModeWalk& walk);

}  // namespace ircd
