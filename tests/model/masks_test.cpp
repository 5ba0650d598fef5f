/*
 * Checks the wildcard matcher used on user and host masks. A mask has to cover the whole text, and
 * the answer is one of three: match, no match, or ill-formed mask. A table fixes the meaning of
 * stars, single characters, digits and bracket lists, and a timed test then makes sure that masks
 * with many stars cannot make a match slow.
 */
#include "model/masks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace ircd {
namespace {

// Short names keep each row of the table below on one line.
constexpr auto kMatch = MaskMatch::Match;
constexpr auto kNo = MaskMatch::NoMatch;
constexpr auto kBad = MaskMatch::IllFormed;

TEST(MatchMask, Table) {
    // The third result must not depend on how far matching gets: "x[a]y[" is ill-formed even
    // though the text already differs at its first character. For "[0-9]*.*.*.*" the first
    // character must be a digit and three dots must follow somewhere, so "1..." matches with every
    // star empty, while "1.2.3" has one dot too few.
    const struct {
        std::string_view mask, text;
        MaskMatch result;
    } cases[] = {
        // Literals, whole text, case-sensitive.
        {"abc", "abc", kMatch},
        {"abc", "abcd", kNo},
        {"abc", "ab", kNo},
        {"abc", "ABC", kNo},
        {"", "", kMatch},
        {"", "a", kNo},
        {"a]b", "a]b", kMatch},
        {"a-b!", "a-b!", kMatch},
        // Stars, also empty runs.
        {"*", "", kMatch},
        {"*", "anything", kMatch},
        {"a*", "a", kMatch},
        {"*c", "abc", kMatch},
        {"a*c", "ac", kMatch},
        {"a*c", "abcbd", kNo},
        {"a*b*c", "axxbyyc", kMatch},
        {"a**c", "abc", kMatch},
        {"*ab", "aab", kMatch},
        // One character, one digit.
        {"?", "", kNo},
        {"?", "x", kMatch},
        {"a?c", "abc", kMatch},
        {"a?c", "ac", kNo},
        {"#", "7", kMatch},
        {"#", "x", kNo},
        {"##", "42", kMatch},
        {"#*", "4ab", kMatch},
        {"*#", "ab", kNo},
        // Lists, ranges, negation.
        {"[abc]", "b", kMatch},
        {"[abc]", "d", kNo},
        {"[abc]", "", kNo},
        {"[a-z]", "q", kMatch},
        {"[a-z]", "Q", kNo},
        {"[a-cx-z]", "y", kMatch},
        {"[a-cx-z]", "m", kNo},
        {"[!a-z]", "Q", kMatch},
        {"[!a-z]", "q", kNo},
        {"[!a-z]", "", kNo},
        {"[!!]", "!", kNo},
        {"[!!]", "x", kMatch},
        {"[*?#]", "*", kMatch},
        {"[*?#]", "a", kNo},
        {"[[]", "[", kMatch},
        {"h[0-9][0-9]", "h42", kMatch},
        // A "-" at either end of the list is literal.
        {"[-a]", "-", kMatch},
        {"[-a]", "a", kMatch},
        {"[-a]", "b", kNo},
        {"[a-]", "-", kMatch},
        {"[a-]", "b", kNo},
        {"[!-a]", "-", kNo},
        {"[!-a]", "b", kMatch},
        {"[-]", "-", kMatch},
        {"[a-c-]", "-", kMatch},
        // A range written backwards accepts nothing; the rest of its list still counts.
        {"[z-a]", "m", kNo},
        {"[z-a]", "a", kNo},
        {"[z-ax]", "x", kMatch},
        {"[!z-a]", "m", kMatch},
        // Bytes outside ASCII are characters like any other.
        {"[\x80-\xff]", "\xe9", kMatch},
        {"?", "\xe9", kMatch},
        // Ill-formed, whatever the text.
        {"[", "[", kBad},
        {"[abc", "a", kBad},
        {"*[a-", "xa", kBad},
        {"[]", "", kBad},
        {"[]", "]", kBad},
        {"[!]", "x", kBad},
        {"abc[", "abc", kBad},
        {"x[a]y[", "nothing like it", kBad},
        // The masked-host pattern of numeric addresses.
        {"[0-9]*.*.*.*", "1.2.3.4", kMatch},
        {"[0-9]*.*.*.*", "10.0.0.1", kMatch},
        {"[0-9]*.*.*.*", "192.168.1.20", kMatch},
        {"[0-9]*.*.*.*", "host.example.com", kNo},
        {"[0-9]*.*.*.*", "a.b", kNo},
        {"[0-9]*.*.*.*", "1.2.3", kNo},
        {"[0-9]*.*.*.*", "1...", kMatch},
        // user@host and nick!ident@host masks.
        {"*@*.dial", "joe@ppp7.dial", kMatch},
        {"*@*.dial", "joe@ppp7.dial.net", kNo},
        {"*@*.dial", "@.dial", kMatch},
        {"*@*.dial", "joe.dial", kNo},
        {"*@192.168.*", "x@192.168.1.20", kMatch},
        {"~*@*", "~joe@host", kMatch},
        {"~*@*", "joe@host", kNo},
        {"*!*@*.example.com", "bob!bobby@h1.example.com", kMatch},
        {"bob!*@*", "bobby!b@h", kNo},
        {"user#@host", "user7@host", kMatch},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchMask(c.mask, c.text), c.result)
            << '"' << c.mask << "\" vs \"" << c.text << '"';
    }
}

TEST(MatchMask, PathologicalMasksFinishFast) {
    const std::string as(10000, 'a');
    // Trying every way to share the text out among the stars would take a number of steps that
    // explodes with each further star. The text holds no "b", so a matcher of that kind would try
    // them all before giving up.
    const std::string stars_then_b = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
    // The question marks require 500 characters and the text has plenty; it fails only because no
    // "b" ends it.
    const std::string many_stars = std::string(500, '*') + std::string(500, '?') + "b";
    // The steady clock is not moved by changes to the system time, so the measured span can be
    // relied on.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MatchMask(stars_then_b, as), kNo);
    EXPECT_EQ(MatchMask(stars_then_b, as + "b"), kMatch);
    EXPECT_EQ(MatchMask("*a*a*a*a*a*a*a*a*a*a*a*a*a*", as), kMatch);
    EXPECT_EQ(MatchMask(many_stars, as), kNo);
    EXPECT_EQ(MatchMask("*[!a]*[!a]*[!a]*", as), kNo);
    // A JOIN with a long nick against 60 bans that almost match after their star.
    const std::string joiner = as + "!id@host.example.com";
    for (int i = 0; i < 60; ++i) {
        // The 290 letters fit at some 9,700 places in the nick, and each time the number after
        // them fails. Comparing afresh from every place would cost about 9,700 * 290 * 60, near
        // 170 million character steps.
        const std::string ban = "*" + std::string(290, 'a') + std::to_string(i) + "!x@*";
        EXPECT_EQ(MatchMask(ban, joiner), kNo);
    }
    // The same long run, this time with an ending that fits: "d" is in the list a-d and the host
    // ends in ".com".
    EXPECT_EQ(MatchMask("*" + std::string(290, 'a') + "!i[a-d]@*.com", joiner), kMatch);
    // Fails at the very end, since "#" wants a digit and the host starts with "h".
    EXPECT_EQ(MatchMask("*" + std::string(290, '?') + "!id@#*", joiner), kNo);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // One limit covers all the matches above together.
    EXPECT_LT(elapsed, std::chrono::seconds(1));
}

}  // namespace
}  // namespace ircd
