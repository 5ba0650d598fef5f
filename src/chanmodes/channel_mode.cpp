/*
 * Runs one channel MODE command: without a modes word it answers a query, otherwise it walks the
 * letters with a ModeWalk that carries the state between them. WalkLetter cuts the letter's
 * parameter, asks PlusGate on the "+" side and hands the letter to its family's handler. Replies
 * go out at once during the walk, while applied letters gather in the result and are broadcast as
 * one line at the end.
 */
#include "chanmodes/channel_mode.h"

#include <string>

#include "chanmodes/ban_lists.h"
#include "chanmodes/flag_modes.h"
#include "chanmodes/member_status.h"
#include "chanmodes/mode_walk.h"
#include "chanmodes/value_modes.h"
#include "channels/broadcasts.h"
#include "channels/channel_replies.h"
#include "channels/channel_table.h"
#include "model/line_forms.h"
#include "model/macros.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

// The parameters, each taken up to its blank. A blank is put at the end, so the last one is
// taken like the others; once they are used up, each letter gets "".
class ParamCutter {
  public:
    explicit ParamCutter(std::string_view params)
        : text_(std::string(params) + ' '), rest_(text_) {}
    // rest_ points into this object's own text_, so a copy would go on reading the buffer of the
    // original.
    ParamCutter(const ParamCutter&) = delete;
    ParamCutter& operator=(const ParamCutter&) = delete;

    std::string Next() { return std::string(CutWord(rest_)); }

  private:
    // Must stay declared before rest_: members are initialized in this order, and rest_ is made
    // from text_.
    std::string text_;
    std::string_view rest_;
};

void SendQuery(ServerState& state, Slot slot, const ChannelRecord& channel) {
    const std::string& name = channel.ChanName();
    SendToSlot(state, slot,
               Numeric(state, slot, "324", " " + name + " +" + channel.ChanModes) +
                   Numeric(state, slot, "329", " " + name + " " + Decimal(channel.ChanCreated())));
}

std::string FixedText(const ModeWalk& walk, std::string_view text) {
    return ExpandMacros(walk.state, text, walk.slot);
}

// The letter's own handling, for the side the walk is on.
void HandleLetter(ModeWalk& walk) {
    // The letters with a case here are exactly those in kParamChannelModes, so the default gets
    // only letters without a parameter. A new letter that takes one has to be added in both
    // places.
    switch (walk.letter) {
        case 'q':
        case 'a':
        case 'o':
        case 'h':
        case 'v':
            HandleMemberStatus(walk);
            break;
        case 'b':
        case 'e':
            HandleMaskList(walk);
            break;
        case 'l':
        case 'k':
        case 'L':
        case 'f':
            HandleValueMode(walk);
            break;
        default:
            HandleFlagMode(walk);
            break;
    }
}

// Skip drops this one letter and the walk goes on; End stops the whole command.
enum class Gate { Pass, Skip, End };

Gate PlusGate(ModeWalk& walk) {
    const char letter = walk.letter;
    const std::string& name = walk.channel.ChanName();
    if (walk.memberLevel == 0) {
        // A plain member may only list the bans and exceptions.
        if (letter == '+') return Gate::Pass;
        // The parameter is the letter's own, since b and e are among the letters that cut one just
        // before this gate.
        if ((letter == 'b' || letter == 'e') && walk.param.empty()) return Gate::Pass;
        walk.Reply(NotOperatorReply(walk.state, walk.slot, name));
        return Gate::End;
    }
    if (walk.memberLevel == 1) {
        if (Contains("+-vmntibe", letter)) return Gate::Pass;
        walk.Reply(Numeric(walk.state, walk.slot, "460",
                           " " + name + " :" + FixedText(walk, "Halfops cannot set mode") + " " +
                               std::string(1, letter)));
        return Gate::Skip;
    }
    // Channel status does not help here: even an owner needs the server operator level for these
    // letters.
    const int oper_level = walk.state.conns[walk.slot].OperLevel;
    if (letter == 'O' && oper_level == 0) {
        walk.Reply(ServerNotice(walk.state, walk.slot, "*** Only IRCops can set that mode"));
        return Gate::Skip;
    }
    if ((letter == 'A' || letter == 'H') && oper_level < 3) {
        walk.Reply(ServerNotice(walk.state, walk.slot, "*** Only admins can set that mode"));
        return Gate::Skip;
    }
    return Gate::Pass;
}

