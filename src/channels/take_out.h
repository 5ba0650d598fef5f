#pragma once

#include <functional>
#include <string_view>

#include "model/server_state.h"

namespace ircd {

// What PART and KICK share once a member has to go: his connection's entry goes first. When he
// is the last member, `line` goes to him and the channel is deleted; otherwise he leaves the
// member list, the channel is stored, `broadcast` tells the others and then `line` goes to him.
void TakeOutMember(ServerState& state, ChannelRecord& channel, Slot member, std::string_view line,
                   const std::function<void()>& broadcast);

}  // namespace ircd
