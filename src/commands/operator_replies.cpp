/*
 * Builds, without sending it, the 461 reply for a command that lacks parameters.
 */
#include "commands/operator_replies.h"

#include "model/line_forms.h"

namespace ircd {

std::string NotEnoughParametersReply(const ServerState& state, Slot to, std::string_view word) {
    return Numeric(state, to, "461", " " + std::string(word) + " :Not enough parameters");
}

}  // namespace ircd
