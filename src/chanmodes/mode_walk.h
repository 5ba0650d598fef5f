#pragma once

#include <string>
#include <string_view>

#include "model/server_state.h"

// The state of one MODE command on a channel and what a letter's handling may do with it. It
// lives for the one command; nothing of it outlives the command.
namespace ircd {

// The two signs and the 32 mode letters; any other character is unknown.
inline constexpr std::string_view kChannelModeLetters = "-+lvhopsmntikrRcaqOALQbSeKVfHGCuzN";
// The letters that take a parameter, on both signs.
inline constexpr std::string_view kParamChannelModes = "kelohvqabfL";

struct ModeWalk {
    ModeWalk(ServerState& state_, Slot slot_, ChannelRecord& channel_)
        : state(state_), slot(slot_), channel(channel_) {}

    ServerState& state;
    Slot slot;  // the requester
    // The record stays where it is while the table's order changes, and MODE removes no
    // member, so the reference holds for the whole command.
    ChannelRecord& channel;
    int memberLevel = 0;  // taken once, at the start

    // The mode text still to walk; a letter's handling may append to it.
    std::string modes;
    bool adding = true;
    char letter = 0;
    // The current letter's parameter; a handling may replace it before it emits.
    std::string param;

    // The lists (b, e) sent to the requester so far: each goes out once per command, so a line
    // of repeated letters cannot multiply a full list into megabytes of replies.
    std::string listed;

    bool outSignPlus = true;  // the sign last written into the result
    std::string resultModes;
    std::string resultParams;

    const std::string& Nick() const { return state.conns[slot].Nick(); }
    // A value or mask that begins with ":" could never be announced or listed: a client reads
    // it and everything after it as one trailing parameter.
    bool ParamReadsAsTrailing() const { return !param.empty() && param.front() == ':'; }
    // One line to the requester, in its own send.
    void Reply(std::string_view line);
    // The channel, changed in place by the handling, is stored at once.
    void Store();
    // The current letter is applied: into the result with its sign, where the sign changes,
    // and its parameter when it takes one.
    void Emit();
    // A letter cut as a side effect of setting another: written with its own "-" whatever the
    // last sign was.
    void EmitCut(char cut);
};

}  // namespace ircd
