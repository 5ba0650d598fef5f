/*
 * Checks three small text helpers: removing colour codes, testing a user's mode letters, and
 * replacing the first occurrence of a string.
 */
#include "model/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "support/world.h"

namespace ircd {
namespace {

// Joined at run time because a hex escape in a literal takes in every hex digit that follows:
// "\x034" would be read as one character code, not as the code and a "4".
std::string C3(std::string_view rest) {
    return "\x03" + std::string(rest);
}

TEST(TextHelpers, StripColorCodesForms) {
    // Up to two digits are taken for the foreground, then a comma with up to two for the
    // background. "12,345" therefore loses "12,34" and keeps "5".
    const struct {
        std::string text;
        std::string stripped;
    } cases[] = {
        {C3("4word"), "word"},
        {C3("12,4word"), "word"},
        {C3("12,34word"), "word"},
        {C3("1,02word"), "word"},
        {C3("1,2word"), "word"},
        {C3("12,3x"), "x"},
        {C3("123word"), "3word"},    // the foreground has two digits at most
        {C3(",12word"), ",12word"},  // no background without a foreground
        {C3("12,word"), ",word"},    // a comma without digits stays
        {C3("12,345"), "5"},
        {"end" + C3(""), "end"},
        {C3("") + C3("4a") + "b" + C3("10,11c"), "abc"},
        {"no codes \x02"
         "bold\x1f",
         "no codes \x02"
         "bold\x1f"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripColorCodes(c.text, true), c.stripped) << c.text;
        // With the flag off, the text comes back untouched.
        EXPECT_EQ(StripColorCodes(c.text, false), c.text) << c.text;
        EXPECT_EQ(HasColorCodes(c.text), c.text.find('\x03') != std::string::npos) << c.text;
    }
}

TEST(TextHelpers, HasUserModeIsCaseSensitive) {
    test::World w;
    const Slot s = w.Register("alice");
    w->conns[s].UserModes = "iwO";
    const struct {
        std::string_view mode;
        bool held;
    } cases[] = {{"O", true}, {"o", false}, {"i", true}, {"I", false}, {"", true}, {"x", false}};
    for (const auto& c : cases) EXPECT_EQ(HasUserMode(*w, s, c.mode), c.held) << c.mode;
    // An empty mode counts as held by a connected user, yet not for a slot outside the table, so
    // the slot is judged first.
    EXPECT_FALSE(HasUserMode(*w, 0, ""));
    EXPECT_FALSE(HasUserMode(*w, -1, "i"));
}

TEST(TextHelpers, ReplaceFirst) {
    // The search is for plain characters, not whole words: "bob " is first found inside "@bob ",
    // which leaves the "@" standing before "alice".
    const struct {
        std::string_view text, find, repl, result;
    } cases[] = {
        {"@bob alice bob ", "bob ", "", "@alice bob "},
        {"#a #b #a ", "#a ", "", "#b #a "},
        {"alice bob ", "bob", "carol", "alice carol "},
        {"Bob bob", "bob", "x", "Bob x"},  // case-sensitive
        {"alice ", "bob", "x", "alice "},  // no occurrence: unchanged
        {"", "bob", "x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceFirst(c.text, c.find, c.repl), c.result) << c.text;
}

}  // namespace
}  // namespace ircd
