/*
 * Feeds bytes to a LineFramer in one or more reads and checks which complete lines come out. The
 * framer carries an unfinished tail, a CR whose LF may still follow, and the discarding of an
 * overlong line from one Feed to the next. Where the reads are split must therefore not change the
 * result.
 */
#include "shell/framing.h"

#include <gtest/gtest.h>

namespace ircd {
namespace {

using Lines = std::vector<std::string>;

// Uses one framer for all reads, so its state carries over as it would on a single connection.
Lines FeedAll(const std::vector<std::string>& reads) {
    LineFramer framer;
    Lines lines;
    for (const auto& r : reads) framer.Feed(r, lines);
    return lines;
}

TEST(LineFramer, Terminators) {
    const struct {
        const char* name;
        // Texts with NUL bytes are built with an explicit length, because a plain literal would
        // end at the first NUL.
        std::vector<std::string> reads;
        Lines lines;
    } cases[] = {
        {"two CR LF lines", {"NICK a\r\nUSER b\r\n"}, {"NICK a", "USER b"}},
        {"mixed terminators end lines in order",
         {"NICK a\nUSER b\r\nX\rY\n"},
         {"NICK a", "USER b", "X", "Y"}},
        {"unterminated tail waits", {"NICK a\r\nUS"}, {"NICK a"}},
        {"tail completed by the next read", {"NICK a\r\nUS", "ER b\r\n"}, {"NICK a", "USER b"}},
        {"CR and LF in different reads are one terminator",
         {"NICK a\r", "\nUSER b\r\n"},
         {"NICK a", "USER b"}},
        {"empty lines between terminators", {"A\r\n\r\nB\n\n"}, {"A", "", "B", ""}},
        {"NUL bytes removed", {std::string("NI\0CK a\r\n", 9)}, {"NICK a"}},
        {"a NUL between CR and LF leaves them one terminator",
         {std::string("A\r\0\nB\n", 6), "C\r", std::string("\0", 1), "\nD\n"},
         {"A", "B", "C", "D"}},
        {"lone CR then LF later is still one line end", {"A\r", "", "\nB\n"}, {"A", "B"}},
    };
    for (const auto& c : cases) EXPECT_EQ(FeedAll(c.reads), c.lines) << c.name;
}

TEST(LineFramer, TwoLinesSplitAtEveryPosition) {
    const std::string input = "NICK alice\r\nUSER a 0 * :Alice\r\n";
    // Both ends are included, where one of the two reads is empty. Cut 11 falls between the CR and
    // LF of the first line.
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        EXPECT_EQ(FeedAll({input.substr(0, cut), input.substr(cut)}),
                  (Lines{"NICK alice", "USER a 0 * :Alice"}))
            << "cut at " << cut;
    }
}

TEST(LineFramer, LongLineIsCutAndTheRestDiscarded) {
    LineFramer framer;
    Lines lines;
    framer.Feed(std::string(LineFramer::kMaxLine + 500, 'x'), lines);
    // The y bytes still belong to the overlong line, so they must vanish up to its CR LF, and NEXT
    // must arrive whole.
    framer.Feed(std::string(300, 'y') + "\r\nNEXT\r\n", lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(LineFramer::kMaxLine, 'x'));
    EXPECT_EQ(lines[1], "NEXT");
    EXPECT_EQ(framer.pending(), 0u);
}

}  // namespace
}  // namespace ircd
