/*
 * Pins down which characters a nick may contain, and that the forbidden word check reports
 * nothing.
 */
#include "model/nick_rules.h"

#include <gtest/gtest.h>

namespace ircd {
namespace {

TEST(IsValidNick, Table) {
    // A digit is refused only in first place: "Z9" passes and "1abc" does not, whereas "-" may
    // also lead.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"[Guest]", true},   {"a-b", true},   {"x{1}", true},    {"-foo", true}, {"Z9", true},
        {"a`b|c^_\\", true}, {"1abc", false}, {"a.b", false},    {"a/b", false}, {"a$b", false},
        {"a b", false},      {"", false},     {"~tilde", false}, {"a,b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidNick(c.text), c.valid) << c.text;
}

TEST(ContainsForbiddenWords, FindsNothing) {
    EXPECT_FALSE(ContainsForbiddenWords("anything"));
    EXPECT_FALSE(ContainsForbiddenWords(""));
}

}  // namespace
}  // namespace ircd
