#include "commands/messages.h"

#include <string>

#include "channels/channel_replies.h"
#include "channels/messages.h"
#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

struct TargetAndText {
    std::string_view target;
    std::string_view text;
};

// The target starts right after the command word and its blank (`start`, counted from 0) and
// ends at the first blank after its first character; the text is the rest after that blank, less
// the colon that introduces it when there is one. No such blank leaves the target empty.
TargetAndText CutTargetAndText(std::string_view line, std::size_t start) {
    if (!line.empty()) line.remove_suffix(1);
    const auto blank = line.find(' ', start + 1);
    if (blank == std::string_view::npos || start >= line.size()) return {};
    const std::string_view target = line.substr(start, blank - start);
    return {target, DropColon(line.substr(blank + 1))};
}

// What the two commands share after the cut: false when the line was answered.
bool CheckCut(ServerState& state, Slot slot, const TargetAndText& cut, std::string_view word) {
    if (cut.target.empty()) {
        SendToSlot(state, slot, NotEnoughParametersReply(state, slot, word));
        return false;
    }
    if (cut.text.empty()) {
        SendToSlot(state, slot, NoTextToSendReply(state, slot));
        return false;
    }
    return true;
}

// The recipient's slot, or 0 after the 401 was sent.
Slot FindRecipient(ServerState& state, Slot slot, std::string_view target) {
    const Slot to = state.conns.FindNick(target);
    if (to == 0) SendToSlot(state, slot, NoSuchNickReply(state, slot, target));
    return to;
}

std::string RelayedLine(const ServerState& state, Slot from, std::string_view word,
                        const TargetAndText& cut) {
    std::string text(word);
    text += ' ';
    text += cut.target;
    text += " :";
    text += cut.text;
    return UserLine(VisiblePrefix(state, from), text);
}

}  // namespace

void HandlePrivmsg(ServerState& state, Slot slot, std::string_view line) {
    const TargetAndText cut = CutTargetAndText(line, 8);
    if (!CheckCut(state, slot, cut, "PRIVMSG")) return;
    state.conns[slot].IdleSeconds = 0;
    if (cut.target.front() == '#') {
        RelayChannelPrivmsg(state, cut.target, cut.text, slot);
        return;
    }
    const Slot to = FindRecipient(state, slot, cut.target);
    if (to == 0) return;
    SendToSlot(state, to, RelayedLine(state, slot, "PRIVMSG", cut));
    const auto& recipient = state.conns[to];
    if (!recipient.AwayMessage.empty()) {
        SendToSlot(
            state, slot,
            Numeric(state, slot, "301", " " + recipient.Nick() + " :" + recipient.AwayMessage));
    }
}

void HandleNotice(ServerState& state, Slot slot, std::string_view line) {
    const TargetAndText cut = CutTargetAndText(line, 7);
    if (!CheckCut(state, slot, cut, "NOTICE")) return;
    if (cut.target.front() == '#') {
        RelayChannelNotice(state, cut.target, cut.text, slot);
        return;
    }
    const Slot to = FindRecipient(state, slot, cut.target);
    if (to == 0) return;
    SendToSlot(state, to, RelayedLine(state, slot, "NOTICE", cut));
}

}  // namespace ircd
