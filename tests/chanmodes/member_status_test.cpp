/*
 * Gives and takes the member letters v, h, o, a and q and checks each result in four places: the
 * target's stored letters, the member text with its prefixes, the replies to alice and the
 * broadcast. The table sets the letters of alice and bob directly before each command from alice.
 * The last test covers how the target's nick is looked up.
 */
#include "chanmodes/member_status.h"

#include <gtest/gtest.h>

#include "chanmodes/mode_fixture.h"
#include "channels/channel_table.h"

namespace ircd {
namespace {

using MemberStatusTest = test::ModeTest;

TEST_F(MemberStatusTest, Statuses) {
    // Here the nick stands after the colon, unlike the 401 for an unknown channel, and the
    // comparison is exact.
    const std::string k401 = ":irc.test 401 alice :nobody No such nick/channel\r\n";
    const std::string kOwnerNotice =
        ":irc.test NOTICE alice :*** Protected users can only be set by the channel owner.\r\n";
    const std::string k468 = ":irc.test 468 alice #chat :Only servers can change that mode\r\n";
    // The right to give a is read from alice's letters at that moment: in -q+a she gives up q
    // first, and the +a that follows is refused. An unknown nick is reported before that right is
    // checked, but the right is checked before membership, so +a on dave from a non-owner gives
    // the notice and not 441. An unknown nick is passed over silently for -v but answered with 401
    // for -a.
    const struct {
        std::string alice, bob;  // letters before
        std::string modes, params;
        // New letters are appended, so +v on "h" gives "hv" and +h on "v" gives "vh".
        std::string alice_after, bob_after;
        // Shows one prefix for each member, the highest of @, % and +, whatever the order of the
        // letters: "hvo" reads @bob, and after -o "hv" reads %bob. The letters a and q add no
        // prefix.
        std::string members;  // the member text after
        std::vector<std::string> replies;
        std::string broadcast;
    } cases[] = {
        {"oq", "", "+v", "bob", "oq", "v", "carol +bob @alice ", {}, "+v bob "},
        {"oq", "", "+v", "BOB", "oq", "v", "carol +bob @alice ", {}, "+v bob "},
        {"oq", "h", "+v", "bob", "oq", "hv", "carol %bob @alice ", {}, "+v bob "},
        {"oq", "hv", "+o", "bob", "oq", "hvo", "carol @bob @alice ", {}, "+o bob "},
        {"oq", "hvo", "-o", "bob", "oq", "hv", "carol %bob @alice ", {}, "-o bob "},
        {"oq",
         "hvo",
         "-o-h-v",
         "bob bob bob",
         "oq",
         "",
         "carol bob @alice ",
         {},
         "-ohv bob bob bob "},
        {"oq", "ov", "-o", "bob", "oq", "v", "carol +bob @alice ", {}, "-o bob "},
        {"oq", "oh", "-h", "bob", "oq", "o", "carol @bob @alice ", {}, "-h bob "},
        {"oq", "v", "+h", "bob", "oq", "vh", "carol %bob @alice ", {}, "+h bob "},
        {"oq", "o", "+o", "bob", "oq", "o", "carol @bob @alice ", {}, ""},
        {"oq", "", "-v", "bob", "oq", "", "carol bob @alice ", {}, ""},
        {"oq", "", "+o", "alice", "oq", "", "carol bob @alice ", {}, ""},
        {"oq", "", "+vv", "bob nobody", "oq", "v", "carol +bob @alice ", {k401}, "+v bob "},
        {"oq", "", "-v", "nobody", "oq", "", "carol bob @alice ", {}, ""},
        {"oq", "", "-a", "nobody", "oq", "", "carol bob @alice ", {k401}, ""},
        {"oq",
         "",
         "+v",
         "DAVE",
         "oq",
         "",
         "carol bob @alice ",
         {":irc.test 441 alice dave #chat :They aren't on that channel\r\n"},
         ""},
        {"oq", "", "+a", "bob", "oq", "a", "carol bob @alice ", {}, "+a bob "},
        {"oq", "a", "-a", "bob", "oq", "", "carol bob @alice ", {}, "-a bob "},
        {"oq", "", "-a", "bob", "oq", "", "carol bob @alice ", {}, ""},
        {"oq", "", "+q", "bob", "oq", "q", "carol bob @alice ", {}, "+q bob "},
        {"o", "", "+a", "bob", "o", "", "carol bob @alice ", {kOwnerNotice}, ""},
        {"o", "", "+a", "dave", "o", "", "carol bob @alice ", {kOwnerNotice}, ""},
        {"o", "", "+a", "nobody", "o", "", "carol bob @alice ", {k401}, ""},
        {"o", "q", "-q", "bob", "o", "q", "carol bob @alice ", {k468}, ""},
        {"oq", "", "-q+a", "alice bob", "o", "", "carol bob @alice ", {kOwnerNotice}, "-q alice "},
        {"h", "o", "-o", "bob", "h", "", "carol bob %alice ", {}, "-o bob "},
        {"h",
         "",
         "+vo",
         "bob bob",
         "h",
         "v",
         "carol +bob %alice ",
         {":irc.test 460 alice #chat :Halfops cannot set mode o\r\n"},
         "+v bob "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alice + " / " + c.bob + ": " + c.modes + " " + c.params);
        // Both are reset for each row, since a row may change alice's own letters. No row targets
        // carol, so she stays without a prefix throughout.
        Letters("alice", c.alice);
        Letters("bob", c.bob);
        w.sockets.Clear();
        Mode(alice, c.modes, c.params);
        EXPECT_EQ(GetMemberFlags(*w, "#chat", "alice"), c.alice_after);
        EXPECT_EQ(GetMemberFlags(*w, "#chat", "bob"), c.bob_after);
        EXPECT_EQ(MembersText(Chan("#chat")), c.members);
        EXPECT_EQ(Replies(alice), c.replies);
        EXPECT_TRUE(Broadcast(alice, c.broadcast));
    }
}

TEST_F(MemberStatusTest, TheTargetIsFoundByHisConnectionWhateverItsState) {
    // A connection that has a nick but no USER yet is found, and is no member.
    const Slot early = w.Connect();
    w->conns.SetNick(early, "Early");
    // The nick is found without regard to case, and the reply uses the stored spelling. Getting
    // 441 and not 401 shows that the search goes through the connections, not just the channel's
    // members.
    Mode(alice, "+v", "EARLY");
    EXPECT_EQ(Replies(alice),
              std::vector<std::string>{
                  ":irc.test 441 alice Early #chat :They aren't on that channel\r\n"});
}

}  // namespace
}  // namespace ircd
