#pragma once

#include <string>
#include <string_view>

#include "model/server_state.h"

// Every line the server sends is built here.
namespace ircd {

// nick!ident@visible host, on lines that report a user's action.
std::string VisiblePrefix(const ServerState& state, Slot slot);
// nick!ident@real host, on the echo of a user's own nick and user-mode changes.
std::string RealPrefix(const ServerState& state, Slot slot);

// The receiver's nick where a line names him: "*" while he has none, since a line cannot carry
// an empty middle parameter (clients read it one parameter short).
std::string_view ReceiverNick(const ServerState& state, Slot to);

// ":" server " " numeric " " nick `rest` CR LF; `rest` starts with its own separator.
std::string Numeric(const ServerState& state, Slot to, std::string_view numeric,
                    std::string_view rest);
// The same with "AUTH" in the nick's place.
std::string AuthNumeric(const ServerState& state, std::string_view numeric, std::string_view rest);
// ":" server " NOTICE " nick " :" text CR LF.
std::string ServerNotice(const ServerState& state, Slot to, std::string_view text);
// ":" server " NOTICE AUTH :" text CR LF.
std::string AuthNotice(const ServerState& state, std::string_view text);
// ":" server " " text CR LF, for server lines of other forms (KILL, MODE).
std::string ServerLine(const ServerState& state, std::string_view text);
// ":" prefix " " text CR LF, for lines that report a user's action.
std::string UserLine(std::string_view prefix, std::string_view text);
// "ERROR :" text CR LF.
std::string ErrorLine(std::string_view text);
// The ERROR that tells a user why his connection closes: "Closing Link: " nick "[" real host
// "] (" why ")".
std::string ClosingLinkLine(const ServerState& state, Slot slot, std::string_view why);
// "PING :" server CR LF.
std::string PingLine(const ServerState& state);

// The subject of a server notice: the values are taken before the caller changes the record.
struct NoticeSubject {
    std::string nick;
    std::string ident;
    std::string realHost;
    std::string visibleHost;

    static NoticeSubject Of(const ServerState& state, Slot slot);
};

// Sends the server NOTICE `text` to every used slot holding the user mode `letter` (only those
// with an operator level when `operators_only`), in slot order, one write each.
void SendModeHolderNotice(ServerState& state, char letter, std::string_view text,
                          bool operators_only = false);

// Sends " :*** NOTICE -- " lead nick " (" ident "@" host ")" event to every used slot holding the
// user mode `letter`, in slot order, one write each. Operators see the subject's real host;
// others its visible host, since anyone may hold these letters and masking would be defeated.
void SendSubjectNotice(ServerState& state, char letter, const NoticeSubject& subject,
                       std::string_view event, std::string_view lead = "");

}  // namespace ircd
