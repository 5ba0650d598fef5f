#pragma once

#include <string>
#include <string_view>

#include "clients/command_table.h"
#include "model/server_state.h"

namespace ircd {

// The registration stage of the command processor, for a line as the opening leaves it
// (command word first, one appended blank): PASS, the access checks, NICK, SERVER, USER and the
// gate that stops every other line of a connection that is not registered. True when the
// line's processing has ended here; false when it goes on to the command chain.
bool HandleRegistration(ServerState& state, const CommandTable& table, std::string_view line,
                        Slot slot);

// The end of a registration, once both NICK and USER are in: the ban checks, the connect
// notice, the welcome, LUSERS and MOTD, the sign-on time, the counters and the automatic +x.
void CompleteRegistration(ServerState& state, const CommandTable& table, Slot slot);

// 464 for a wrong password: to the user (OPER), or to "AUTH" while he registers (PASS).
std::string PasswordIncorrectReply(const ServerState& state, Slot to);
std::string AuthPasswordIncorrectReply(const ServerState& state);

}  // namespace ircd
