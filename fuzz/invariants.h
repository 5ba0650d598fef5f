#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "check.h"
#include "model/text.h"
#include "saved_world.h"
#include "support/channel_check.h"

namespace ircd::fuzz {

// Commands whose first parameter is the receiver of the line.
inline bool NamesReceiver(std::string_view command) {
    const bool numeric =
        command.size() == 3 && command.find_first_not_of("0123456789") == std::string_view::npos;
    return numeric || command == "NOTICE" || command == "PRIVMSG" || command == "KILL" ||
           command == "INVITE";
}

// One line as a client reads it, without its CR LF: no CR, LF or NUL inside, 512 bytes at most
// with its CR LF, no prefix without a nick, and no command word or receiver left empty (a client
// reads such a line one parameter short). Empty parameters further on and trailing blanks are
// forms that parse.
inline const char* LineFault(std::string_view line) {
    if (line.size() + 2 > 512) return "a line over 512 bytes";
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return "a CR, LF or NUL inside a line";
    std::string_view rest = line;
    if (!rest.empty() && rest[0] == ':') {
        const auto blank = rest.find(' ');
        if (blank == std::string_view::npos) return "a prefix alone";
        const std::string_view prefix = rest.substr(1, blank - 1);
        if (prefix.empty() || prefix[0] == '!' || prefix[0] == '@') return "a prefix without nick";
        rest.remove_prefix(blank + 1);
    }
    const std::string_view command = Before(rest, ' ');
    if (command.empty()) return "an empty command word";
    if (!NamesReceiver(command)) return nullptr;
    if (!Contains(rest, ' ')) return "no receiver";
    const std::string_view params = After(rest, ' ');
    if (params.empty() || params[0] == ' ' || params[0] == ':') return "an empty receiver";
    return nullptr;
}

inline void ReportLine(const char* fault, Slot slot, std::string_view text) {
    if (fault == nullptr) return;
    std::fprintf(stderr, "to slot %d: %.*s\n", slot, static_cast<int>(text.size()), text.data());
    Require(false, fault);
}

// Every write is whole lines, each of a form clients read. With FUZZ_SHOW set in the
// environment each write is printed, to read what an input did.
inline void CheckWrites(const test::RecordingSockets& sockets) {
    static const bool show = std::getenv("FUZZ_SHOW") != nullptr;
    for (const auto& write : sockets.writes) {
        std::string_view text = write.text;
        if (show) std::fprintf(stderr, "> %d %s", write.slot, write.text.c_str());
        if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n")
            ReportLine("a write that does not end in CR LF", write.slot, text);
        for (auto end = text.find(kCrLf); end != std::string_view::npos; end = text.find(kCrLf)) {
            const std::string_view line = text.substr(0, end);
            ReportLine(LineFault(line), write.slot, line);
            text.remove_prefix(end + kCrLf.size());
        }
    }
}

// The records agree with themselves: the channel invariants, the counters against the records,
// the nick index, and no freed slot left with anything in it.
inline void CheckRecords(const SavedWorld& world) {
    const ServerState& s = *world.w.state;
    const std::string channels = test::ChannelInvariantFault(s);
    if (!channels.empty()) std::fprintf(stderr, "%s\n", channels.c_str());
    Require(channels.empty(), "the channel invariants");

    std::int32_t users = 0, unregistered = 0, operators = 0, invisible = 0;
    for (Slot slot = s.conns.FirstUsed(); slot != 0; slot = s.conns.NextUsed(slot)) {
        const auto& r = s.conns[slot];
        ++(s.conns.IsRegistered(slot) ? users : unregistered);
        if (r.OperLevel != 0) ++operators;
        if (Contains(r.UserModes, 'i')) ++invisible;
        const Slot found = s.conns.FindNick(r.Nick());
        Require(found != 0 && found <= slot && EqualsIgnoreCase(s.conns[found].Nick(), r.Nick()),
                "the nick index finds every used slot's nick");
    }
    const auto& c = s.status();
    Require(c.lbl_CU == users && c.lbl_CGU == users, "the user counts");
    Require(c.lbl_UC == unregistered, "the count of unregistered connections");
    Require(c.lbl_CO == operators, "the operator count");
    Require(c.lbl_IU == invisible, "the invisible count");

    for (const Slot slot : world.Slots()) {
        const auto& r = s.conns[slot];
        // Lines that wait hold their connection's input back, and a waiting LIST keeps its
        // place.
        if (!r.SlotFree()) {
            Require(r.ReadingPaused == (world.w.sockets.paused.count(slot) != 0),
                    "the record knows whether its reading is paused");
            if (r.PendingReply || !r.InQueue.Empty())
                Require(r.ReadingPaused, "lines that wait pause their connection's reading");
        }
        if (r.PendingReply) {
            if (const auto* list = std::get_if<ListProgress>(&*r.PendingReply))
                Require(list->Next <= list->Channels->size(), "a waiting LIST keeps its place");
        }
        if (!r.SlotFree()) continue;
        Require(
            r.Nick().empty() && r.JoinedChannels.empty() && r.UserModes.empty() && r.OperLevel == 0,
            "a freed slot is empty");
    }
}

}  // namespace ircd::fuzz
