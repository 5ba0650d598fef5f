/*
 * Turns socket events into work on connection records: an accept claims a free slot, fills its
 * record and starts the greeting, received bytes become lines for the command table, and a peer's
 * disconnect or an overfull send queue ends the connection with a quit notice. Greeting work,
 * reads and drains run through ForConnection, so an exception there costs one connection and not
 * the loop. Slots are reused, so an accept must reset the slot's framer and record before anything
 * reads them.
 */
#include <exception>
#include <string>
#include <vector>

#include "clients/end_connection.h"
#include "clients/greeting.h"
#include "clients/intake.h"
#include "model/checked.h"
#include "model/line_forms.h"
#include "model/log.h"
#include "model/message_box.h"
#include "model/send.h"
#include "model/text.h"
#include "shell/server.h"

namespace ircd {

template <typename Fn>
void Server::ForConnection(Slot slot, Fn&& fn) {
    // A fault in one connection's lines (a failed allocation, a broken invariant) ends that
    // connection only. The address is kept aside: a fault may come after the record is cleared.
    const std::string peer = state_->conns[slot].PeerAddress;
    try {
        fn();
    } catch (const std::exception& e) {
        EndAfterFault(slot, peer, e.what());
    } catch (...) {
        EndAfterFault(slot, peer, "unknown exception");
    }
}

void Server::OnListenerAccept(int /*listener*/, int handle) {
    auto& s = *state_;
    // Counts the newcomer too: with MaxUsers at 100, 99 present users give 100 > 100, so it gets
    // in, while 100 give 101 and it is refused. The wider type keeps the addition from
    // overflowing.
    const bool full = static_cast<std::int64_t>(s.status().lbl_CU) + 1 > s.settings.MaxUsers;
    const Slot slot = s.conns.LowestFree();
    if (slot == 0 || !sockets_->AcceptClient(slot, handle)) {
        // Left pending, the connection would keep the listener readable.
        sockets_->CloseHandle(handle);
        return;
    }
    s.conns.SetSlotFree(slot, false);
    if (static_cast<std::size_t>(slot) >= framers_.size()) framers_.resize(slot + 1);
    // The previous holder of this slot may have left half a line, which would otherwise be put
    // before the newcomer's first line.
    framers_[slot].Reset();
    auto& r = s.conns[slot];
    r.PeerAddress = sockets_->PeerAddress(slot);
    r.LocalAddress = sockets_->LocalAddress(slot);
    r.LocalPort = sockets_->LocalPort(slot);

    // A refused connection still takes a slot, since the 465 numeric has to be sent before it
    // closes. From here ReadLines ignores its input, and OnClientWriteReady frees the slot later.
    if (full) {
        SendToSlot(s, slot, AuthNumeric(s, "465", " :Too Many users on already"));
        r.Refused = true;
        CheckedIncrement(s.status().lbl_UC);
        CheckedIncrement(s.counters.ConnectCount);
        CheckedIncrement(s.counters.ConnRefused);
        LocalKill(s, slot, s.identity.ServerName, "Too Many users on already", 0, true, true);
        return;
    }

    r.QuietSeconds = 0;
    r.OperLevel = 0;
    r.PassAccepted = false;
    r.Ident.clear();
    r.VisibleHost.clear();
    r.RealHost.clear();
    r.RealName.clear();
    s.conns.SetNick(slot, "");
    r.IdleSeconds = 0;
    r.AwayMessage.clear();
    CheckedIncrement(s.status().lbl_UC);
    // The callback lets the greeting run its later steps under the same fault guard as a read.
    r.LookupPending = true;
    // The greeting counts the connection when it completes, or its end does.
    GreetAndLookupHost(
        s, commands_, *resolver_, slot,
        [this](Slot at, const std::function<void()>& work) { ForConnection(at, work); });
}

void Server::OnClientRead(Slot slot, std::string_view data) {
    ForConnection(slot, [&] { ReadLines(slot, data); });
}

void Server::OnClientDrained(Slot slot) {
    ForConnection(slot, [&] {
        if (!state_->conns[slot].SlotFree()) GoOnAfterDrain(*state_, commands_, slot);
    });
}

void Server::EndAfterFault(Slot slot, const std::string& peer, std::string_view why) {
    auto& s = *state_;
    const auto& r = s.conns[slot];
    // Already ending or ended (its socket detached or marked for its end, whose own report
    // follows, or the slot freed): it is not ended again.
    const bool ending = r.SlotFree() || sockets_->State(slot) != SocketControl::kStateOpen;
    WriteLogFile(s, "ERROR! -(Connection:" + Decimal(slot) + " " + peer +
                        (r.Nick().empty() ? std::string() : " " + r.Nick()) + ") " +
                        std::string(why) + (ending ? "" : ", connection ended"));
    if (!ending) OnClientDisconnect(slot);
}

// Bytes without a terminator stay in the framer: "NICK a", CR LF, "US" yields one line now, and
// "US" waits for the next read.
void Server::ReadLines(Slot slot, std::string_view data) {
    auto& s = *state_;
    if (s.conns[slot].SlotFree() || s.conns[slot].Refused) return;
    std::vector<std::string> lines;
    if (static_cast<std::size_t>(slot) >= framers_.size()) framers_.resize(slot + 1);
    framers_[slot].Feed(data, lines);
    ProcessReceivedLines(s, commands_, lines, slot);
}

// Second half of a refusal: does nothing for ordinary connections or while the socket is still
// open. Refused is cleared before the drop, as a flag left set would make ReadLines ignore the
// slot.
void Server::OnClientWriteReady(Slot slot) {
    auto& s = *state_;
    if (s.conns[slot].SlotFree() || !s.conns[slot].Refused) return;
    if (sockets_->State(slot) == SocketControl::kStateOpen) return;
    s.conns[slot].Refused = false;
    DropUser(s, slot, "0", false);
}

// The reason appears twice, in brackets in the notice and bare as the last argument. A slot
// already free is left alone, so a repeated report is harmless.
void Server::EndAsDisconnect(Slot slot, const std::string& why) {
    auto& s = *state_;
    if (s.conns[slot].SlotFree()) return;
    EndWithQuitNotice(s, slot, " has Quit IRC [" + why + "]", why);
}

void Server::OnClientDisconnect(Slot slot) {
    EndAsDisconnect(slot, "Connection reset by peer");
}

void Server::OnSendQueueExceeded(Slot slot) {
    EndAsDisconnect(slot, "Max SendQ exceeded");
}

void Server::OnListenerError(int listener, int code, const std::string& description) {
    auto& s = *state_;
    const std::string port = Decimal(sockets_->ListenerPort(listener));
    // Only a port already in use raises the box; the log gets a line for every code.
    if (code == SocketControl::kAddressInUse) {
        ShowMessageBox(s, "Bind ERROR",
                       "Port " + port +
                           " is already in use, please remove it from Port list \r\n"
                           "under General Section of Server Configuration Dialog.\r\n\r\n"
                           "Make sure to save settings and Restart Wrenhollow Software.",
                       BoxIcon::Critical);
    }
    WriteLogFile(s, "ERROR! -(Port:" + port + "-" + Decimal(listener) + ") " + Decimal(code) +
                        " :" + description);
}

}  // namespace ircd
