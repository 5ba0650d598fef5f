/*
 * Runs channel mode commands that carry a value (k, l, L, and f, whose parameter is used up
 * without effect) and compares the stored record, the line sent to the channel and the replies to
 * the sender. The table test writes a starting state straight into #chat, sends one command as bob
 * and reads the record back. The second test goes the other way round: it sets values by command
 * and then lets users join, to show that admission obeys what was stored. All cases of the table
 * share one channel and one set of connections, so each case must put back whatever an earlier one
 * changed.
 */
#include "chanmodes/value_modes.h"

#include <gtest/gtest.h>

#include "chanmodes/mode_fixture.h"
#include "channels/channel_table.h"

namespace ircd {
namespace {

// A channel's modes with the values of k, l and L.
struct Values {
    // The defaults describe a channel without values: "0" stands for no limit, while key and link
    // are empty. Values{"tn"} therefore means modes alone.
    std::string modes, key, limit = "0", link;
    bool operator==(const Values&) const = default;
};

// Lets a failed EXPECT_EQ print both sides field by field.
std::ostream& operator<<(std::ostream& out, const Values& v) {
    return out << "modes " << v.modes << ", key " << v.key << ", limit " << v.limit << ", link "
               << v.link;
}

class ValueModesTest : public test::ModeTest {
  protected:
    Values Now() {
        // The record is only read through the reference; the returned Values holds copies, so
        // later commands do not alter it.
        const ChannelRecord& c = Chan("#chat");
        return {c.ChanModes, c.ChanKey, c.ChanLimit, c.ChanLink};
    }
};

TEST_F(ValueModesTest, Values) {
    const Values none{"tn"};
    const Values limit25{"tnl", "", "25"};
    const Values keyed{"tnk", "old"};
    const Values linked{"tnL", "", "0", "#x"};
    const Values all{"tnklL", "old", "25", "#x"};
    const struct {
        const char* what;
        // bob's status letters for the case. Halfop "h" may clear k, l and L but set none of them,
        // and each refused letter brings its own 460 while the m in the same command still goes
        // through.
        std::string bob;
        Values before;
        // Letters take their words from params from left to right, even when the word has no
        // effect. With "-lo" and "carol", l uses up carol, which leaves o without a nick. With
        // "+kLl" and ":x :y 5", k and L use up the words with a colon and l still gets 5.
        std::string modes, params;
        // A limit is stored as typed, but only its start decides whether it counts as zero:
        // "00001" removes the limit, since its first four characters are zeros, while "1234x" is
        // kept whole.
        Values after;
        // Each shown parameter is followed by a blank, so "+l 10 " ends in one and "+K" does not.
        // A removal shows the value that was stored, not the word given: from limit 25, "+l-l"
        // with "30 x" stores 30 and then clears it, giving "+l-l 30 30 ". A limit removed through
        // +l comes after the other changes, as in "+o-l carol 25 ".
        std::string broadcast;
        std::vector<std::string> replies;
    } cases[] = {
        {"limit", "o", none, "+l", "10", {"tnl", "", "10"}, "+l 10 ", {}},
        {"limit without a number", "o", none, "+l", "", none, "", {}},
        {"zero removes after the rest", "o", limit25, "+lm", "0", {"tnm"}, "+m-l 25 ", {}},
        {"zero without a limit", "o", none, "+l", "0", none, "", {}},
        {"zero and a status", "o", limit25, "+lo", "0 carol", none, "+o-l carol 25 ", {}},
        {"four zeros", "o", limit25, "+l", "00001", none, "-l 25 ", {}},
        {"not a number removes", "o", limit25, "+l", "abc", none, "-l 25 ", {}},
        {"not a number without a limit", "o", none, "+l", "x9", none, "", {}},
        {"two signs are no number", "o", limit25, "+l", "+-5", none, "-l 25 ", {}},
        {"a plus sign", "o", none, "+l", "+5", {"tnl", "", "+5"}, "+l +5 ", {}},
        {"no number carried over", "o", none, "+ll", "5 abc", none, "+l-l 5 5 ", {}},
        {"negative", "o", none, "+l", "-3", {"tnl", "", "-3"}, "+l -3 ", {}},
        {"five digits", "o", none, "+l", "12345", {"tnl", "", "12345"}, "+l 12345 ", {}},
        {"a tail after four digits",
         "o",
         none,
         "+l",
         "1234x",
         {"tnl", "", "1234x"},
         "+l 1234x ",
         {}},
        {"a second limit", "o", limit25, "+l", "30", {"tnl", "", "30"}, "+l 30 ", {}},
        {"set again then cleared", "o", limit25, "+l-l", "30 x", none, "+l-l 30 30 ", {}},
        {"clear shows the old limit", "o", limit25, "-l", "99", none, "-l 25 ", {}},
        {"clear without a limit", "o", none, "-l", "99", none, "", {}},
        {"clear uses up a parameter", "o", limit25, "-lo", "carol", none, "-l 25 ", {}},
        {"key", "o", none, "+k", "secret", {"tnk", "secret"}, "+k secret ", {}},
        {"key with a comma", "o", none, "+k", "a,b", {"tnk", "a,b"}, "+k a,b ", {}},
        {"key without a word", "o", keyed, "+k", "", keyed, "", {}},
        {"key set already",
         "o",
         keyed,
         "+k",
         "new",
         keyed,
         "",
         {":irc.test 467 bob #chat :Channel key already set\r\n"}},
        {"key set and cleared", "o", none, "+k-k", "key key", none, "+k-k key key ", {}},
        {"wrong key clears", "o", keyed, "-k", "wrong", none, "-k old ", {}},
        {"no key to clear", "o", none, "-k", "x", none, "", {}},
        {"K beside k", "o", keyed, "+K", "", {"tnkK", "old"}, "+K", {}},
        {"a key or link read as trailing",
         "o",
         none,
         "+kLl",
         ":x :y 5",
         {"tnl", "", "5"},
         "+l 5 ",
         {}},
        {"link", "o", none, "+L", "nochannel", {"tnL", "", "0", "nochannel"}, "+L nochannel ", {}},
        {"link set already",
         "o",
         linked,
         "+L",
         "#y",
         linked,
         "",
         {":irc.test 469 bob #chat :Channel link already set\r\n"}},
        {"link cleared", "o", linked, "-L", "zz", none, "-L #x ", {}},
        {"f uses up its parameter", "o", none, "+f-f+v", "x y carol", none, "+v carol ", {}},
        {"halfop sets none of them",
         "h",
         none,
         "+klLfm",
         "key 5 #x x",
         {"tnm"},
         "+m",
         {":irc.test 460 bob #chat :Halfops cannot set mode k\r\n",
          ":irc.test 460 bob #chat :Halfops cannot set mode l\r\n",
          ":irc.test 460 bob #chat :Halfops cannot set mode L\r\n",
          ":irc.test 460 bob #chat :Halfops cannot set mode f\r\n"}},
        {"halfop clears all", "h", all, "-klL", "", none, "-klL old 25 #x ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelRecord& chat = Chan("#chat");
        chat.ChanModes = c.before.modes;
        chat.ChanKey = c.before.key;
        chat.ChanLimit = c.before.limit;
        chat.ChanLink = c.before.link;
        Letters("bob", c.bob);
        // The cases with "+lo" and "+v" give carol a status, which must not reach the next case.
        Letters("carol", "");
        w.sockets.Clear();
        Mode(bob, c.modes, c.params);
        EXPECT_EQ(Now(), c.after);
        EXPECT_TRUE(Broadcast(bob, c.broadcast));
        EXPECT_EQ(Replies(bob), c.replies);
    }
}

TEST_F(ValueModesTest, JoinHonoursWhatModeSet) {
    const auto reply = [&](Slot to, std::string_view numeric, std::string_view chan,
                           std::string_view text) {
        // The string_view arguments are turned into strings first because operator+ does not join
        // the two types.
        return ":irc.test " + std::string(numeric) + " " + w->conns[to].Nick() + " " +
               std::string(chan) + " :" + std::string(text);
    };
    Mode(alice, "+k", "Secret");
    w.sockets.Clear();
    Join(dave, "#chat");
    EXPECT_EQ(Lines(dave),
              std::vector<std::string>{reply(dave, "475", "#chat", "Cannot join channel (+k)")});
    // The key was set as "Secret", so this join also shows that letter case does not matter in
    // keys.
    Join(dave, "#chat", "sECRET");
    EXPECT_NE(Chan("#chat").ChanMembers.Find("dave"), nullptr);

    const Slot erin = User("erin");
    const Slot fred = User("fred");
    Join(alice, "#two");
    Join(bob, "#two");
    // alice and bob are the two members, so a limit of 2 is reached at once.
    HandleChannelMode(*w, alice, "#two", "+l", "2");
    w.sockets.Clear();
    Join(carol, "#two");
    EXPECT_EQ(Lines(carol),
              std::vector<std::string>{reply(carol, "471", "#two", "Cannot join channel (+l)")});
    // With a link set, the reached limit no longer refuses anybody, and carol becomes the third
    // member.
    HandleChannelMode(*w, alice, "#two", "+L", "#elsewhere");
    Join(carol, "#two");
    EXPECT_NE(Chan("#two").ChanMembers.Find("carol"), nullptr);

    // Taking the link away brings the limit back into force: three members against a limit of 2.
    HandleChannelMode(*w, alice, "#two", "-L", "");
    w.sockets.Clear();
    Join(erin, "#two");
    EXPECT_EQ(Lines(erin),
              std::vector<std::string>{reply(erin, "471", "#two", "Cannot join channel (+l)")});
    HandleChannelMode(*w, alice, "#two", "-l", "");
    Join(erin, "#two");
    Join(fred, "#two");
    // alice, bob and carol, then erin and fred once the limit is gone.
    EXPECT_EQ(Chan("#two").ChanMembers.Count(), 5u);
}

}  // namespace
}  // namespace ircd
