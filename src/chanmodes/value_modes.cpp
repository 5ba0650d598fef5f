#include "chanmodes/value_modes.h"

#include <cstdint>
#include <string>

#include "model/line_forms.h"
#include "model/macros.h"
#include "model/text.h"

namespace ircd {

namespace {

// A limit whose first four characters are not a whole number counts as 0: no number is carried
// over from anything the command read before.
std::int64_t LimitNumber(std::string_view param) {
    std::int64_t n = 0;
    return ParseInteger(param.substr(0, 4), n) ? n : 0;
}

void SetLimit(ModeWalk& walk) {
    if (walk.param.empty()) return;
    if (LimitNumber(walk.param) == 0) {
        // Removing the limit waits until every letter still left has been walked.
        walk.modes += "-l";
        return;
    }
    // A second +l replaces the limit; the letter stays once.
    walk.channel.ChanLimit = walk.param;
    walk.channel.AddMode('l');
    walk.Store();
    walk.Emit();
}

// The key and the link: set once, replaced only after they are cleared.
void SetValue(ModeWalk& walk, std::string& value, std::string_view numeric,
              std::string_view already_set) {
    if (walk.param.empty() || walk.ParamReadsAsTrailing()) return;
    if (walk.channel.HasMode(walk.letter)) {
        walk.Reply(Numeric(walk.state, walk.slot, numeric,
                           " " + walk.channel.ChanName() + " :" +
                               ExpandMacros(walk.state, already_set, walk.slot)));
        return;
    }
    value = walk.param;
    walk.channel.AddMode(walk.letter);
    walk.Store();
    walk.Emit();
}

// The result shows the value that was cleared, whatever parameter was given.
void ClearValue(ModeWalk& walk, std::string& value, std::string_view none) {
    if (!walk.channel.HasMode(walk.letter)) return;
    walk.param = value;
    value = std::string(none);
    walk.channel.RemoveMode(walk.letter);
    walk.Store();
    walk.Emit();
}

}  // namespace

void HandleValueMode(ModeWalk& walk) {
    ChannelRecord& channel = walk.channel;
    switch (walk.letter) {
        case 'l':
            if (walk.adding) {
                SetLimit(walk);
            } else {
                ClearValue(walk, channel.ChanLimit, "0");
            }
            break;
        case 'k':
            if (walk.adding) {
                SetValue(walk, channel.ChanKey, "467", "Channel key already set");
            } else {
                ClearValue(walk, channel.ChanKey, "");
            }
            break;
        case 'L':
            if (walk.adding) {
                SetValue(walk, channel.ChanLink, "469", "Channel link already set");
            } else {
                ClearValue(walk, channel.ChanLink, "");
            }
            break;
        default:
            // f: the parameter is used up and nothing else happens.
            break;
    }
}

}  // namespace ircd
