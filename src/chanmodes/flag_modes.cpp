/*
 * Brings a flag letter to the wanted state in the channel's modes, cutting its partner first when
 * it is set, then stores the channel and records the change.
 */
#include "chanmodes/flag_modes.h"

namespace ircd {

namespace {

// The letter that setting `letter` cuts; 0 for none.
char Partner(char letter) {
    switch (letter) {
        case 'p':
            return 's';
        case 's':
            return 'p';
        case 'c':
            return 'S';
        case 'S':
            return 'c';
        default:
            return 0;
    }
}

}  // namespace

void HandleFlagMode(ModeWalk& walk) {
    ChannelRecord& channel = walk.channel;
    const char letter = walk.letter;
    // Accepted on both signs, never stored.
    if (letter == 'r') return;
    // Nothing to do when the flag already stands as asked, so a repeated +n is neither stored nor
    // announced.
    if (channel.HasMode(letter) == walk.adding) return;
    if (walk.adding) {
        // On a channel with p, +s gives "-p+s".
        if (const char partner = Partner(letter); partner != 0 && channel.HasMode(partner)) {
            channel.RemoveMode(partner);
            walk.EmitCut(partner);
        }
        channel.AddMode(letter);
    } else {
        channel.RemoveMode(letter);
    }
    walk.Store();
    walk.Emit();
}

}  // namespace ircd
