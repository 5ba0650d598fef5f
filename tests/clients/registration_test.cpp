/*
 * Takes connections from the greeting to full registration and checks replies, stored fields and
 * server counters at each stage. A client needs a nick and a complete USER line, in either order,
 * and whichever comes last triggers the ban check, the welcome and the move from unknown to
 * current user. Other tests cover the ways this fails or is held up: bad idents, the 451 gate,
 * bans, nick collisions and the two password modes. Many build a new ClientWorld for each case,
 * because counters and taken nicks would otherwise carry over.
 */
#include "clients/registration.h"

#include <gtest/gtest.h>

#include "clients/command_stats.h"
#include "support/client_world.h"

namespace ircd {
namespace {

using Lines = std::vector<std::string>;

class Registration : public ::testing::Test {
  protected:
    void SetUp() override {
        // Golden quotes this date in its 003 line and the text below in its 372 lines. A test that
        // builds its own world has to set both again.
        w->identity.CreatedDate = "Sunday, December 27, 2026 at 3:04:05 PM";
        w->window.txt_CMOTD = "Hello %nick%\r\nBye";
    }

    // The writes a new connection receives from the greeting to the end of its registration,
    // each write as one text. No NICK line comes before 001, which tells the client its nick.
    static std::vector<std::string> Golden() {
        const std::string s = ":irc.test ";
        std::vector<std::string> out = {
            s + "NOTICE AUTH :*** Looking up your hostname...\r\n",
            s + "NOTICE AUTH :*** Could not find your hostname, using IP address instead\r\n",
            s + "NOTICE AUTH :*** Now processing incoming socket data...\r\n",
            s + "NOTICE AUTH :*** If you need assistance with a connection problem, please "
                "email admin@localhost with the name and version of the client you are using, "
                "and the server you tried to connect to: irc.test\r\n",
        };
        // Numerics 001 to 005 leave in one write; splitting them would fail the comparison
        // although the text stayed the same.
        out.push_back(
            s + "001 bob :Welcome to the Tarnhold-Net IRC Network bob!bob@127.0.0.1\r\n" + s +
            "002 bob :Your Host is irc.test, Running Tarnhold(Wrenhollow Clone) v1.0.0 Beta\r\n" +
            s + "003 bob :This server was created Sunday, December 27, 2026 at 3:04:05 PM\r\n" + s +
            "004 bob :irc.test Tarnhold-v1.0.0 oOiwghskSaHANTcCfrxebWqBFI1dvtGz "
            "lvhopsmntikrRcaqOALQbSeKVfHGCuzN\r\n" +
            s +
            "005 bob :NOQUIT ISON USERS MODES=13 MAXCHANNELS=20 MAXBANS=60 NICKLEN=30 "
            "TOPICLEN=307 KICKLEN=307 CHANTYPES=# PREFIX=(ohv)@%+ :are available on this "
            "server\r\n");
        // Bob isn't counted yet when this is built. The one user is the watching operator, and bob
        // himself is the one unknown connection.
        out.push_back(
            s + "251 bob :There are 1 users and 0 invisible on 1 servers\r\n" + s +
            "252 bob 0 :operator(s) online\r\n" + s + "253 bob 1 :unknown connection(s)\r\n" + s +
            "254 bob 0 :channels formed\r\n" + s + "255 bob :I have 1 clients and 0 servers\r\n" +
            s + "265 bob :Current Local Users: 1  Max: 1\r\n" + s +
            "266 bob :Current Global Users: 1  Max: 1\r\n");
        out.push_back(s + "375 bob :irc.test Message Of The Day\r\n");
        // Each line of the message gets its own write, with %nick% replaced by the receiver's
        // nick.
        out.push_back(s + "372 bob :- Hello bob\r\n");
        out.push_back(s + "372 bob :- Bye\r\n");
        out.push_back(s + "376 bob :End of /MOTD Command\r\n");
        // The mode line comes last, after the message of the day, and its prefix still carries the
        // real host.
        out.push_back(":bob!bob@127.0.0.1 MODE bob :+x\r\n");
        return out;
    }

