/*
 * Turns server state and caller text into finished protocol lines. VisiblePrefix, RealPrefix and
 * ReceiverNick supply pieces; the builders join them to the caller's text and return the line
 * without sending it. The two senders at the end walk the holders of a user mode, build one notice
 * per receiver through ServerNotice and pass it to SendToSlot.
 */
#include "model/line_forms.h"

#include <utility>
#include <vector>

#include "model/send.h"

namespace ircd {

namespace {
// A finished line gets this once, so text arguments come without it; ClosingLinkLine leaves it to
// ErrorLine.
constexpr std::string_view kEnd = "\r\n";
}

std::string VisiblePrefix(const ServerState& state, Slot slot) {
    const auto& r = state.conns[slot];
    return r.Nick() + "!" + r.Ident + "@" + r.VisibleHost;
}

std::string RealPrefix(const ServerState& state, Slot slot) {
    const auto& r = state.conns[slot];
    return r.Nick() + "!" + r.Ident + "@" + r.RealHost;
}

// The view points into the record's own nick, so use it before that nick changes.
std::string_view ReceiverNick(const ServerState& state, Slot to) {
    const std::string& nick = state.conns[to].Nick();
    return nick.empty() ? std::string_view("*") : std::string_view(nick);
}

// Nothing is put between the nick and `rest`: numeric "401" with rest " bob :No such nick" sent to
// alice gives ":srv 401 alice bob :No such nick" and the line end.
std::string Numeric(const ServerState& state, Slot to, std::string_view numeric,
                    std::string_view rest) {
    std::string line = ":";
    line += state.identity.ServerName;
    line += ' ';
    line += numeric;
    line += ' ';
    line += ReceiverNick(state, to);
    line += rest;
    line += kEnd;
    return line;
}

std::string AuthNumeric(const ServerState& state, std::string_view numeric, std::string_view rest) {
    return ":" + state.identity.ServerName + " " + std::string(numeric) + " AUTH" +
           std::string(rest) + std::string(kEnd);
}

std::string ServerNotice(const ServerState& state, Slot to, std::string_view text) {
    std::string line = ":";
    line += state.identity.ServerName;
    line += " NOTICE ";
    line += ReceiverNick(state, to);
    line += " :";
    line += text;
    line += kEnd;
    return line;
}

std::string AuthNotice(const ServerState& state, std::string_view text) {
    return ":" + state.identity.ServerName + " NOTICE AUTH :" + std::string(text) +
           std::string(kEnd);
}

std::string ServerLine(const ServerState& state, std::string_view text) {
    return ":" + state.identity.ServerName + " " + std::string(text) + std::string(kEnd);
}

std::string UserLine(std::string_view prefix, std::string_view text) {
    std::string line = ":";
    line += prefix;
    line += ' ';
    line += text;
    line += kEnd;
    return line;
}

std::string ErrorLine(std::string_view text) {
    return "ERROR :" + std::string(text) + std::string(kEnd);
}

// Reads the record, so it must run before ConnectionTable::Clear empties it; a missing nick stays
// empty here, without the "*" of ReceiverNick.
std::string ClosingLinkLine(const ServerState& state, Slot slot, std::string_view why) {
    const auto& r = state.conns[slot];
    return ErrorLine("Closing Link: " + r.Nick() + "[" + r.RealHost + "] (" + std::string(why) +
                     ")");
}

std::string PingLine(const ServerState& state) {
    return "PING :" + state.identity.ServerName + std::string(kEnd);
}

NoticeSubject NoticeSubject::Of(const ServerState& state, Slot slot) {
    const auto& r = state.conns[slot];
    // Follows the member order. Both hosts are strings, so swapping them would compile and show
    // the real host to receivers without an operator level.
    return {r.Nick(), r.Ident, r.RealHost, r.VisibleHost};
}

void SendModeHolderNotice(ServerState& state, char letter, std::string_view text,
                          bool operators_only) {
    // A copy, so that nothing a send does can move the walk.
    const std::vector<Slot> holders = state.conns.ModeHolders(letter);
    for (Slot s : holders) {
        // An earlier send may have freed a slot that the copy still lists.
        if (!state.conns.IsUsed(s)) continue;
        if (operators_only && std::as_const(state.conns)[s].OperLevel == 0) continue;
        SendToSlot(state, s, ServerNotice(state, s, text));
    }
}

void SendSubjectNotice(ServerState& state, char letter, const NoticeSubject& subject,
                       std::string_view event, std::string_view lead) {
    // The holders in slot order; a copy, so that nothing a send does can move the walk.
    const std::vector<Slot> holders = state.conns.ModeHolders(letter);
    for (Slot s : holders) {
        if (!state.conns.IsUsed(s)) continue;
        const auto& r = std::as_const(state.conns)[s];
        // Depends on the receiver, so the text cannot be built once before the loop.
        const std::string& host = r.OperLevel != 0 ? subject.realHost : subject.visibleHost;
        // `lead` must bring its own trailing blank and `event` its leading one: event " quit"
        // gives "*** NOTICE -- bob (b@host) quit".
        std::string text = "*** NOTICE -- ";
        text += lead;
        text += subject.nick;
        text += " (";
        text += subject.ident;
        text += '@';
        text += host;
        text += ')';
        text += event;
        SendToSlot(state, s, ServerNotice(state, s, text));
    }
}

}  // namespace ircd
