#pragma once

#include "model/server_state.h"

// What the operator commands share.
namespace ircd {

// An operator is a user whose level is not 0; every level admits every operator command.
inline bool IsOperator(const ServerState& state, Slot slot) {
    return state.conns[slot].OperLevel != 0;
}

}  // namespace ircd
