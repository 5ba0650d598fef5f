/*
 * Binds command handlers to the entries of the command table. Most are plain functions assigned
 * directly; die, restart and rehash also need the server control object, so small lambdas carry a
 * reference to it and pass it on. Each assignment stands by itself, so their order does not
 * matter, and entries not assigned here are left as they were.
 */
#include "shell/command_wiring.h"

#include "chanmodes/channel_mode.h"
#include "channels/join.h"
#include "channels/kick.h"
#include "channels/names_list.h"
#include "channels/part.h"
#include "channels/topic.h"
#include "commands/identity.h"
#include "commands/messages.h"
#include "commands/oper.h"
#include "commands/presence.h"
#include "commands/server_bans.h"
#include "commands/server_info.h"
#include "commands/stats.h"
#include "commands/user_queries.h"
#include "commands/welcome.h"

namespace ircd {

// Calling this again assigns the same handlers, with the three lambdas bound to the control given
// last.
void WireCommands(CommandTable& table, ServerControl& control) {
    table.SendMotd = SendMotd;
    table.HandleLicense = HandleLicense;
    table.SendLusers = SendLusers;

    table.HandlePrivmsg = HandlePrivmsg;
    table.HandleNotice = HandleNotice;
    table.HandleAway = HandleAway;
    table.HandleIson = HandleIson;
    table.HandleUserhost = HandleUserhost;

    table.HandleOper = HandleOper;
    table.HandleKill = HandleKill;
    // The entry is called with state, text and slot only; the lambda supplies control as the
    // second argument. It holds a reference, not a copy, so control must outlive every call made
    // through the table.
    table.HandleDie = [&control](ServerState& state, std::string_view rest, Slot slot) {
        HandleDie(state, control, rest, slot);
    };
    table.HandleRestart = [&control](ServerState& state, std::string_view rest, Slot slot) {
        HandleRestart(state, control, rest, slot);
    };
    table.HandleRehash = [&control](ServerState& state, std::string_view word, Slot slot) {
        HandleRehash(state, control, word, slot);
    };
    table.HandleAkill = HandleAkill;
    table.HandleKline = HandleKline;
    table.HandleRakill = HandleRakill;
    table.HandleUnkline = HandleUnkline;
    table.HandleSethost = HandleSethost;
    table.HandleSetident = HandleSetident;
    table.HandleSetname = HandleSetname;
    table.HandleChghost = HandleChghost;
    table.HandleChgident = HandleChgident;
    table.HandleChgname = HandleChgname;

    table.HandleWhois = HandleWhois;
    table.HandleWho = HandleWho;
    table.HandleWhowas = HandleWhowas;
    table.HandleTime = HandleTime;
    table.HandleStatus = HandleStatus;
    table.HandleInfo = HandleInfo;
    table.HandleLinks = HandleLinks;
    table.HandleMisc = HandleMisc;
    table.HandleLogo = HandleLogo;
    table.HandleStats = HandleStats;

    table.HandleJoin = HandleJoin;
    table.HandlePart = HandlePart;
    table.HandleKick = HandleKick;
    table.HandleNames = HandleNames;
    table.HandleList = HandleList;
    table.HandleInvite = HandleInvite;
    table.HandleChannelMode = HandleChannelMode;
    table.HandleTopic = HandleTopic;
}

}  // namespace ircd
