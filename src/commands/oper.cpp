/*
 * Turns a connection into an operator and carries out operator commands: ending a user, stopping
 * the server, reloading its configuration. HandleOper finds an O-line across four parallel lists
 * and writes mode letters and a level into the connection record; the other handlers test that
 * level through IsOperator before they act. DIE and RESTART share StopServer and differ by a
 * constant record. KILL, DIE and RESTART check their parameters before the level, so an incomplete
 * line gets 461 from anybody, while REHASH, which needs no word, tests the level first.
 */
#include "commands/oper.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "channels/channel_replies.h"
#include "clients/end_connection.h"
#include "clients/registration.h"
#include "clients/user_modes.h"
#include "commands/operators.h"
#include "model/checked.h"
#include "model/line_forms.h"
#include "model/masks.h"
#include "model/oper_levels.h"
#include "model/passwords.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

using Text = std::string_view;

void SendPasswordIncorrect(ServerState& state, Slot slot) {
    SendToSlot(state, slot, PasswordIncorrectReply(state, slot));
}

// An unknown name and a mask that does not fit both end here, so the requester gets the same 491
// for either.
void RefuseOper(ServerState& state, Slot slot) {
    SendToSlot(state, slot, Numeric(state, slot, "491", " :No O-lines for your host"));
    SendSubjectNotice(state, 'O', NoticeSubject::Of(state, slot),
                      " faild a temp to perform OPER Login");
}

// The letters an O-line adds: its flags and "s", less those held already; "a" brings "q".
std::string NewOperLetters(std::string_view flags, std::string_view held) {
    // With flags "oa" and "s" already held, the walk over "oas" gives "oaq": the "s" is skipped
    // and the "a" brings its "q".
    std::string letters;
    const std::string walk = std::string(flags) + "s";
    for (char letter : walk) {
        if (Contains(held, letter)) continue;
        letters += letter == 'a' ? std::string("aq") : std::string(1, letter);
    }
    return letters;
}

// What DIE and RESTART differ in.
struct ServerStop {
    std::string_view word;
    char noticeLetter;
    std::string_view failure;
    // A pointer to member, so the password is read from the configuration when the command runs
    // and a reload takes effect without touching these constants.
    const std::string ServerConfig::*password;
    std::int16_t reboot;
};

constexpr ServerStop kDie{"DIE", 's', " faild a temp to perform a Server DIE",
                          &ServerConfig::DiePassword, 0};
constexpr ServerStop kRestart{"RESTART", 'O', " faild a temp to perform a Server RESTART",
                              &ServerConfig::RestartPassword, -1};

void StopServer(ServerState& state, ServerControl& control, const ServerStop& stop, Text rest,
                Slot slot) {
    // The rest "secret going down " gives the password "secret" and the reason "going down"; the
    // blank appended to the line is dropped. A missing reason is accepted.
    const Text password = Before(rest, ' ');
    // A leading colon stays part of the reason.
    std::string reason(DropLast(After(rest, ' ')));
    if (password.empty()) {
        SendToSlot(state, slot, NotEnoughParametersReply(state, slot, stop.word));
        return;
    }
    if (!IsOperator(state, slot)) {
        SendToSlot(state, slot, PermissionDeniedReply(state, slot));
        SendSubjectNotice(state, stop.noticeLetter, NoticeSubject::Of(state, slot), stop.failure);
        return;
    }
    // Being an operator is not enough, the password must fit too. A wrong one is answered to the
    // requester alone, without the notice that a non-operator's attempt raises.
    if (!PasswordMatches(password, state.config.*stop.password)) {
        SendPasswordIncorrect(state, slot);
        return;
    }
    control.cSysRD(stop.reboot, reason, slot);
}

}  // namespace

