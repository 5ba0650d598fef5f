#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "clients/command_table.h"
#include "model/server_state.h"
#include "platform/resolver.h"

namespace ircd {

// Runs a connection's work so that a fault in it ends that connection only.
using ConnectionGuard = std::function<void(Slot slot, const std::function<void()>& work)>;

// Greets a connection that the accept has just taken (LookupPending set): the first AUTH
// notice goes out at once and the peer's name is asked of `resolver`; when the answer comes,
// the hosts are set, the other notices go out and the lines queued meanwhile are handed to the
// command processor, inside `guard` when one is given. The table and the resolver must outlive
// the look-up.
void GreetAndLookupHost(ServerState& state, const CommandTable& table, Resolver& resolver,
                        Slot slot, ConnectionGuard guard = nullptr);

// The rest of the greeting, once the look-up has answered for the connection of `generation`;
// a slot that no longer holds that connection is left alone.
void FinishGreeting(ServerState& state, const CommandTable& table, Slot slot,
                    std::uint32_t generation, const std::optional<std::string>& name);

}  // namespace ircd
