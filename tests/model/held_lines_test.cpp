#include "model/held_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ircd {
namespace {

// Pushes that come after some lines went out keep the order, and an empty queue pops nothing.
TEST(HeldLines, LinesGoOutInTheOrderTheyCame) {
    HeldLines held;
    std::vector<std::string> out;
    held.Push("NICK bob");
    held.Push("");
    held.Push("USER bob 0 * :Bob");
    out.push_back(held.Pop());
    held.Push("LIST");
    held.Push("PING :x");
    EXPECT_EQ(held.Count(), 4u);
    while (!held.Empty()) out.push_back(held.Pop());
    EXPECT_EQ(out,
              (std::vector<std::string>{"NICK bob", "", "USER bob 0 * :Bob", "LIST", "PING :x"}));
    EXPECT_EQ(held.Pop(), "");
    EXPECT_EQ(held.Count(), 0u);
}

// Many short lines cost about their bytes, not an object each, and the memory goes with the
// last of them.
TEST(HeldLines, CostAboutTheBytesHeldUntilTheLastGoes) {
    HeldLines held;
    std::size_t bytes = 0;
    while (bytes < 32 * 1024) {
        held.Push("ab");
        bytes += 3;
    }
    EXPECT_LE(held.Footprint(), 2 * bytes);
    held.Fit();
    EXPECT_LE(held.Footprint(), bytes + 32) << "what the growth left unused stays";
    const std::size_t count = held.Count();
    for (std::size_t i = 1; i < count; ++i) ASSERT_EQ(held.Pop(), "ab");
    EXPECT_EQ(held.Count(), 1u) << "the last line still waits";
    EXPECT_EQ(held.Pop(), "ab");
    EXPECT_TRUE(held.Empty());
    EXPECT_EQ(held.Footprint(), HeldLines().Footprint());
}

}  // namespace
}  // namespace ircd
