#include "chanmodes/ban_lists.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "model/line_forms.h"
#include "model/macros.h"
#include "model/masks.h"
#include "model/text.h"
#include "model/time_helpers.h"

namespace ircd {

namespace {

// Entries per list; the welcome lines advertise MAXBANS=60.
constexpr std::size_t kMaxEntries = 60;
// JOIN and the nick-change check match every mask against every joiner, at a cost of mask
// length times the joiner's nick!ident@host length; longer masks would let a channel operator
// stall the server.
constexpr std::size_t kMaxMaskLength = 300;

// The short forms that mean everybody.
constexpr std::array<std::string_view, 7> kEverybody = {"*@*", "*", "*!", "*!*", "*@", "@*", "!@"};

struct ListForm {
    std::vector<MaskRecord> ChannelRecord::*entries;
    std::string_view entry_numeric;
    std::string_view end_numeric;
    std::string_view end_text;
};

constexpr ListForm kBans{&ChannelRecord::ChanBans, "367", "368", "End of Channel Ban List"};
constexpr ListForm kExcepts{&ChannelRecord::ChanExcepts, "348", "349",
                            "End of Channel Exception List"};

void SendList(ModeWalk& walk, const ListForm& form) {
    const std::string& name = walk.channel.ChanName();
    for (const MaskRecord& entry : walk.channel.*form.entries) {
        walk.Reply(Numeric(
            walk.state, walk.slot, form.entry_numeric,
            " " + name + " " + entry.mask + " " + entry.setBy + " " + Decimal(entry.setAt)));
    }
    walk.Reply(Numeric(walk.state, walk.slot, form.end_numeric,
                       " " + name + " :" + std::string(form.end_text)));
}

// A "!" with an "@" somewhere after it.
bool HasUserAndHost(std::string_view mask) {
    const auto bang = mask.find('!');
    return bang != std::string_view::npos && mask.find('@', bang + 1) != std::string_view::npos;
}

void AddEntry(ModeWalk& walk, std::vector<MaskRecord>& entries) {
    std::string& mask = walk.param;
    if (std::find(kEverybody.begin(), kEverybody.end(), mask) != kEverybody.end()) mask = "*!*@*";
    if (!HasUserAndHost(mask) || walk.ParamReadsAsTrailing()) return;
    // JOIN counts a mask it cannot read as covering everybody: an unreadable ban would keep
    // everybody out and refuse every member's nick change, an unreadable exception would let
    // every banned user in.
    if (mask.size() > kMaxMaskLength || MatchMask(mask, "") == MaskMatch::IllFormed) return;
    const auto listed = [&](const MaskRecord& entry) { return entry.mask == mask; };
    if (std::any_of(entries.begin(), entries.end(), listed)) return;
    if (entries.size() + 1 > kMaxEntries) {
        walk.Reply(
            Numeric(walk.state, walk.slot, "478",
                    " " + walk.channel.ChanName() + " :" +
                        ExpandMacros(walk.state, "Channel ban/ignore list is full", walk.slot)));
        return;
    }
    entries.push_back(MaskRecord{mask, walk.Nick(), GetUnixTime(walk.state.clock)});
    walk.Store();
    walk.Emit();
}

void RemoveEntry(ModeWalk& walk, std::vector<MaskRecord>& entries) {
    if (walk.param.empty()) return;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const MaskRecord& entry) {
        return EqualsIgnoreCase(entry.mask, walk.param);
    });
    if (it == entries.end()) return;
    walk.param = it->mask;
    entries.erase(it);
    walk.Store();
    walk.Emit();
}

}  // namespace

void HandleMaskList(ModeWalk& walk) {
    const ListForm& form = walk.letter == 'b' ? kBans : kExcepts;
    std::vector<MaskRecord>& entries = walk.channel.*form.entries;
    if (!walk.adding) {
        RemoveEntry(walk, entries);
    } else if (walk.param.empty()) {
        if (Contains(walk.listed, walk.letter)) return;
        walk.listed += walk.letter;
        SendList(walk, form);
    } else {
        AddEntry(walk, entries);
    }
}

}  // namespace ircd
