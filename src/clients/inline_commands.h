#pragma once

#include <string_view>

#include "model/server_state.h"

// The commands the command processor answers itself. `line` is the command line with its
// appended blank.
namespace ircd {

void SendSummon(ServerState& state, Slot slot);
void SendAdmin(ServerState& state, Slot slot);
void SendVersion(ServerState& state, Slot slot);
// PONG with the token of the PING line.
void AnswerPing(ServerState& state, std::string_view line, Slot slot);
// Ends the connection with the reason of the QUIT line, after the ERROR line that tells the
// quitter the close is his own. A registered quitter is announced to the holders of mode c.
void HandleQuit(ServerState& state, std::string_view line, Slot slot);
void SendUsers(ServerState& state, Slot slot);
void SendShun(ServerState& state, Slot slot);
// SAJOIN and SAPART.
void SendLamerNotice(ServerState& state, Slot slot);
// The user-information form of USER; `asked` is the text after "USER ", without the appended
// blank.
void SendUserInformation(ServerState& state, std::string_view asked, Slot slot);

}  // namespace ircd
