#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// Entry numbers of CommandStats by command word; STATS M lists them in an order of its own.
enum CommandStatEntry : int {
    kStatMode = 0,
    kStatUser = 1,
    kStatOper = 2,
    kStatMotd = 3,
    kStatNick = 4,
    kStatUsers = 5,
    kStatStats = 6,
    kStatAdmin = 7,
    kStatInfo = 8,
    kStatVersion = 9,
    kStatRehash = 10,
    kStatKill = 11,
    kStatJoin = 12,
    kStatPart = 13,
    kStatTime = 14,
    kStatQuit = 15,
    kStatNotice = 16,
    kStatPrivmsg = 17,
    kStatPong = 18,
    kStatLusers = 19,
    kStatPass = 20,
    kStatDie = 21,
    kStatRestart = 22,
    kStatAkill = 23,
    kStatRakill = 24,
    kStatKline = 25,
    kStatUnkline = 26,
    kStatSummon = 27,
    kStatWhois = 28,
    kStatAway = 29,
    kStatLinks = 37,
    kStatNamesList = 42,
    kStatIson = 43,
    kStatUserhost = 44,
    kStatPing = 45,
    kStatTopic = 46,
    kStatSethost = 47,
    kStatSetident = 48,
    kStatSetname = 49,
    kStatChghost = 50,
    kStatChgident = 51,
    kStatChgname = 52,
    kStatStatus = 53,
    kStatSajoin = 54,
    kStatSapart = 55,
    kStatServer = 56,
    kNoStat = -1,
};

// Counts one matched command word: one use and the length of the line (with its appended
// blank). Neither count passes 32767; an addition that would is left out.
void CountCommand(ServerState& state, int entry, std::string_view line);

}  // namespace ircd
