// The scenarios of sendq, in the order they run; each prints its own RESULT line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client.h"
#include "keeper.h"
#include "options.h"

namespace sendq {

struct SetupOutcome {
    std::vector<Conn> creators;  // those still connected, who must stay for the channels to stay
    uint32_t ended = 0;          // creators the server ended while they joined
};

// 1: four users create the channels that the LISTs of the other scenarios list.
SetupOutcome Setup(const Options& o, Keeper& keeper);

// 2, 3, 5: a client that sends `lists` LISTs in one write and reads every reply, at its pace if
// it has one, then checks that it is still served.
void ListReader(const Options& o, Keeper& keeper, std::string_view scenario, std::string nick,
                uint32_t lists, const Pace* pace, int receive_buffer);

// 4: clients that ask for LISTs and never read.
void NeverReaders(const Options& o, Keeper& keeper);

// 6: an operator's many REHASHes.
void Rehashes(const Options& o, Keeper& keeper);

// 7: a reader of a LIST, slow and with a small window, whom an operator kills while the reply is
// still coming: what the server sends it after the KILL and how the stream ends.
void KilledReader(const Options& o, Keeper& keeper);

// 8: a client that never reads, to whom an operator, spared the flood limit, sends messages until
// its queue passes the cap: what the server's side of the connection still holds once the server
// has dropped it.
void Dropped(const Options& o, Keeper& keeper);

// 9: a user who sends many LICENSEs in one write and reads at full speed, then another who reads
// at --pipeline-rate: how many replies each gets, and whether the server still serves it.
void Pipeliner(const Options& o, Keeper& keeper);

}  // namespace sendq
