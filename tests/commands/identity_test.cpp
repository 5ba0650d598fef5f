/*
 * Runs the commands that change a user's host, ident or real name, on oneself (SET...) or on
 * another user (CHG...), as whole lines sent by alice. Each row starts from the same six
 * connections, sends one line, and compares all that alice, bob and eve received. The identities
 * of alice, bob and the half-registered early are then compared as one string each, so a change to
 * the wrong field or the wrong user shows up too.
 */
#include "commands/identity.h"

#include <gtest/gtest.h>

#include "support/client_world.h"

namespace ircd {
namespace {

using Writes = std::vector<std::string>;

std::string Notice(const std::string& to, const std::string& text) {
    return ":irc.test NOTICE " + to + " :" + text + "\r\n";
}

// What a user shows and holds: ident@visible host, real host, real name, modes.
std::string Identity(const ConnectionRecord& r) {
    // The colon before the real name belongs to this format. A name that itself begins with one
    // therefore shows two: the name ":New Name" reads "::New Name".
    return r.Ident + "@" + r.VisibleHost + " " + r.RealHost + " :" + r.RealName + " +" +
           r.UserModes;
}

// The privilege is tested before the parameters, so a bare SETHOST from a non-operator gets 481
// and not 461. For an operator, a missing or blank value gives 461, a malformed one gives the
// notice about illegal characters, and a target that is unknown or still registering gives 401.
// Every refusal leaves the identities as they were.
TEST(IdentityCommands, Table) {
    const std::string k481 =
        ":irc.test 481 alice :Permission Denied- You do not have the correct IRC operator "
        "privileges\r\n";
    // The word is the command name, which this reply places before the colon.
    const auto k461 = [](const std::string& word) {
        return ":irc.test 461 alice " + word + " :Not enough parameters\r\n";
    };
    const std::string bad_host =
        Notice("alice", "Illegal characters for host, please use A-Z a-z 0-9 . and - Only");
    const std::string bad_ident =
        Notice("alice", "Illegal characters for ident, blanks are not allowed");
    // Register sets the visible host equal to the real one and the real name to "Real " plus the
    // nick. The string ends in a bare plus sign, so it fits only rows where alice starts and ends
    // without modes.
    const std::string alice_before = "ida@real.alice real.alice :Real alice +";
    const std::string bob_before = "idb@real.bob real.bob :Real bob +";

    // Hosts and idents lose the blanks around them, but a blank inside makes them illegal; an
    // ident may still hold @ and !. Real names are taken as typed after the one separating blank,
    // so "SETNAME  x" stores " x" and a leading colon stays part of the name.
    const struct {
        const char* what;
        // Applies to alice alone; eve is an operator in every row.
        bool oper;
        std::string alice_modes;  // before
        std::string line;
        // Complete lists in order of sending, so an empty one means that nothing at all may
        // arrive. A successful SET command answers alice herself. A successful CHG command sends
        // her nothing: the notice goes to eve, and bob hears of it only through the MODE line when
        // a new host gives him x.
        Writes to_alice, to_bob, to_eve;  // eve is an operator holding e
        // The real host never changes, not even when the visible one does. The SETHOST row without
        // x ends with the requested host and not a masked one, although x is switched on along the
        // way.
        std::string alice_after, bob_after;
    } cases[] = {
        {"SETHOST by a non-operator",
         false,
         "",
         "SETHOST new.host",
         {k481},
         {},
         {},
         alice_before,
         bob_before},
        {"a bare SETHOST by a non-operator",
         false,
         "",
         "SETHOST",
         {k481},
         {},
         {},
         alice_before,
         bob_before},
        {"SETHOST of blanks",
         true,
         "",
         "SETHOST    ",
         {k461("SETHOST")},
         {},
         {},
         alice_before,
         bob_before},
        {"SETHOST with an underscore",
         true,
         "",
         "SETHOST bad_host",
         {bad_host},
         {},
         {},
         alice_before,
         bob_before},
        {"SETHOST with a blank inside",
         true,
         "",
         "SETHOST a b",
         {bad_host},
         {},
         {},
         alice_before,
         bob_before},
        {"SETHOST gives x first",
         true,
         "",
         "SETHOST  Vhost-1.Example ",
         {":alice!ida@real.alice MODE alice :+x\r\n",
          Notice("alice",
                 "Your Nick!Ident@Host is now alice!ida@Vhost-1.Example - To disable it type "
                 "/mode alice -x")},
         {},
         {},
         "ida@Vhost-1.Example real.alice :Real alice +x",
         bob_before},
        {"SETHOST while holding x",
         true,
         "x",
         "SETHOST new.host",
         {Notice("alice",
                 "Your Nick!Ident@Host is now alice!ida@new.host - To disable it type /mode alice "
                 "-x")},
         {},
         {},
         "ida@new.host real.alice :Real alice +x",
         bob_before},
        {"SETIDENT trims",
         true,
         "",
         "SETIDENT  newid ",
         {Notice("alice",
                 "Your Nick!Ident@Host is now alice!newid@real.alice - To change ident back, do "
                 "it manually by /SetIdent <OldIdent>")},
         {},
         {},
         "newid@real.alice real.alice :Real alice +",
         bob_before},
        {"SETIDENT with a blank inside",
         true,
         "",
         "SETIDENT new id",
         {bad_ident},
         {},
         {},
         alice_before,
         bob_before},
        {"SETIDENT keeps @ and !",
         true,
         "",
         "SETIDENT a@b!c",
         {Notice("alice",
                 "Your Nick!Ident@Host is now alice!a@b!c@real.alice - To change ident back, do "
                 "it manually by /SetIdent <OldIdent>")},
         {},
         {},
         "a@b!c@real.alice real.alice :Real alice +",
         bob_before},
        {"SETNAME keeps a colon",
         true,
         "",
         "SETNAME :New Name",
         {Notice("alice",
                 "Your 'real name' is now set to: `:New Name' - You have to set it manually to "
                 "undo it")},
         {},
         {},
         "ida@real.alice real.alice ::New Name +",
         bob_before},
        {"SETNAME keeps a leading blank",
         true,
         "",
         "SETNAME  x",
         {Notice("alice",
                 "Your 'real name' is now set to: ` x' - You have to set it manually to undo it")},
         {},
         {},
         "ida@real.alice real.alice : x +",
         bob_before},
        {"a bare SETNAME",
         true,
         "",
         "SETNAME",
         {k461("SETNAME")},
         {},
         {},
         alice_before,
         bob_before},

        {"CHGHOST by a non-operator",
         false,
         "",
         "CHGHOST bob new.host",
         {k481},
         {},
         {},
         alice_before,
         bob_before},
        {"a bare CHGHOST",
         true,
         "",
         "CHGHOST",
         {k461("CHGHOST")},
         {},
         {},
         alice_before,
         bob_before},
        {"CHGHOST without a host",
         true,
         "",
         "CHGHOST bob   ",
         {k461("CHGHOST")},
         {},
         {},
         alice_before,
         bob_before},
        {"CHGHOST with a bad host",
         true,
         "",
         "CHGHOST bob bad!host",
         {bad_host},
         {},
         {},
         alice_before,
         bob_before},
        {"CHGHOST of a nick nobody holds",
         true,
         "",
         "CHGHOST Nobody new.host",
         {":irc.test 401 alice :Nobody No such nick/channel\r\n"},
         {},
         {},
         alice_before,
         bob_before},
        {"CHGHOST of a connection still registering",
         true,
         "",
         "CHGHOST early new.host",
         {":irc.test 401 alice :early No such nick/channel\r\n"},
         {},
         {},
         alice_before,
         bob_before},
        {"CHGHOST gives the target x, the notice shows the new host",
         true,
         "",
         "CHGHOST BOB new.host",
         {},
         {":bob!idb@real.bob MODE bob :+x\r\n"},
         {Notice("eve", "alice changed the dynamic hostname of bob (idb@new.host) to: 'new.host'")},
         alice_before,
         "idb@new.host real.bob :Real bob +x"},
        {"CHGIDENT shows the new ident",
         true,
         "",
         "CHGIDENT bob  newid ",
         {},
         {},
         {Notice("eve", "alice changed the Ident of bob (newid@real.bob) to: 'newid'")},
         alice_before,
         "newid@real.bob real.bob :Real bob +"},
        {"CHGIDENT with a blank inside",
         true,
         "",
         "CHGIDENT bob new id",
         {bad_ident},
         {},
         {},
         alice_before,
         bob_before},
        {"CHGIDENT of a connection still registering",
         true,
         "",
         "CHGIDENT early newid",
         {":irc.test 401 alice :early No such nick/channel\r\n"},
         {},
         {},
         alice_before,
         bob_before},
        {"CHGNAME keeps a colon",
         true,
         "",
         "CHGNAME bob :Bob Two",
         {},
         {},
         {Notice("eve", "alice changed the GECOS of bob (idb@real.bob) to: ':Bob Two'")},
         alice_before,
         "idb@real.bob real.bob ::Bob Two +"},
        {"CHGNAME without a name",
         true,
         "",
         "CHGNAME bob",
         {k461("CHGNAME")},
         {},
         {},
         alice_before,
         bob_before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ClientWorld w;
        const Slot alice = w.Register("alice", "ida", "real.alice");
        const Slot bob = w.Register("bob", "idb", "real.bob");
        const Slot eve = w.Register("eve", "eve", "eve.host");
        const Slot sam = w.Register("sam", "sam", "sam.host");  // holds e, not an operator
        // This connection has a nick but never completes registration. The CHG commands must
        // answer 401 for it, as if nobody held the nick.
        const Slot early = w.Connect();
        w->conns.SetNick(early, "early");
        w->conns[early].RealHost = "early.host";
        w->conns[alice].OperLevel = c.oper ? 1 : 0;
        w->conns[alice].UserModes = c.alice_modes;
        w->conns[eve].OperLevel = 1;
        w->conns[eve].UserModes = "e";
        // With the letter but no operator level, sam shows that e alone is not enough to receive
        // these notices.
        w->conns[sam].UserModes = "e";

        w.Line(alice, c.line);

        EXPECT_EQ(w.sockets.WritesTo(alice), c.to_alice);
        EXPECT_EQ(w.sockets.WritesTo(bob), c.to_bob);
        EXPECT_EQ(w.sockets.WritesTo(eve), c.to_eve);
        // Holds for the successful CHG rows as well, where eve does get a notice.
        EXPECT_EQ(w.sockets.WritesTo(sam), Writes{});
        EXPECT_EQ(w.sockets.WritesTo(early), Writes{});
        EXPECT_EQ(Identity(w->conns[alice]), c.alice_after);
        EXPECT_EQ(Identity(w->conns[bob]), c.bob_after);
        // Ident, visible host, real name and modes are all empty, so only the separators and the
        // real host remain. A CHGHOST or CHGIDENT that got through would fill one of the gaps.
        EXPECT_EQ(Identity(w->conns[early]), "@ early.host : +");
    }
}

}  // namespace
}  // namespace ircd