// One round of the walk; false when the command ends.
bool WalkLetter(ModeWalk& walk, ParamCutter& params) {
    const char letter = walk.letter;
    // An unknown letter returns before a parameter is cut, so in "+xo bob" the x draws a reply and
    // o still gets bob.
    if (!Contains(kChannelModeLetters, letter)) {
        walk.Reply(Numeric(
            walk.state, walk.slot, "472",
            " " + std::string(1, letter) + " :" + FixedText(walk, "is unknown mode char to me")));
        return true;
    }
    // Taken before any gate, so a refused letter uses up its parameter all the same.
    if (Contains(kParamChannelModes, letter)) walk.param = params.Next();

    if (walk.adding) {
        switch (PlusGate(walk)) {
            case Gate::End:
                return false;
            case Gate::Skip:
                return true;
            case Gate::Pass:
                break;
        }
        if (letter == '-') {
            walk.adding = false;
        } else if (letter != '+') {
            HandleLetter(walk);
        }
        return true;
    }
    if (walk.memberLevel == 0) {
        walk.Reply(NotOperatorReply(walk.state, walk.slot, walk.channel.ChanName()));
        return false;
    }
    if (letter == '+') {
        walk.adding = true;
    } else if (letter != '-') {
        HandleLetter(walk);
    }
    return true;
}

}  // namespace

void HandleChannelMode(ServerState& state, Slot slot, std::string_view chan, std::string_view modes,
                       std::string_view params) {
    ChannelRecord* channel = FindChannel(state, chan);
    if (channel == nullptr) {
        SendToSlot(state, slot, NoSuchChannelReply(state, slot, chan));
        return;
    }
    // The query is answered before the membership check, so a requester outside the channel gets
    // it too.
    if (modes.empty()) {
        SendQuery(state, slot, *channel);
        return;
    }
    const std::string caller_flags =
        GetMemberFlags(state, channel->ChanName(), state.conns[slot].Nick());
    // "!" stands for no membership, unlike an empty string, which is a member without status
    // letters.
    if (caller_flags == "!") {
        SendToSlot(state, slot, NotOnChannelReply(state, slot, channel->ChanName()));
        return;
    }

    ModeWalk walk(state, slot, *channel);
    // Kept for the whole command, even if one of its letters changes the requester's own status.
    walk.memberLevel = MemberLevel(caller_flags);
    walk.modes = std::string(modes);
    ParamCutter cutter(params);
    // By index: a handling may append to the mode text while it is walked.
    for (std::size_t i = 0; i < walk.modes.size(); ++i) {
        walk.letter = walk.modes[i];
        // Only a requester of level 0 ends the walk early, and he can have done no more than list,
        // so no applied letter goes unannounced.
        if (!WalkLetter(walk, cutter)) return;
    }

    // Empty when each letter was refused, only listed something or changed nothing; then the
    // channel hears nothing.
    if (walk.resultModes.empty()) return;
    // The walk starts with its sign at plus, so Emit writes no "+" for leading additions and it is
    // supplied here: "nt" becomes "+nt", while "-n+t" stays as it is.
    std::string text = walk.resultModes.front() == '-' ? "" : "+";
    text += walk.resultModes;
    if (!walk.resultParams.empty()) {
        text += ' ';
        text += walk.resultParams;
    }
    BroadcastMode(state, channel->ChanName(), text, slot);
}

}  // namespace ircd
