#pragma once

#include "chanmodes/mode_walk.h"

namespace ircd {

// q, a, o, h and v: gives a member the status or takes it away. The parameter names the member
// without regard to case; the result carries his nick as his connection spells it.
void HandleMemberStatus(ModeWalk& walk);

}  // namespace ircd
