#pragma once

#include "chanmodes/mode_walk.h"

namespace ircd {

// l, k and L: sets or clears the channel's limit, key or link together with its letter. f uses
// up its parameter and does nothing.
void HandleValueMode(ModeWalk& walk);

}  // namespace ircd
