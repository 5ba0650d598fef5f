/*
 * Answers STATS according to its letter: uptime and peak connections, O-lines, command usage or
 * server bans. HandleStats cuts the letter from a fixed place in the line and builds the closing
 * 219 before it picks a report. The U and M reports attach that closing line to their last write
 * and return; the others send a write per row, if they have rows, and leave the switch for the
 * shared send at the end.
 */
#include "commands/stats.h"

#include <array>
#include <string>
#include <vector>

#include "channels/channel_replies.h"
#include "clients/command_stats.h"
#include "model/line_forms.h"
#include "model/macros.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

struct StatsRow {
    const char* label;
    // Index into state.commandStats, within whose bounds it has to lie; the label is only the text
    // printed beside it.
    int entry;
};

// The M report's rows in their order. The last ten print entries that no command adds to.
const std::array<StatsRow, 50> kStatsCommandRows{{
    {"MODE", kStatMode},
    {"USER", kStatUser},
    {"OPER", kStatOper},
    {"MOTD", kStatMotd},
    {"NICK", kStatNick},
    {"USERS", kStatUsers},
    {"STATS", kStatStats},
    {"ADMIN", kStatAdmin},
    {"INFO", kStatInfo},
    {"VERION", kStatVersion},
    {"JOIN", kStatJoin},
    {"PART", kStatPart},
    {"NAMES", kStatNamesList},
    {"TIME", kStatTime},
    {"QUIT", kStatQuit},
    {"NOTICE", kStatNotice},
    {"PRIVMSG", kStatPrivmsg},
    {"ISON", kStatIson},
    {"USERHOST", kStatUserhost},
    {"PING", kStatPing},
    {"TOPIC", kStatTopic},
    {"SETHOST", kStatSethost},
    {"SETIDENT", kStatSetident},
    {"SETNAME", kStatSetname},
    {"CHGHOST", kStatChghost},
    {"CHGIDENT", kStatChgident},
    {"CHGNAME", kStatChgname},
    {"PONG", kStatPong},
    {"LUSERS", kStatLusers},
    {"AWAY", kStatAway},
    {"WHOIS", kStatWhois},
    {"AKILL", kStatAkill},
    {"RAKILL", kStatRakill},
    {"KLINE", kStatKline},
    {"UNKLINE", kStatUnkline},
    {"DIE", kStatDie},
    {"RESTART", kStatRestart},
    {"PASS", kStatPass},
    {"SUMMON", kStatSummon},
    {"REHASH", kStatRehash},
    {"NICKSERV", 30},
    {"CHANSERV", 31},
    {"MEMOSERV", 32},
    {"OPERSERV", 33},
    {"STATSERV", 34},
    {"INFOSERV", 35},
    {"NETSERV", 36},
    {"SUPPORT", 38},
    {"MAINCHAN", 39},
    {"NETWORK", 40},
}};

// Rows 1-21, 22-27 and 28-50 go out in three writes.
constexpr std::array<std::size_t, 2> kStatsWriteBreaks{21, 27};

// Lets lists that belong together differ in length: a row whose mask, flags or reason is absent is
// still printed, with that field empty.
std::string At(const std::vector<std::string>& list, std::size_t i) {
    return i < list.size() ? list[i] : std::string();
}

// The fields of a 216 row are parted by blanks, so a reason such as "no spam" has to become
// "no_spam" to stay one field. The text is taken by value, which leaves the stored reason
// unchanged.
std::string BlanksAsUnderscores(std::string text) {
    for (char& c : text)
        if (c == ' ') c = '_';
    return text;
}

// One 216 line per ban of the list: host part first, user part last, split at the first "@".
void SendBanRows(ServerState& state, Slot slot, const ServerBanList& bans, std::string_view kind) {
    for (std::size_t i = 0; i < bans.Count(); ++i) {
        const std::string_view mask = bans.Masks[i];
        // For kind "K", mask "*@bad.host" and reason "no spam" the row reads ":K bad.host no_spam
        // * 0 -1".
        SendToSlot(state, slot,
                   Numeric(state, slot, "216",
                           " :" + std::string(kind) + " " + std::string(After(mask, '@')) + " " +
                               BlanksAsUnderscores(At(bans.Reasons, i)) + " " +
                               std::string(Before(mask, '@')) + " 0 -1"));
    }
}

}  // namespace

void HandleStats(ServerState& state, Slot slot, std::string_view line) {
    // Characters are counted from 1: five for the word, one for the blank, so the seventh is the
    // letter, as the "u" in "STATS u". Later characters are ignored, and a line that ends before
    // the seventh gets 461.
    const std::string_view letter = FromChar(line, 7).substr(0, 1);
    if (letter.empty()) {
        SendToSlot(state, slot, NotEnoughParametersReply(state, slot, "STATS"));
        return;
    }
    // A blank letter would leave the field empty, so "*" stands for it.
    const std::string end =
        Numeric(state, slot, "219",
                " " + std::string(letter == " " ? "*" : letter) + " :End of /STATS report");
    // Case is folded for the choice alone; the 219 built above repeats the letter as it was typed.
    switch (AsciiUpper(letter[0])) {
        case 'U':
            // All three lines leave in one write, closing line included, so this case returns
            // instead of reaching the send at the end.
            SendToSlot(state, slot,
                       Numeric(state, slot, "242", " :Server Up " + state.status().lbl_UT) +
                           Numeric(state, slot, "250",
                                   " :" + ExpandMacros(state,
                                                       "Highest connection count: %HighConC% "
                                                       "(%MLUsers% clients)",
                                                       slot)) +
                           end);
            return;
        case 'O': {
            const auto& w = state.window;
            // Every name in the list gets a row, even where HandleOper, bound by the shortest
            // list, would not reach it. The password list is not read.
            for (std::size_t i = 0; i < w.List_SO.size(); ++i) {
                SendToSlot(state, slot,
                           Numeric(state, slot, "243",
                                   " :O " + At(w.List_SOA, i) + " * " + w.List_SO[i] + " " +
                                       At(w.List_SOM, i) + " 1"));
            }
            break;
        }
        case 'M': {
            std::string lines;
            for (std::size_t row = 0; row < kStatsCommandRows.size(); ++row) {
                const auto& [label, entry] = kStatsCommandRows[row];
                const CommandStat& stat = state.commandStats[static_cast<std::size_t>(entry)];
                lines += Numeric(state, slot, "212",
                                 " :" + std::string(label) + " " + Decimal(stat.UseCount) + " " +
                                     Decimal(stat.ByteCount));
                // The breaks count rows from 1 while the index starts at 0: at index 20 the sum is
                // 21 and the first write goes out, at index 26 the second.
                if (row + 1 == kStatsWriteBreaks[0] || row + 1 == kStatsWriteBreaks[1]) {
                    SendToSlot(state, slot, lines);
                    // Without this the next write would repeat the rows already sent.
                    lines.clear();
                }
            }
            // Holds the rows after the second break together with the closing line.
            SendToSlot(state, slot, lines + end);
            return;
        }
        case 'K':
            // One letter reports both lists, the K-lines first; the kind at the start of each row
            // tells them apart.
            SendBanRows(state, slot, state.config.Klines, "K");
            SendBanRows(state, slot, state.config.Akills, "A");
            break;
        // An unknown letter is no error: it gets the closing 219 and no rows.
        default:
            break;
    }
    SendToSlot(state, slot, end);
}

}  // namespace ircd
