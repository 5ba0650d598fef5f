#include "clients/dispatch.h"

#include <array>
#include <string>

#include "channels/channel_replies.h"
#include "clients/command_stats.h"
#include "clients/end_connection.h"
#include "clients/flood_control.h"
#include "clients/inline_commands.h"
#include "clients/intake.h"
#include "clients/user_modes.h"
#include "model/checked.h"
#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

using Text = std::string_view;

// What a command's handling is given: the whole line and the rest after the word and its
// blank, both ending with the appended blank.
struct Call {
    ServerState& state;
    const CommandTable& table;
    Text line;
    Text rest;
    Slot slot;
};

struct Command {
    const char* word;
    int entry;
    bool message;  // PRIVMSG and NOTICE pass the message flood control first
    void (*run)(const Call& c);
};

// The text from after the first blank up to the next one; empty when no further blank follows.
Text SecondWord(Text text) {
    const Text after = After(text, ' ');
    return Contains(after, ' ') ? Before(after, ' ') : Text{};
}

void KickSplit(const Call& c) {
    const Text channel = Before(c.rest, ' ');
    const Text remainder = After(c.rest, ' ');
    const Text victim = Contains(remainder, ' ') ? Before(remainder, ' ') : Text{};
    std::string reason(DropColon(After(remainder, ' ')));
    if (reason.empty()) reason = c.state.conns[c.slot].Nick() + " ";
    reason.pop_back();
    c.table.HandleKick(c.state, channel, victim, reason, c.slot);
}

void TopicSplit(const Call& c) {
    const Text channel = Before(c.rest, ' ');
    const Text after = After(c.rest, ' ');
    const Text topic = DropLast(DropColon(after));
    // Nothing but blanks after the channel name asks for the topic.
    const bool query = after.find_first_not_of(' ') == Text::npos;
    c.table.HandleTopic(c.state, c.slot, channel, topic, query);
}

void ModeSplit(const Call& c) {
    const Text from_target = FromChar(c.line, 6);
    const Text target = Before(from_target, ' ');
    const Text after_target = After(from_target, ' ');
    // Modes word and parameters exist only when a blank ends the modes word.
    const bool modes_end = Contains(after_target, ' ');
    const Text modes = modes_end ? Before(after_target, ' ') : Text{};
    const Text params = modes_end ? DropLast(After(after_target, ' ')) : Text{};
    if (target.empty()) {
        SendToSlot(c.state, c.slot, NotEnoughParametersReply(c.state, c.slot, "MODE"));
        return;
    }
    if (target[0] == '#') {
        c.table.HandleChannelMode(c.state, c.slot, target, modes, params);
    } else {
        SetUserModes(c.state, c.slot, target, modes, false);
    }
}

void OperSplit(const Call& c) {
    const Text from_name = FromChar(c.line, 6);
    const Text name = Before(from_name, ' ');
    const Text password = SecondWord(from_name);
    if (name.empty() || password.empty()) {
        SendToSlot(c.state, c.slot, NotEnoughParametersReply(c.state, c.slot, "OPER"));
        return;
    }
    c.table.HandleOper(c.state, name, password, c.slot);
}

