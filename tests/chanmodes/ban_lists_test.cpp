/*
 * Drives the ban letter b and the exception letter e through HandleChannelMode and compares the
 * stored MaskRecords, the requester's replies and the channel broadcast. The table test writes the
 * starting list straight into the channel, sends one command as bob and reads the list back. The
 * second test builds its lists by commands from several members while the clock moves, then reads
 * them back as numerics. Both clear the recorded socket writes just before the step they check,
 * since the comparisons cover everything written since.
 */
#include "chanmodes/ban_lists.h"

#include <gtest/gtest.h>

#include "chanmodes/mode_fixture.h"
#include "model/time_helpers.h"

namespace ircd {
namespace {

class BanListsTest : public test::ModeTest {
  protected:
    // Returns the live vector, so a test can seed or clear the channel through it. Any letter but
    // 'b' selects the exceptions.
    std::vector<MaskRecord>& List(char letter) {
        return letter == 'b' ? Chan("#chat").ChanBans : Chan("#chat").ChanExcepts;
    }
    // Keeps the list order and drops setter and time; the second test covers those two.
    std::vector<std::string> Masks(char letter) {
        std::vector<std::string> masks;
        for (const MaskRecord& entry : List(letter)) masks.push_back(entry.mask);
        return masks;
    }
};

// Numbered(2) gives n0!*@* and n1!*@*. The masks differ from one another and from x!*@*, so a
// refusal at the limit cannot be mistaken for a duplicate.
std::vector<std::string> Numbered(int count) {
    std::vector<std::string> masks;
    for (int i = 0; i < count; ++i) masks.push_back("n" + std::to_string(i) + "!*@*");
    return masks;
}

TEST_F(BanListsTest, Lists) {
    // The full exception list is expected to answer with this same text.
    const std::string k478 = ":irc.test 478 bob #chat :Channel ban/ignore list is full\r\n";
    // 4 + 296 = 300 characters, the longest mask accepted; the rows with one more c expect 301 to
    // be dropped without a reply.
    const std::string longest = "a!b@" + std::string(296, 'c');
    // Takes the list by value, so the expected list grows while the one passed in stays as it was.
    auto plus = [](std::vector<std::string> masks, const std::string& mask) {
        masks.push_back(mask);
        return masks;
    };
    // Adding compares masks exactly, so bob!*@* and Bob!*@* can stand side by side. Removal
    // ignores case, takes the first match and broadcasts the stored spelling: -b BOB!*@* removes
    // bob!*@* and leaves Bob!*@*. The limit is 60 entries: 59 accept one more, 60 refuse it. On a
    // full list the malformed x[!*@* gets no 478, so the mask's form is judged before the room
    // left.
    const struct {
        char letter;
        std::string bob;
        std::vector<std::string> before;
        std::string modes, params;
        std::vector<std::string> after;
        std::vector<std::string> replies;
        std::string broadcast;
    } cases[] = {
        {'b', "o", {}, "+b", "*@*", {"*!*@*"}, {}, "+b *!*@* "},
        {'b', "o", {}, "+b", "*", {"*!*@*"}, {}, "+b *!*@* "},
        {'b', "o", {}, "+b", "*!", {"*!*@*"}, {}, "+b *!*@* "},
        {'b', "o", {}, "+b", "*!*", {"*!*@*"}, {}, "+b *!*@* "},
        {'b', "o", {}, "+b", "*@", {"*!*@*"}, {}, "+b *!*@* "},
        {'b', "o", {}, "+b", "@*", {"*!*@*"}, {}, "+b *!*@* "},
        {'b', "o", {}, "+b", "!@", {"*!*@*"}, {}, "+b *!*@* "},
        {'e', "o", {}, "+e", "*", {"*!*@*"}, {}, "+e *!*@* "},
        {'b', "o", {}, "+b", "Bob!*@Host", {"Bob!*@Host"}, {}, "+b Bob!*@Host "},
        {'b', "o", {}, "+b", "x[ab]!*@*", {"x[ab]!*@*"}, {}, "+b x[ab]!*@* "},
        {'b', "o", {}, "+b", "*@host", {}, {}, ""},
        {'b', "o", {}, "+b", "bob", {}, {}, ""},
        {'b', "o", {}, "+b", "bob@host!x", {}, {}, ""},
        {'b', "o", {}, "+b", "x[a!*@*", {}, {}, ""},
        {'b', "o", {}, "+b", "x[]!*@*", {}, {}, ""},
        {'e', "o", {}, "+e", "x[!]!*@*", {}, {}, ""},
        {'b', "o", {}, "+b", ":x!*@*", {}, {}, ""},
        {'e', "o", {}, "+e", ":*!*@*", {}, {}, ""},
        {'b', "o", {}, "+b", longest, {longest}, {}, "+b " + longest + " "},
        {'b', "o", {}, "+b", longest + "c", {}, {}, ""},
        {'e', "o", {}, "+e", longest + "c", {}, {}, ""},
        {'b', "o", {"bob!*@*"}, "+b", "bob!*@*", {"bob!*@*"}, {}, ""},
        {'b', "o", {"bob!*@*"}, "+b", "Bob!*@*", {"bob!*@*", "Bob!*@*"}, {}, "+b Bob!*@* "},
        {'b', "o", Numbered(59), "+b", "x!*@*", plus(Numbered(59), "x!*@*"), {}, "+b x!*@* "},
        {'b', "o", Numbered(60), "+b", "x!*@*", Numbered(60), {k478}, ""},
        {'b', "o", Numbered(61), "+b", "x!*@*", Numbered(61), {k478}, ""},
        {'e', "o", Numbered(60), "+e", "x!*@*", Numbered(60), {k478}, ""},
        {'b', "o", Numbered(60), "+b", "x[!*@*", Numbered(60), {}, ""},
        {'b', "o", {"bob!*@*"}, "-b", "BOB!*@*", {}, {}, "-b bob!*@* "},
        {'b', "o", {"bob!*@*", "Bob!*@*"}, "-b", "BOB!*@*", {"Bob!*@*"}, {}, "-b bob!*@* "},
        {'e', "h", {"a!*@*", "b!*@*"}, "-e", "B!*@*", {"a!*@*"}, {}, "-e b!*@* "},
        {'b', "o", {"bob!*@*"}, "-b", "", {"bob!*@*"}, {}, ""},
        {'b', "o", {"bob!*@*"}, "-b", "x!*@*", {"bob!*@*"}, {}, ""},
        {'b', "h", {}, "+b-b", "x!*@* X!*@*", {}, {}, "+b-b x!*@* x!*@* "},
        {'b', "o", {}, "+bb", "a!*@* a!*@*", {"a!*@*"}, {}, "+b a!*@* "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modes + " " + c.params + " on " + std::to_string(c.before.size()));
        Chan("#chat").ChanBans.clear();
        Chan("#chat").ChanExcepts.clear();
        // Seeding past the command also goes past its limit, which is how the row with 61 entries
        // comes about.
        for (const std::string& mask : c.before) List(c.letter).push_back({mask, "alice", 7});
        Letters("bob", c.bob);
        w.sockets.Clear();
        Mode(bob, c.modes, c.params);
        EXPECT_EQ(Masks(c.letter), c.after);
        // The other list has to stay empty, which catches a letter that stores into the wrong one.
        EXPECT_TRUE(List(c.letter == 'b' ? 'e' : 'b').empty());
        EXPECT_EQ(Replies(bob), c.replies);
        EXPECT_TRUE(Broadcast(bob, c.broadcast));
    }
}

// The second +b from bob, a!*@*, is removed again by alice under another case, so three bans
// remain, in the order they were added. The entry before and the one after it must keep their own
// setter and time.
TEST_F(BanListsTest, EachEntryListsItsOwnSetterAndTime) {
    Letters("bob", "h");
    Letters("carol", "o");
    const std::int64_t t0 = GetUnixTime(w.clock);
    Mode(alice, "+b", "a$x!*@*");
    w.clock.now.second += 10;
    // A$X!*@* differs from alice's a$x!*@* by case alone and is therefore an entry of its own,
    // with bob as its setter.
    Mode(bob, "+bb", "A$X!*@* a!*@*");
    w.clock.now.second += 10;
    Mode(carol, "+be", "*!*@$x a$x!*@*");
    Mode(alice, "-b", "A!*@*");
    w.sockets.Clear();

    Mode(dave, "+b");
    EXPECT_EQ(Lines(dave),
              std::vector<std::string>{":irc.test 442 dave #chat :You're not on that channel"});
    Mode(carol, "+b");
    // Without a sign or a mask the letter lists just as +e does.
    Mode(carol, "e");
    const std::string b = ":irc.test 367 carol #chat ";
    // Comparing whole writes also fixes that each numeric goes out in a write of its own, the end
    // line last.
    EXPECT_EQ(Writes(carol),
              (std::vector<std::string>{
                  b + "a$x!*@* alice " + std::to_string(t0) + "\r\n",
                  b + "A$X!*@* bob " + std::to_string(t0 + 10) + "\r\n",
                  b + "*!*@$x carol " + std::to_string(t0 + 20) + "\r\n",
                  ":irc.test 368 carol #chat :End of Channel Ban List\r\n",
                  ":irc.test 348 carol #chat a$x!*@* carol " + std::to_string(t0 + 20) + "\r\n",
                  ":irc.test 349 carol #chat :End of Channel Exception List\r\n",
              }));
    // An empty list still sends its end line.
    Chan("#chat").ChanExcepts.clear();
    w.sockets.Clear();
    Mode(bob, "e");
    EXPECT_EQ(Writes(bob), std::vector<std::string>{
                               ":irc.test 349 bob #chat :End of Channel Exception List\r\n"});
}

}  // namespace
}  // namespace ircd
