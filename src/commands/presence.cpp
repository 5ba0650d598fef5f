#include "commands/presence.h"

#include <string>

#include "channels/channel_replies.h"
#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

// The reply's entries, one per word that names a connection, in the order of the words. A bare
// request is answered with 461 and then the empty reply.
template <typename Entry>
void AnswerNickList(ServerState& state, Slot slot, std::string_view rest, std::string_view numeric,
                    Entry entry) {
    // Notify lists send the nicks as a trailing parameter.
    std::string_view words = TrimBlanks(DropColon(TrimBlanks(rest)));
    if (words.empty()) {
        SendToSlot(state, slot, NotEnoughParametersReply(state, slot, ""));
    }
    std::string entries;
    while (!words.empty()) {
        const std::string_view word = CutWord(words);
        if (word.empty()) continue;
        const Slot found = state.conns.FindNick(word);
        if (found != 0) entries += entry(found);
    }
    SendToSlot(state, slot, Numeric(state, slot, numeric, " :" + entries));
}

}  // namespace

void HandleAway(ServerState& state, std::string_view rest, Slot slot) {
    auto& r = state.conns[slot];
    const bool colon = !rest.empty() && rest.front() == ':';
    // A one-word text sent without its colon is a text all the same.
    const bool bare_text = !colon && rest.find_first_not_of(' ') != std::string_view::npos;
    if (colon || bare_text) {
        r.AwayMessage = std::string(DropColon(rest));
        SendToSlot(state, slot,
                   Numeric(state, slot, "306", " :You have been marked as being away"));
    } else {
        r.AwayMessage.clear();
        SendToSlot(state, slot,
                   Numeric(state, slot, "305", " :You are no longer marked as being away"));
    }
}

void HandleIson(ServerState& state, Slot slot, std::string_view rest) {
    AnswerNickList(state, slot, rest, "303",
                   [&](Slot found) { return state.conns[found].Nick() + " "; });
}

void HandleUserhost(ServerState& state, Slot slot, std::string_view rest) {
    const bool asker_is_oper = state.conns[slot].OperLevel != 0;
    AnswerNickList(state, slot, rest, "302", [&](Slot found) {
        const auto& r = state.conns[found];
        std::string entry = r.Nick();
        if (r.OperLevel != 0) entry += '*';
        entry += '=';
        entry += r.AwayMessage.empty() ? '+' : '-';
        entry += r.Ident;
        entry += '@';
        entry += asker_is_oper ? r.RealHost : r.VisibleHost;
        entry += ' ';
        return entry;
    });
}

}  // namespace ircd