    test::ClientWorld w;
};

TEST_F(Registration, BothOrdersEndWithTheSameLines) {
    for (bool nick_first : {true, false}) {
        // A new world for each order, so that both start from the same counters and expect the
        // same figures.
        test::ClientWorld fresh;
        fresh->identity.CreatedDate = "Sunday, December 27, 2026 at 3:04:05 PM";
        fresh->window.txt_CMOTD = "Hello %nick%\r\nBye";
        // An operator watching connect notices, already counted.
        const Slot watch = fresh.Register("watch");
        fresh->conns[watch].UserModes = "c";
        fresh->conns[watch].OperLevel = 1;
        // The highest figures are set by hand to match the one user present. Golden shows them as
        // "Max: 1", and they rise to 2 once bob is counted.
        fresh->status().lbl_HU = 1;
        fresh->status().lbl_HGU = 1;

        const Slot slot = fresh.AcceptGreeted();
        if (nick_first) {
            fresh.Line(slot, "NICK bob");
            fresh.Line(slot, "USER bob 0 * :Bob Smith");
        } else {
            fresh.Line(slot, "USER bob 0 * :Bob Smith");
            fresh.Line(slot, "NICK bob");
        }
        // Compares write by write, so order, text and the boundaries between writes must all
        // agree.
        EXPECT_EQ(fresh.sockets.WritesTo(slot), Golden()) << nick_first;
        EXPECT_EQ(fresh.sockets.SentTo(watch),
                  ":irc.test NOTICE watch :*** NOTICE -- bob (bob@127.0.0.1) has connected to "
                  "server on port 6667\r\n");
        const auto& r = fresh->conns[slot];
        EXPECT_EQ(r.RealName, "Bob Smith");
        EXPECT_EQ(r.IpAddress, "127.0.0.1");
        EXPECT_EQ(r.RealHost, "127.0.0.1");
        // The masked host is in place once registration ends, while RealHost keeps the address.
        EXPECT_EQ(r.VisibleHost, "127.0.0.zov-3933");
        EXPECT_EQ(r.UserModes, "x");
        EXPECT_EQ(r.SignonTime, 1798383845);
        // Completing registration takes the connection out of the unknown count and adds it to the
        // current users.
        EXPECT_EQ(fresh->status().lbl_UC, 0);
        EXPECT_EQ(fresh->status().lbl_CU, 2);
        EXPECT_EQ(fresh->status().lbl_HU, 2);
        EXPECT_EQ(fresh->status().lbl_CGU, 2);
        EXPECT_EQ(fresh->status().lbl_HGU, 2);
        EXPECT_EQ(fresh->commandStats[kStatNick].UseCount, 1);
        EXPECT_EQ(fresh->commandStats[kStatUser].UseCount, 1);
        // The line has 23 characters, and the command's byte count is expected to be one higher.
        EXPECT_EQ(fresh->commandStats[kStatUser].ByteCount, 24);
    }
}

TEST_F(Registration, FirstClientSeesItselfAsUnknownInItsWelcome) {
    const Slot slot = w.AcceptGreeted();
    w.Line(slot, "NICK ann");
    w.Line(slot, "USER ann 0 * :Ann");
    const auto lines = w.LinesTo(slot);
    // Skips nine lines, four of greeting and five of welcome, and takes the next seven, 251 to
    // 266.
    const Lines lusers(lines.begin() + 9, lines.begin() + 16);
    EXPECT_EQ(lusers, (Lines{
                          ":irc.test 251 ann :There are 0 users and 0 invisible on 1 servers",
                          ":irc.test 252 ann 0 :operator(s) online",
                          ":irc.test 253 ann 1 :unknown connection(s)",
                          ":irc.test 254 ann 0 :channels formed",
                          ":irc.test 255 ann :I have 0 clients and 0 servers",
                          ":irc.test 265 ann :Current Local Users: 0  Max: 0",
                          ":irc.test 266 ann :Current Global Users: 0  Max: 0",
                      }));
    // The counters go up only after the welcome has been sent, which is why the lines above still
    // say 0.
    EXPECT_EQ(w->status().lbl_CU, 1);
    EXPECT_EQ(w->status().lbl_HU, 1);
    EXPECT_EQ(w->status().lbl_HGU, 1);
}

TEST_F(Registration, UserLineCuts) {
    const struct {
        const char* nick;  // sent before the line, "" for none
        const char* line;
        short ignore_host;
        const char* ident;
        const char* real_name;
        const char* visible;  // before the registration completes
        // False means a 461 reply. The real name may be kept even then: "USER bob" stores bob as
        // the real name and leaves the ident empty.
        bool complete;
    } cases[] = {
        {"", "USER bob 0 * :Bob Smith", 1, "bob", "Bob Smith", "127.0.0.1", true},
        {"", "USER averyveryverylongident 0 * :Bob Smith", 1, "averyveryverylongident", "Bob Smith",
         "127.0.0.1", true},
        {"", "USER bob 0 * Bob", 1, "bob", "Bob", "127.0.0.1", true},
        {"", "USER bob 0 *", 1, "bob", "*", "127.0.0.1", true},
        {"", "USER bob \"my.host\" * :B", 0, "bob", "B", "127.0.0.1", true},
        {"", "USER bob 0 * :", 1, "bob", "", "127.0.0.1", false},
        {"", "USER bob", 1, "", "bob", "127.0.0.1", false},
        {"", "USER", 1, "", "", "127.0.0.1", false},
        {"bob", "USER bob 0 * :Bob", 1, "bob", "Bob", "127.0.0.1", true},
        // Beside a nick a kept ident would pass the gate with no registration completed.
        {"bob", "USER p 0 ", 1, "", "", "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        test::ClientWorld cw;
        cw->settings.IgnoreUserHost = c.ignore_host;
        // Rows that register at once would otherwise end with a masked host and not the one in the
        // table.
        cw->settings.AutoMaskHost = 0;
        const Slot slot = cw.AcceptGreeted();
        if (*c.nick) cw.Line(slot, "NICK " + std::string(c.nick));
        cw.sockets.Clear();
        cw.Line(slot, c.line);
        const auto& r = cw->conns[slot];
        EXPECT_EQ(r.Ident, c.ident) << c.line;
        EXPECT_EQ(r.RealName, c.real_name) << c.line;
        EXPECT_EQ(r.VisibleHost, c.visible) << c.line;
        const std::string sent = cw.sockets.SentTo(slot);
        const std::string refused = ":irc.test 461 " + std::string(*c.nick ? c.nick : "*") +
                                    " USER :Not enough parameters\r\n";
        // Checks both directions: an incomplete line gets the 461 and nothing else, and a complete
        // one gets some other output or none.
        EXPECT_EQ(sent == refused, !c.complete) << c.line << " " << sent;
        // A complete line without a nick is accepted but leaves the client waiting, so it isn't
        // counted as a user yet.
        const bool registered = *c.nick && c.complete;
        EXPECT_EQ(cw->conns.IsRegistered(slot), registered) << c.line;
        EXPECT_EQ(cw->status().lbl_CU, registered ? 1 : 0) << c.line;
        // The use is counted whether or not the line was complete.
        EXPECT_EQ(cw->commandStats[kStatUser].UseCount, 1);
    }
}

TEST_F(Registration, IncompleteUserKeepsAValidIdentOnly) {
    // A valid ident stays: a second USER is the information form and NICK then completes.
    const Slot slot = w.AcceptGreeted();
    w.Line(slot, "USER bob 0 * :");
    EXPECT_EQ(w->conns[slot].Ident, "bob");
    w.Line(slot, "USER bob 0 * :Bob");
    // The name Bob in the second line isn't stored, because an ident is already there and the line
    // only asks for information.
    EXPECT_EQ(w->conns[slot].RealName, "");
    w.Line(slot, "NICK bob");
    // An empty real name doesn't hold registration back; the nick and the kept ident are enough.
    EXPECT_TRUE(w->conns.IsRegistered(slot));
    EXPECT_EQ(w->status().lbl_CU, 1);

    // An ident that would fail the character test is never kept, so it cannot register.
    const Slot bad = w.AcceptGreeted();
    w.Line(bad, "USER b@d 0 * :");
    EXPECT_EQ(w->conns[bad].Ident, "");
    w.Line(bad, "NICK bad");
    // With no ident stored, the nick alone can't complete registration, so the client has to send
    // USER again.
    EXPECT_FALSE(w->conns.IsRegistered(bad));
    w.sockets.Clear();
    // This time the line is complete, so the ident is tested: the client gets a 455 and is then
    // killed.
    w.Line(bad, "USER b@d 0 * :Bad");
    EXPECT_EQ(w.LinesTo(bad), (Lines{
                                  ":irc.test 455 bad b@d :Erroneus UserID",
                                  ":irc.test KILL bad :Invalid User Name/ID",
                                  "ERROR :Closing Link: bad[127.0.0.1] ([irc.test] Local kill "
                                  "by irc.test Invalid User Name/ID)",
                              }));
    EXPECT_TRUE(w->conns[bad].SlotFree());
    // Bob has left the unknown count by registering and the other by being killed; only bob became
    // a user.
    EXPECT_EQ(w->status().lbl_UC, 0);
    EXPECT_EQ(w->status().lbl_CU, 1);
}

TEST_F(Registration, GateAnswersAndTheConnectionGoesOnToRegister) {
    // The 451 names the receiver by nick, or by "*" until there is one. A USER line alone doesn't
    // change that, as the last row shows.
    const struct {
        const char* setup;  // sent first, "" for nothing
        const char* line;
        const char* nick;  // as the 451 names the receiver
    } cases[] = {
        {"", "PING :x", "*"},
        {"", "PONG :x", "*"},
        {"", "JOIN :", "*"},
        {"NICK bob", "JOIN #a", "bob"},
        {"USER bob 0 * :B", "MOTD", "*"},
    };
    for (const auto& c : cases) {
        test::ClientWorld cw;
        const Slot watcher = cw.Register("watch");
        cw->conns[watcher].UserModes = "k";
        const Slot slot = cw.AcceptGreeted();
        if (*c.setup) cw.Line(slot, c.setup);
        cw.sockets.Clear();
        cw.Line(slot, c.line);
        EXPECT_EQ(cw.LinesTo(slot),
                  (Lines{":irc.test 451 " + std::string(c.nick) + " :You have not registered"}))
            << c.line;
        EXPECT_FALSE(cw->conns[slot].SlotFree()) << c.line;
        EXPECT_EQ(cw.sockets.SentTo(watcher), "") << c.line;
        // Both lines are sent whatever the setup was. After a USER setup the NICK already
        // completes registration and the USER that follows merely asks for information; repeating
        // NICK bob does no harm.
        cw.Line(slot, "NICK bob");
        cw.Line(slot, "USER bob 0 * :B");
        EXPECT_TRUE(cw->conns.IsRegistered(slot)) << c.line;
        // The watching client and the one that has just registered.
        EXPECT_EQ(cw->status().lbl_CU, 2) << c.line;
    }

    // A connection without any host is refused, and stays until the identification time-out.
    const Slot hostless = w.Connect("");
    // Raised by hand, so that this connection is included in the count of unknown ones.
    w->status().lbl_UC++;
    w.Line(hostless, "NICK x");
    w.sockets.Clear();
    w.Line(hostless, "WHO");
    EXPECT_EQ(w.LinesTo(hostless), (Lines{":irc.test 451 x :You have not registered"}));
    EXPECT_FALSE(w->conns[hostless].SlotFree());

    // CAP before registration is answered as an unknown word, and registration goes on.
    const Slot modern = w.AcceptGreeted();
    w.sockets.Clear();
    w.Line(modern, "CAP LS 302");
    // A 421 and not a 451: CAP gets past the gate and is answered like a word the server doesn't
    // know.
    EXPECT_EQ(w.LinesTo(modern), (Lines{":irc.test 421 * :CAP Unknown command"}));
    w.Line(modern, "NICK modern");
    // The same holds in lower case and between NICK and USER, where it must not disturb the
    // half-finished registration.
    w.Line(modern, "cap end");
    EXPECT_FALSE(w->conns[modern].SlotFree());
    w.Line(modern, "USER m 0 * :M");
    EXPECT_TRUE(w->conns.IsRegistered(modern));
}

TEST_F(Registration, QuitBeforeRegistrationEndsTheConnection) {
    const Slot watcher = w.Register("watch");
    w->conns[watcher].UserModes = "c";
    w->conns[watcher].OperLevel = 1;
    const Slot slot = w.AcceptGreeted();
    w.Line(slot, "NICK late");
    w.sockets.Clear();
    w.Line(slot, "QUIT :every nick is taken");
    // The nick given so far is used in the closing line although registration never completed.
    EXPECT_EQ(w.LinesTo(slot),
              (Lines{"ERROR :Closing Link: late[127.0.0.1] (Quit: every nick is taken)"}));
    EXPECT_TRUE(w->conns[slot].SlotFree());
    EXPECT_EQ(w.sockets.SentTo(watcher), "") << "he was never announced";
    // The connection leaves through the unknown count, since it was never added to the current
    // users.
    EXPECT_EQ(w->status().lbl_UC, 0);
    EXPECT_EQ(w->commandStats[kStatQuit].UseCount, 1);
}

TEST_F(Registration, ServerBansRefuseAtRegistrationWithoutRegardToCase) {
    const struct {
        bool kline;
        const char* mask;
        const char* error;
        const char* reason;
    } cases[] = {
        {true, "BOB@127.0.0.*", "ERROR :You are banned from this server, Reason: go away",
         "(go away(KLINED))"},
        {false, "*@127.0.0.1", "ERROR :You are banned from this network, Reason: go away",
         "(go away(AKILLED))"},
        // An ill-formed mask refuses everybody.
        {true, "*[a-z", "ERROR :You are banned from this server, Reason: go away",
         "(go away(KLINED))"},
    };
    for (const auto& c : cases) {
        test::ClientWorld cw;
        const Slot watcher = cw.Register("watch");
        // With modes c and k and an operator level this client would see connect and kill notices,
        // so its empty record rules out both.
        cw->conns[watcher].UserModes = "ck";
        cw->conns[watcher].OperLevel = 1;
        (c.kline ? cw->config.Klines : cw->config.Akills).Add(c.mask, "go away");
        const Slot slot = cw.AcceptGreeted();
        cw.Line(slot, "NICK bob");
        cw.sockets.Clear();
        // The ban is applied when this line completes registration. Everything expected below
        // comes from it, as the record was cleared after NICK.
        cw.Line(slot, "USER bob 0 * :Bob");
        // The order is fixed: the reason for the client, then the kill, then the closing line. No
        // welcome is sent before them.
        EXPECT_EQ(cw.LinesTo(slot),
                  (Lines{c.error, std::string(":irc.test KILL bob :") + c.reason,
                         std::string("ERROR :Closing Link: bob[127.0.0.1] ([irc.test] Local kill "
                                     "by irc.test ") +
                             c.reason + ")"}))
            << c.mask;
        EXPECT_TRUE(cw->conns[slot].SlotFree());
        EXPECT_EQ(cw.sockets.SentTo(watcher), "") << "no connect notice, a quiet kill";
        // Just the watching client; the banned one was never added to either user count and has
        // left the unknown count.
        EXPECT_EQ(cw->status().lbl_CU, 1);
        EXPECT_EQ(cw->status().lbl_CGU, 1);
        EXPECT_EQ(cw->status().lbl_UC, 0);
    }
}

TEST_F(Registration, NickChangesAndCollisions) {
    // Keeps the prefix in the expected NICK lines at 127.0.0.1.
    w->settings.AutoMaskHost = 0;
    const Slot alice = w.Join("alice", "al");
    const Slot bob = w.Join("Bob", "bo");
    // The rows build on each other: each starts with the nick the row before it left, from Bob
    // through bob and bobby to rob. ALICE collides with alice because case is ignored, but bob may
    // change the case of his own nick.
    const struct {
        const char* line;
        const char* reply;  // what bob receives
        const char* nick;   // bob's nick afterwards
    } cases[] = {
        {"NICK ALICE", ":irc.test 433 Bob :Nickname already in use", "Bob"},
        {"NICK Bob", "", "Bob"},
        {"NICK bob", ":Bob!bo@127.0.0.1 NICK :bob", "bob"},
        {"NICK :bobby", ":bob!bo@127.0.0.1 NICK :bobby", "bobby"},
        {"NICK 9lives", ":irc.test 432 bobby 9lives :Erroneus nickname", "bobby"},
        {"NICK a.b", ":irc.test 432 bobby a.b :Erroneus nickname", "bobby"},
        {"NICK", ":irc.test 461 bobby NICK :Not enough parameters", "bobby"},
        {"NICK :", ":irc.test 461 bobby NICK :Not enough parameters", "bobby"},
        {"NICK rob extra words", ":bobby!bo@127.0.0.1 NICK :rob", "rob"},
    };
    for (const auto& c : cases) {
        w.sockets.Clear();
        w.Line(bob, c.line);
        EXPECT_EQ(w.sockets.SentTo(bob), *c.reply ? std::string(c.reply) + "\r\n" : "") << c.line;
        EXPECT_EQ(w->conns[bob].Nick(), c.nick) << c.line;
        // A nick change goes to the client himself; alice, who shares no channel with him, hears
        // nothing, and neither does a collision reach her.
        EXPECT_EQ(w.sockets.SentTo(alice), "") << c.line;
    }
    // The old nick is free at once; a nick given before USER is taken without an echo.
    const Slot carol = w.AcceptGreeted();
    w.sockets.Clear();
    // Bob gave up bobby in the table above, so a new client can take it straight away.
    w.Line(carol, "NICK bobby");
    EXPECT_EQ(w.sockets.SentTo(carol), "") << "no NICK line before 001";
    w.Line(carol, "NICK rob");
    // The refusal is addressed to bobby, the nick carol keeps.
    EXPECT_EQ(w.LinesTo(carol).back(), ":irc.test 433 bobby :Nickname already in use");
    // Two joins, nine rows and two lines from carol; refused nicks count as uses too.
    EXPECT_EQ(w->commandStats[kStatNick].UseCount, 2 + 9 + 2);
}

TEST_F(Registration, RefusedServerLink) {
    const Slot fresh = w.AcceptGreeted();
    w.sockets.Clear();
    w.Line(fresh, "SERVER hub.example 1 :Hub");
    EXPECT_EQ(w.LinesTo(fresh), (Lines{"ERROR :Wrenhollow doesn't support linking IRCDs yet..."}));
    // Before registration a SERVER line closes the connection. A registered user who sends it, as
    // below, gets a notice and stays.
    EXPECT_TRUE(w->conns[fresh].SlotFree());
    EXPECT_EQ(w->status().lbl_UC, 0);

    const Slot user = w.Join("bob");
    w.Line(user, "server x");
    EXPECT_EQ(w.LinesTo(user),
              (Lines{":irc.test NOTICE bob :Sorry, but your IRC software doesn't appear to "
                     "support changing servers."}));
    // Both forms count, the refused link and the notice to the user.
    EXPECT_EQ(w->commandStats[kStatServer].UseCount, 2);
}

TEST_F(Registration, ConnectionPasswordOfAccessModeOne) {
    // From here on a client must give the server password with PASS before anything else.
    w->settings.AccessMode = 1;
    w->settings.ServerPassword = "Secret";
    const Slot early = w.AcceptGreeted();
    w.sockets.Clear();
    w.Line(early, "NICK bob");
    // NICK without a PASS before it is a kill at once. There is no nick yet, so the line names
    // "*".
    EXPECT_EQ(w.LinesTo(early).at(0), ":irc.test KILL * :Connection access password incorrect");
    EXPECT_TRUE(w->conns[early].SlotFree());

    const Slot wrong = w.AcceptGreeted();
    w.sockets.Clear();
    w.Line(wrong, "PASS nope");
    // The 464 is addressed to AUTH, while the kill after it uses "*".
    EXPECT_EQ(w.LinesTo(wrong).at(0), ":irc.test 464 AUTH :Password incorrect");
    EXPECT_EQ(w.LinesTo(wrong).at(1), ":irc.test KILL * :Password incorrect");
    EXPECT_TRUE(w->conns[wrong].SlotFree());

    const Slot good = w.AcceptGreeted();
    // Differs from the stored password in case and is still accepted.
    w.Line(good, "PASS sECRET");
    w.Line(good, "NICK bob");
    w.Line(good, "USER bob 0 * :Bob");
    EXPECT_TRUE(w->conns.IsRegistered(good));
    // The log names the accepted PASS, never the password.
    const std::string log = w.files.files["/plugin/IRCdLog.txt"];
    EXPECT_NE(log.find("Pass-Accepted"), std::string::npos);
    // The search is case-sensitive, so the typed and the stored spelling are both looked for,
    // along with the rejected attempt.
    for (const char* secret : {"sECRET", "Secret", "nope"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(w->window.txt_Log.find(secret), std::string::npos) << secret;
    }
    // Only the wrong and the good client sent a PASS.
    EXPECT_EQ(w->commandStats[kStatPass].UseCount, 2);
}

TEST_F(Registration, OperatorLoginOfAccessModeTwo) {
    w->settings.AccessMode = 2;
    // The three lists are read side by side, one row for each operator: address mask, password and
    // user name. Row 0 also belongs to bob but has another address and password, so the first
    // login succeeds only if the search goes on to row 1.
    w->window.List_SOA = {"*!*@10.*", "*!*@127.0.0.1", "*!*@127.0.0.1"};
    w->window.List_SOP = {"other", "pw", "second"};
    w->window.List_SO = {"bob", "bob", "ann"};
    // Here the password does depend on case, unlike in access mode one: PW is refused where pw is
    // accepted. The password must also belong to the ident, so pw with eve fails.
    const struct {
        const char* pass;
        const char* ident;
        bool registers;
    } cases[] = {
        {"pw", "bob", true},
        {"PW", "bob", false},
        {"second", "ann", true},
        {"pw", "eve", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const Slot slot = w.AcceptGreeted();
        // Clients from earlier rows stay connected and keep their nicks, so each row needs a new
        // one.
        const std::string nick = "n" + std::to_string(++n);
        w.Line(slot, std::string("PASS ") + c.pass);
        w.Line(slot, "NICK " + nick);
        // Only now is the ident known, and the login is judged with it. A wrong PASS is not
        // answered with a kill earlier, which is why the closing line can name the nick.
        w.Line(slot, std::string("USER ") + c.ident + " 0 * :X");
        EXPECT_EQ(w->conns.IsRegistered(slot), c.registers) << c.pass << c.ident;
        if (!c.registers) {
            EXPECT_EQ(w.LinesTo(slot).back(),
                      "ERROR :Closing Link: " + nick +
                          "[127.0.0.1] ([irc.test] Local kill by irc.test Faild to login with "
                          "correct user information)");
        }
    }
    // Any other line before the login ends the connection quietly.
    const Slot early = w.AcceptGreeted();
    // In the earlier gate test the same word, sent before registration, gets a 451 and the
    // connection stays open; with this access mode it is closed.
    w.Line(early, "MOTD");
    EXPECT_TRUE(w->conns[early].SlotFree());
}

}  // namespace
}  // namespace ircd