// In the order the words are tried. Each row names the handler its word reaches and the file
// that holds it; the shell wires the table's handlers (shell/command_wiring.cpp).
// clang-format off
const std::array<Command, 51> kChain{{
    {"MOTD", kStatMotd, false,  // SendMotd, commands/welcome.cpp
     [](const Call& c) { c.table.SendMotd(c.state, c.slot); }},
    {"LICENSE", kNoStat, false,  // HandleLicense, commands/welcome.cpp
     [](const Call& c) { c.table.HandleLicense(c.state, c.slot); }},
    {"LUSERS", kStatLusers, false,  // SendLusers, commands/welcome.cpp
     [](const Call& c) { c.table.SendLusers(c.state, c.slot); }},
    {"ISON", kStatIson, false,  // HandleIson, commands/presence.cpp
     [](const Call& c) { c.table.HandleIson(c.state, c.slot, c.rest); }},
    {"USERHOST", kStatUserhost, false,  // HandleUserhost, commands/presence.cpp
     [](const Call& c) { c.table.HandleUserhost(c.state, c.slot, c.rest); }},
    {"REHASH", kStatRehash, false,  // HandleRehash, commands/oper.cpp
     [](const Call& c) { c.table.HandleRehash(c.state, Before(c.rest, ' '), c.slot); }},
    {"STATS", kStatStats, false,  // HandleStats, commands/stats.cpp
     [](const Call& c) { c.table.HandleStats(c.state, c.slot, c.line); }},
    {"INFO", kStatInfo, false,  // HandleInfo, commands/server_info.cpp
     [](const Call& c) { c.table.HandleInfo(c.state, c.slot); }},
    {"MISC", kNoStat, false,  // HandleMisc, commands/server_info.cpp
     [](const Call& c) { c.table.HandleMisc(c.state, c.slot); }},
    {"LOGO", kNoStat, false,  // HandleLogo, commands/server_info.cpp
     [](const Call& c) { c.table.HandleLogo(c.state, c.slot); }},
    {"SUMMON", kStatSummon, false,  // SendSummon, clients/inline_commands.cpp
     [](const Call& c) { SendSummon(c.state, c.slot); }},
    {"ADMIN", kStatAdmin, false,  // SendAdmin, clients/inline_commands.cpp
     [](const Call& c) { SendAdmin(c.state, c.slot); }},
    {"VERSION", kStatVersion, false,  // SendVersion, clients/inline_commands.cpp
     [](const Call& c) { SendVersion(c.state, c.slot); }},
    {"PRIVMSG", kStatPrivmsg, true,  // HandlePrivmsg, commands/messages.cpp
     [](const Call& c) { c.table.HandlePrivmsg(c.state, c.slot, c.line); }},
    {"NOTICE", kStatNotice, true,  // HandleNotice, commands/messages.cpp
     [](const Call& c) { c.table.HandleNotice(c.state, c.slot, c.line); }},
    {"KILL", kStatKill, false,  // HandleKill, commands/oper.cpp
     [](const Call& c) { c.table.HandleKill(c.state, c.rest, c.slot); }},
    {"DIE", kStatDie, false,  // HandleDie, commands/oper.cpp
     [](const Call& c) { c.table.HandleDie(c.state, c.rest, c.slot); }},
    {"KLINE", kStatKline, false,  // HandleKline, commands/server_bans.cpp
     [](const Call& c) { c.table.HandleKline(c.state, c.rest, c.slot); }},
    {"WHOIS", kStatWhois, false,  // HandleWhois, commands/user_queries.cpp
     [](const Call& c) { c.table.HandleWhois(c.state, c.rest, c.slot); }},
    {"WHO", kNoStat, false,  // HandleWho, commands/user_queries.cpp
     [](const Call& c) { c.table.HandleWho(c.state, c.rest, c.slot); }},
    {"WHOWAS", kNoStat, false,  // HandleWhowas, commands/user_queries.cpp
     [](const Call& c) { c.table.HandleWhowas(c.state, c.rest, c.slot); }},
    {"INVITE", kNoStat, false,  // HandleInvite, channels/names_list.cpp
     [](const Call& c) { c.table.HandleInvite(c.state, "", "", c.slot); }},
    {"AWAY", kStatAway, false,  // HandleAway, commands/presence.cpp
     [](const Call& c) { c.table.HandleAway(c.state, c.rest, c.slot); }},
    {"AKILL", kStatAkill, false,  // HandleAkill, commands/server_bans.cpp
     [](const Call& c) { c.table.HandleAkill(c.state, c.rest, c.slot); }},
    {"RAKILL", kStatRakill, false,  // HandleRakill, commands/server_bans.cpp
     [](const Call& c) { c.table.HandleRakill(c.state, c.rest, c.slot); }},
    {"UNKLINE", kStatUnkline, false,  // HandleUnkline, commands/server_bans.cpp
     [](const Call& c) { c.table.HandleUnkline(c.state, c.rest, c.slot); }},
    {"LINKS", kStatLinks, false,  // HandleLinks, commands/server_info.cpp
     [](const Call& c) { c.table.HandleLinks(c.state, c.slot, c.rest); }},
    {"NAMES", kStatNamesList, false,  // HandleNames, channels/names_list.cpp
     [](const Call& c) { c.table.HandleNames(c.state, c.slot, c.rest); }},
    {"LIST", kStatNamesList, false,  // HandleList, channels/names_list.cpp
     [](const Call& c) { c.table.HandleList(c.state, c.slot, c.rest); }},
    {"PING", kStatPing, false,  // AnswerPing, clients/inline_commands.cpp
     [](const Call& c) { AnswerPing(c.state, c.line, c.slot); }},
    {"RESTART", kStatRestart, false,  // HandleRestart, commands/oper.cpp
     [](const Call& c) { c.table.HandleRestart(c.state, c.rest, c.slot); }},
    {"PONG", kStatPong, false,  // none: it only counts
     [](const Call&) {}},
    {"KICK", kNoStat, false,  // HandleKick, channels/kick.cpp
     KickSplit},
    {"QUIT", kStatQuit, false,  // HandleQuit, clients/inline_commands.cpp
     [](const Call& c) { HandleQuit(c.state, c.line, c.slot); }},
    {"USERS", kStatUsers, false,  // SendUsers, clients/inline_commands.cpp
     [](const Call& c) { SendUsers(c.state, c.slot); }},
    {"JOIN", kStatJoin, false,  // HandleJoin, channels/join.cpp
     [](const Call& c) { c.table.HandleJoin(c.state, c.state.conns[c.slot].Nick(), c.slot, c.rest); }},
    {"PART", kStatPart, false,  // HandlePart, channels/part.cpp
     [](const Call& c) { c.table.HandlePart(c.state, c.state.conns[c.slot].Nick(), c.slot, c.rest); }},
    {"MODE", kStatMode, false,  // a channel: HandleChannelMode, chanmodes/channel_mode.cpp
     ModeSplit},                // a nick: SetUserModes, clients/user_modes.cpp
    {"TIME", kStatTime, false,  // HandleTime, commands/server_info.cpp
     [](const Call& c) { c.table.HandleTime(c.state, c.slot); }},
    {"TOPIC", kStatTopic, false,  // HandleTopic, channels/topic.cpp
     TopicSplit},
    {"SETHOST", kStatSethost, false,  // HandleSethost, commands/identity.cpp
     [](const Call& c) { c.table.HandleSethost(c.state, c.rest, c.slot); }},
    {"SETIDENT", kStatSetident, false,  // HandleSetident, commands/identity.cpp
     [](const Call& c) { c.table.HandleSetident(c.state, c.rest, c.slot); }},
    {"SETNAME", kStatSetname, false,  // HandleSetname, commands/identity.cpp
     [](const Call& c) { c.table.HandleSetname(c.state, c.rest, c.slot); }},
    {"CHGHOST", kStatChghost, false,  // HandleChghost, commands/identity.cpp
     [](const Call& c) { c.table.HandleChghost(c.state, Before(c.rest, ' '), After(c.rest, ' '), c.slot); }},
    {"CHGIDENT", kStatChgident, false,  // HandleChgident, commands/identity.cpp
     [](const Call& c) { c.table.HandleChgident(c.state, Before(c.rest, ' '), After(c.rest, ' '), c.slot); }},
    {"CHGNAME", kStatChgname, false,  // HandleChgname, commands/identity.cpp
     [](const Call& c) { c.table.HandleChgname(c.state, Before(c.rest, ' '), After(c.rest, ' '), c.slot); }},
    {"SHUN", kNoStat, false,  // SendShun, clients/inline_commands.cpp
     [](const Call& c) { SendShun(c.state, c.slot); }},
    {"SAJOIN", kStatSajoin, false,  // SendLamerNotice, clients/inline_commands.cpp
     [](const Call& c) { SendLamerNotice(c.state, c.slot); }},
    {"SAPART", kStatSapart, false,  // SendLamerNotice, clients/inline_commands.cpp
     [](const Call& c) { SendLamerNotice(c.state, c.slot); }},
    {"STATUS", kStatStatus, false,  // HandleStatus, commands/server_info.cpp
     [](const Call& c) { c.table.HandleStatus(c.state, c.slot); }},
    {"OPER", kStatOper, false,  // HandleOper, commands/oper.cpp
     OperSplit},
}};
// clang-format on

}  // namespace

void DispatchCommand(ServerState& state, const CommandTable& table, std::string_view line,
                     Slot slot) {
    for (const Command& command : kChain) {
        const std::string_view word = command.word;
        if (!MatchesCommand(line, word)) continue;
        if (command.message && !PassMessageFloodControl(state, slot)) return;
        CountCommand(state, command.entry, line);
        command.run(Call{state, table, line, FromChar(line, word.size() + 2), slot});
        return;
    }
    SendUnknownCommand(state, slot, ToUpper(Before(line, ' ')));
}

}  // namespace ircd
