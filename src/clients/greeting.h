#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "clients/command_table.h"
#include "model/server_state.h"
#include "platform/resolver.h"

namespace ircd {

// Greets a connection that the accept has just taken (LookupPending set): the first AUTH
// notice goes out at once and the peer's name is asked of `resolver`; when the answer comes,
// the hosts are set, the other notices go out and the lines queued meanwhile are handed to the
// command processor. The table and the resolver must outlive the look-up.
void GreetAndLookupHost(ServerState& state, const CommandTable& table, Resolver& resolver,
                        Slot slot);

// The rest of the greeting, once the look-up has answered for the connection of `generation`;
// a slot that no longer holds that connection is left alone.
void FinishGreeting(ServerState& state, const CommandTable& table, Slot slot,
                    std::uint32_t generation, const std::optional<std::string>& name);

}  // namespace ircd
