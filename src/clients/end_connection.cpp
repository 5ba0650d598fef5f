/*
 * Tears down client connections. LocalKill and EndWithQuitNotice send their own messages first and
 * then hand over to DropUser, which takes the connection out of its channels, the socket, the
 * status counters and any pending look-up before the record is cleared. After any of them returns,
 * the slot no longer holds the connection, so callers must stop working on it.
 */
#include "clients/end_connection.h"

#include <string>

#include "channels/quit.h"
#include "model/checked.h"
#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

void LocalKill(ServerState& state, Slot victim, std::string_view killer_name,
               std::string_view reason, Slot killer_slot, bool quiet, bool unregistered) {
    CheckedIncrement(state.counters.ConnKilled);
    const std::string kill_text =
        "KILL " + std::string(ReceiverNick(state, victim)) + " :" + std::string(reason);
    std::string lines = killer_slot != 0 ? UserLine(VisiblePrefix(state, killer_slot), kill_text)
                                         : ServerLine(state, kill_text);
    lines += ClosingLinkLine(state, victim,
                             "[" + state.identity.ServerName + "] Local kill by " +
                                 std::string(killer_name) + " " + std::string(reason));
    // The KILL and ERROR lines must go out here, because DropUser disconnects the socket.
    SendToSlot(state, victim, lines);

    if (!quiet) {
        SendSubjectNotice(
            state, 'k', NoticeSubject::Of(state, victim),
            " killed by " + std::string(killer_name) + "(" + std::string(reason) + ")");
    }
    DropUser(state, victim, "KILL by " + std::string(killer_name) + "(" + std::string(reason) + ")",
             unregistered);
}

void DropUser(ServerState& state, Slot slot, std::string_view reason, bool unregistered) {
    auto& conns = state.conns;
    auto& r = conns[slot];
    auto& status = state.status();
    bool registered = !unregistered;
    const std::string message = reason.empty() ? "User has been dropped" : std::string(reason);

    if (message != "0") QuitChannels(state, VisiblePrefix(state, slot), r.JoinedChannels, message);
    state.sockets.Disconnect(slot);
    if (Contains(r.UserModes, 'i')) CheckedDecrement(status.lbl_IU);
    // A record without a nick, real host or ident counts as unregistered whatever the caller
    // passed: with a nick but no ident, lbl_UC goes down, and lbl_CU and lbl_CGU stay.
    if (r.Nick().empty() || r.RealHost.empty() || r.Ident.empty()) registered = false;
    if (r.OperLevel != 0) CheckedDecrement(status.lbl_CO);
    if (registered) {
        CheckedDecrement(status.lbl_CU);
        CheckedDecrement(status.lbl_CGU);
    } else {
        CheckedDecrement(status.lbl_UC);
    }
    state.sockets.Unload(slot);
    if (r.LookupPending) {
        // The greeting never completed: its look-up is withdrawn, and the connection is counted
        // here, since the greeting will not count it.
        if (r.CancelLookup) r.CancelLookup();
        CheckedIncrement(state.counters.ConnectCount);
        CheckedIncrement(state.counters.ConnAccepted);
    }
    // Clearing comes last because the steps above still read the modes, channels and look-up state
    // through `r`.
    conns.Clear(slot);
    conns.SetSlotFree(slot, true);
}

void EndWithQuitNotice(ServerState& state, Slot slot, std::string_view event,
                       std::string_view reason) {
    state.sockets.Disconnect(slot);
    const NoticeSubject subject = NoticeSubject::Of(state, slot);
    // Only the free mark may change here: DropUser still reads the nick, modes and channels.
    state.conns.SetSlotFree(slot, true);
    SendSubjectNotice(state, 'c', subject, event);
    DropUser(state, slot, reason, false);
}

}  // namespace ircd
