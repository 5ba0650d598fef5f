/*
 * Sends replies right away but only collects applied changes, leaving their broadcast to the
 * caller.
 */
#include "chanmodes/mode_walk.h"

#include "channels/channel_table.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

void ModeWalk::Reply(std::string_view line) {
    SendToSlot(state, slot, line);
}

void ModeWalk::Store() {
    StoreChannel(state, channel);
}

void ModeWalk::Emit() {
    // Signs are written only on a change: +n, +t, -m gives "nt-m".
    if (adding != outSignPlus) {
        outSignPlus = adding;
        resultModes += adding ? '+' : '-';
    }
    resultModes += letter;
    if (Contains(kParamChannelModes, letter)) {
        resultParams += param;
        resultParams += ' ';
    }
}

void ModeWalk::EmitCut(char cut) {
    // Makes the next Emit on the plus side write its "+" again.
    outSignPlus = false;
    resultModes += '-';
    resultModes += cut;
}

}  // namespace ircd
