/*
 * Answers simple commands straight from the server's state, sending numerics or notices to the
 * slot that asked. HandleQuit goes further and ends the connection through DropUser or
 * EndWithQuitNotice. Handlers that receive the whole line cut their argument at a fixed position
 * and rely on the blank appended to it.
 */
#include "clients/inline_commands.h"

#include <string>

#include "clients/end_connection.h"
#include "model/line_forms.h"
#include "model/macros.h"
#include "model/oper_levels.h"
#include "model/send.h"
#include "model/text.h"
#include "model/time_helpers.h"

namespace ircd {

namespace {

constexpr char kBold = '\x02';

// IRC clients switch bold on at the first mark and off at the second, so the text needs one on
// both sides.
std::string Bold(std::string_view text) {
    return kBold + std::string(text) + kBold;
}

}  // namespace

void SendSummon(ServerState& state, Slot slot) {
    SendToSlot(
        state, slot,
        Numeric(state, slot, "445", " :" + ExpandMacros(state, "SUMMON has been disabled", slot)));
}

void SendAdmin(ServerState& state, Slot slot) {
    const auto& config = state.config;
    // The four numerics are gathered into one string and leave in a single send.
    std::string lines =
        Numeric(state, slot, "256",
                " " + state.identity.ServerName + " :" +
                    ExpandMacros(state, "Administrative info about %Server%", slot));
    lines += Numeric(state, slot, "257", " :" + config.AdminLoc1);
    lines += Numeric(state, slot, "258", " :" + config.AdminLoc2);
    lines += Numeric(state, slot, "259", " :" + config.AdminContact);
    SendToSlot(state, slot, lines);
}

void SendVersion(ServerState& state, Slot slot) {
    SendToSlot(state, slot,
               Numeric(state, slot, "351",
                       " Tarnhold/v" + Decimal(kVersionMajor) + "." + Decimal(kVersionMinor) + "." +
                           Decimal(kVersionRevision) + "(" + state.identity.ReleaseTag + ") " +
                           state.identity.ServerName + " :Open Source"));
}

void AnswerPing(ServerState& state, std::string_view line, Slot slot) {
    // Position 6 is the first character after "PING ", counting from 1. "PING :abc " gives ":abc
    // ", then ":abc" without the appended blank, then the token "abc".
    const std::string_view token = DropColon(DropLast(FromChar(line, 6)));
    const std::string& server = state.identity.ServerName;
    SendToSlot(state, slot, ServerLine(state, "PONG " + server + " :" + std::string(token)));
}

void HandleQuit(ServerState& state, std::string_view line, Slot slot) {
    std::string reason(DropColon(FromChar(DropLast(line), 6)));
    if (reason.empty()) reason = "Client Exiting";
    // The prefix also keeps a user's text apart from DropUser's special reason "0": "QUIT :0"
    // becomes "Quit: 0", so the channels still see the QUIT.
    const std::string message = "Quit: " + reason;
    // Clients take a close without ERROR for a lost connection and reconnect.
    SendToSlot(state, slot, ClosingLinkLine(state, slot, message));
    // An unregistered connection ends without the notice to holders of mode c. The false passed on
    // leaves DropUser to judge by the empty nick, host or ident which counters go down.
    if (!state.conns.IsRegistered(slot)) {
        DropUser(state, slot, message, false);
        return;
    }
    EndWithQuitNotice(state, slot, " has Quit IRC (Reason: " + reason + ")", message);
}

// Lists the used slots between two blank 393 lines, one send per user.
void SendUsers(ServerState& state, Slot slot) {
    SendToSlot(state, slot,
               Numeric(state, slot, "392", " :UserID(Nick)  -  Port  -  Hostmask") +
                   Numeric(state, slot, "393", " : "));
    const bool oper = state.conns[slot].OperLevel != 0;
    auto& conns = state.conns;
    for (Slot s = conns.FirstUsed(); s != 0; s = conns.NextUsed(s)) {
        const auto& r = conns[s];
        // Users with mode i are left out for anyone who is not an operator, and that includes the
        // asker's own entry.
        if (!oper && Contains(r.UserModes, 'i')) continue;
        // Operators see the real host, others only the visible one.
        SendToSlot(
            state, slot,
            Numeric(state, slot, "393",
                    " :" + r.Ident + "(" + r.Nick() + ") - " + Decimal(r.LocalPort) + " - " +
                        r.Nick() + "!" + r.Ident + "@" + (oper ? r.RealHost : r.VisibleHost)));
    }
    SendToSlot(state, slot,
               Numeric(state, slot, "393", " : ") + Numeric(state, slot, "394", " :End of /USERS"));
}

void SendShun(ServerState& state, Slot slot) {
    SendToSlot(state, slot,
               ServerNotice(state, slot, "SHUN, Coming soon to a working version near you! =)"));
}

void SendLamerNotice(ServerState& state, Slot slot) {
    SendToSlot(state, slot, ServerNotice(state, slot, "Only lamers try to use this one ;p"));
}

// Settles whose record to show, then builds the report as one block. No text or the asker's own
// nick shows his own record; another nick must exist, and the asker must be an operator.
void SendUserInformation(ServerState& state, std::string_view asked, Slot slot) {
    auto& conns = state.conns;
    const auto& sender = conns[slot];
    Slot shown = 0;
    if (asked.empty() || EqualsIgnoreCase(asked, sender.Nick())) {
        shown = slot;
    } else {
        const Slot found = conns.FindNick(asked);
        // Slot 0 means that nobody holds the nick. This test precedes the operator test, so a
        // non-operator gets a different answer for a missing nick than for one in use.
        if (found == 0) {
            SendToSlot(state, slot,
                       Numeric(state, slot, "374",
                               " :User " + Bold(asked) + " doesn't exist, looking for a ghost" +
                                   Bold("?")));
            return;
        }
        // The report holds the real host, the IP address and the flood counts, so other people's
        // records are for operators only. Both refusals use 374, the numeric that also closes a
        // full report.
        if (sender.OperLevel == 0) {
            SendToSlot(state, slot,
                       Numeric(state, slot, "374",
                               " :Trying to Spy on " + Bold(asked) + " are we" + Bold("?") +
                                   "  What a peep'n tom you are" + Bold("!")));
            return;
        }
        shown = found;
    }

    const auto& u = conns[shown];
    const bool own = shown == slot;
    const auto& settings = state.settings;
    // The numerics are addressed to the asker, even when the record shown is someone else's.
    const auto line = [&](std::string_view text) {
        return Numeric(state, slot, "371", " :" + std::string(text));
    };
    std::string block =
        line(own ? "Your IRC user information:" : Bold(u.Nick()) + "'s IRC user information:");
    block += line(" ");
    block += line("     Nickname:    " + u.Nick());
    block += line("     Address:     " + u.RealHost);
    block += line("     IP:          " + u.IpAddress);
    block += line("     User ID:     " + u.Ident);
    block += line("     Real Name:   " + u.RealName);
    block += line("     On Port:     " + Decimal(u.LocalPort));
    block += line("     Mode Flags:  " + u.UserModes);
    block += line("     Hostmask:    " + u.Nick() + "!" + u.Ident + "@" + u.VisibleHost);
    block += line("     User Level:  " + std::string(OperLevelTitle(u.OperLevel)));
    // With 3 messages counted and a limit of 10 this reads "3(of 10 allowed)". The flood controls
    // count nothing for operators or while the limit is 0, so such a user can send many lines
    // without the figure rising.
    block += line("     MSG Count:   " + Decimal(u.MsgCount) + "(of " + Decimal(settings.MsgLimit) +
                  " allowed)");
    block += line("     CMD Count:   " + Decimal(u.CmdCount) + "(of " + Decimal(settings.CmdLimit) +
                  " allowed)");
    // The 3 is fixed text, unlike the two limits above, which come from the settings.
    block += line("     Bad Passes:  " + Decimal(u.BadPassCount) + "(of 3 allowed)");
    block += line("     Signed On:   " + FormatUnixTime(u.SignonTime));
    block += line("     Idle Time:   " + FormatDuration(u.IdleSeconds));
    block += line(" ");
    block += Numeric(state, slot, "374",
                     own ? " :End of your IRC user information"
                         : " :End of " + Bold(u.Nick()) + "'s IRC user information");
    SendToSlot(state, slot, block);
}

}  // namespace ircd
