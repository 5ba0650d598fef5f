/*
 * Checks that a password matches only when it equals the configured one exactly, case included.
 */
#include "model/passwords.h"

#include <gtest/gtest.h>

namespace ircd {
namespace {

TEST(PasswordMatches, ExactlyAndNeverEmpty) {
    // An empty configured password matches nothing, not even an empty entry, so leaving it unset
    // does not open access.
    const struct {
        std::string_view given, configured;
        bool matches;
    } cases[] = {
        {"Secret", "Secret", true},
        {"secret", "Secret", false},
        {"Secre", "Secret", false},
        {"Secrets", "Secret", false},
        {"SecretSecret", "Secret", false},
        {"", "Secret", false},
        {"x", "", false},
        {"", "", false},
        {"a:b c", "a:b c", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordMatches(c.given, c.configured), c.matches) << "row " << (&c - cases);
    }
}

}  // namespace
}  // namespace ircd
