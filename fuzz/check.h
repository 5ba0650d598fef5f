#pragma once

#include <cstdio>
#include <cstdlib>

namespace ircd::fuzz {

// A broken invariant: named on stderr, then an abort, which libFuzzer keeps as a crash input.
inline void Require(bool holds, const char* invariant) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

}  // namespace ircd::fuzz
