#pragma once

#include <cstddef>
#include <string_view>

namespace ircd {

enum class MaskMatch { Match, NoMatch, IllFormed };

// Wildcard match of a whole text: "*" any run (also empty), "?" one character, "#" one digit,
// "[...]" one character of the list (ranges such as a-z; a leading "!" negates it; a "-" at
// either end of the list is literal); anything else is literal. Case-sensitive: callers
// lower-case both sides when they must. A "[" without its "]" or an empty list ("[]", "[!]")
// makes the whole mask ill-formed, whatever the text. Cost is text length times mask length / 64,
// plus mask length for each distinct byte of the text, so masks from users cannot stall the
// server.
MaskMatch MatchMask(std::string_view mask, std::string_view text);

// The same match, also giving the steps it took, which the fuzz target holds to the cost above:
// a turn of the quick match, a word of the state per pass and a token per row of the other.
MaskMatch MatchMask(std::string_view mask, std::string_view text, std::size_t& steps);

}  // namespace ircd