void HandleOper(ServerState& state, Text name, Text password, Slot slot) {
    const auto& w = state.window;
    // The lists are joined by index, so the shortest bounds the search and keeps the index valid
    // in all four. With three names but two masks the count is 2, and the third name is treated as
    // unknown.
    const std::size_t count =
        std::min({w.List_SO.size(), w.List_SOP.size(), w.List_SOA.size(), w.List_SOM.size()});
    std::size_t line = 0;
    while (line < count && !EqualsIgnoreCase(w.List_SO[line], name)) ++line;
    if (line == count) {
        RefuseOper(state, slot);
        return;
    }
    if (!PasswordMatches(password, w.List_SOP[line])) {
        SendPasswordIncorrect(state, slot);
        return;
    }
    auto& r = state.conns[slot];
    // An ill-formed mask admits nobody.
    if (MatchMask(w.List_SOA[line], r.Ident + "@" + r.RealHost) != MaskMatch::Match) {
        RefuseOper(state, slot);
        return;
    }

    // The level is worked out from these new letters alone. When none of them is a level letter,
    // modes, level and counts stay as they are.
    const std::string letters = NewOperLetters(w.List_SOM[line], r.UserModes);
    std::int16_t level = 0;
    // The index in kOperLevels is the level. It starts at 1 because 0 means no operator, and the
    // loop runs to the end so that the highest wins: letters for levels 2 and 4 give 4.
    for (std::size_t l = 1; l < kOperLevels.size(); ++l) {
        if (Contains(letters, kOperLevels[l].letter)) level = static_cast<std::int16_t>(l);
    }
    const std::string granted = Numeric(state, slot, "381", " :You are now an IRC operator");
    if (level == 0) {
        SendToSlot(state, slot, granted);
        return;
    }
    // Read before the level is overwritten: the operator count below goes up only on a change from
    // 0, so a second OPER does not count the same user twice.
    const std::int16_t before = r.OperLevel;
    r.UserModes += letters;
    r.OperLevel = level;
    // The end of the connection takes an i off the count, so one that OPER adds is counted.
    if (Contains(letters, 'i')) CheckedIncrement(state.status().lbl_IU);
    SendToSlot(state, slot,
               UserLine(RealPrefix(state, slot), "MODE " + r.Nick() + " :+" + letters) + granted);
    if (before == 0) CheckedIncrement(state.status().lbl_CO);
    SendSubjectNotice(state, 's', NoticeSubject::Of(state, slot),
                      " is now a " + std::string(OperLevelTitle(level)));
}

void HandleKill(ServerState& state, Text rest, Slot slot) {
    const Text nick = Before(rest, ' ');
    // The appended blank goes first, then the colon: "bob :bad words " gives "bad words", and a
    // reason of a lone colon ends up empty and is answered with 461.
    const Text reason = DropColon(DropLast(After(rest, ' ')));
    if (nick.empty() || reason.empty()) {
        SendToSlot(state, slot, NotEnoughParametersReply(state, slot, "KILL"));
        return;
    }
    if (!IsOperator(state, slot)) {
        SendToSlot(state, slot, PermissionDeniedReply(state, slot));
        SendSubjectNotice(state, 'O', NoticeSubject::Of(state, slot),
                          " faild a temp to perform a User KILL");
        return;
    }
    const Slot victim = state.conns.FindNick(nick);
    // Slot 0 stands for no connection.
    if (victim == 0) {
        SendToSlot(state, slot, NoSuchNickReply(state, slot, nick));
        return;
    }
    // Kept in a string of its own, because operators can name themselves and the slot's record may
    // then be freed during the kill.
    const std::string killer = state.conns[slot].Nick();
    LocalKill(state, victim, killer, reason, slot, false, false);
}

void HandleDie(ServerState& state, ServerControl& control, Text rest, Slot slot) {
    StopServer(state, control, kDie, rest, slot);
}

void HandleRestart(ServerState& state, ServerControl& control, Text rest, Slot slot) {
    StopServer(state, control, kRestart, rest, slot);
}

void HandleRehash(ServerState& state, ServerControl& control, Text word, Slot slot) {
    word = DropColon(word);
    if (!IsOperator(state, slot)) {
        SendToSlot(state, slot, PermissionDeniedReply(state, slot));
        return;
    }
    // A bare REHASH or this server's own name, in either case of letters, goes ahead; another name
    // gets 402 and nothing is reloaded.
    if (!word.empty() && !EqualsIgnoreCase(word, state.identity.ServerName)) {
        SendToSlot(state, slot,
                   Numeric(state, slot, "402", " " + std::string(word) + " :No such server"));
        return;
    }
    // Sent before the reload, while the requester is sure to have a connection to receive it.
    SendToSlot(state, slot, Numeric(state, slot, "382", " Wrenhollow.Conf :Rehashing..."));
    // The reload's sweep may end the requester; the steps go on, his lines are lost and the
    // notice carries the empty nick his freed slot holds.
    control.LoadConfig();
    control.LoadMotd();
    const std::string notice =
        "*** Notice -- " + state.conns[slot].Nick() + " is rehashing Server config file";
    SendModeHolderNotice(state, 's', notice);
    // Set outright from the channels that stand after the reload, not stepped up or down like the
    // counts in HandleOper.
    state.status().lbl_CC = static_cast<std::int32_t>(state.channels.Count());
    SendToSlot(state, slot, Numeric(state, slot, "382", " Wrenhollow.Conf :Rehashed!"));
}

}  // namespace ircd
