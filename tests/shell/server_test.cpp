/*
 * Runs a whole IRC server in the test process and drives it over loopback TCP clients, checking
 * both the lines the clients receive and the server's own records. A test loads the control
 * window, opens clients, and then alternates between sending, running the event loop through
 * Until, and advancing the server's clock one second at a time with Ticks or SecondTick. Most
 * state is read or planted directly through st(): connection slots, status counters, settings and
 * window fields. Waiting matters throughout, since a line sent by a client has an effect only
 * after the loop has run. The later tests cover registration, queueing during the host look-up,
 * bans, and handlers that throw.
 */
#include "shell/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "clients/end_connection.h"
#include "model/send.h"
#include "platform/unique_fd.h"
#include "support/server_in_process.h"

namespace ircd {
namespace {

// The server's lifecycle and connections; each test loads the window itself.
class ServerTest : public test::ServerInProcess {
  protected:
    // Does nothing, in place of the base fixture's set-up, so a test must call Load or
    // LoadControlWindow before it connects a client or reads the log.
    void SetUp() override {}

    // Walks the used slots to the end and returns the last one, or 0 when no slot is in use. Tests
    // call it straight after connecting, while the newest connection is still the last in the
    // walk.
    Slot SlotOfNewest() {
        Slot last = 0;
        for (Slot s = st().conns.FirstUsed(); s != 0; s = st().conns.NextUsed(s)) last = s;
        return last;
    }

    // Writes a completed registration into the records.
    void MakeRegistered(Slot slot, const std::string& nick, const std::string& modes = "") {
        // Bypasses NICK and USER, so no welcome is sent and no ban is checked. The counters are
        // moved by hand: the connection leaves the unregistered count lbl_UC and joins lbl_CU and
        // lbl_CGU. Call it once for a slot that Connect has just opened; a second call would take
        // lbl_UC one too low.
        st().conns.SetNick(slot, nick);
        st().conns[slot].Ident = nick;
        st().conns[slot].UserModes = modes;
        st().status().lbl_UC--;
        st().status().lbl_CU++;
        st().status().lbl_CGU++;
    }

    // Returns a reference to the live text, so each call sees what has been logged up to then.
    const std::string& log() { return st().window.txt_Log; }
};

TEST_F(ServerTest, LoadWithTwoPortsStartsTheServer) {
    // Both texts mean port 0, for which the system picks a free port, so the two listeners end up
    // on different ports, as checked below through ListenerPort(1).
    Load({"0", "00"});
    EXPECT_TRUE(server->running());
    EXPECT_EQ(st().window.C_SSC, "Stop");
    EXPECT_TRUE(st().window.T_UT);
    EXPECT_EQ(server->sockets().OpenListeners(), (std::vector<int>{0, 1}));
    EXPECT_FALSE(st().window.Menu_Start.enabled);
    EXPECT_TRUE(st().window.Menu_Stop.enabled);
    EXPECT_TRUE(st().window.Menu_Restart.enabled);
    // The position of the settings report is kept so that the start message can be shown to come
    // after it.
    const auto report = log().find("Server Name set to 'irc.test'");
    const auto up = log().find("Tarnhold up and running...");
    ASSERT_NE(report, std::string::npos);
    EXPECT_GT(up, report);
    EXPECT_EQ(st().identity.ServerName, "irc.test");
    EXPECT_EQ(st().identity.Version, "v1.0.0");
    EXPECT_EQ(st().settings.MaxUsers, 2000);
    ASSERT_NE(ListenerPort(1), port);
    test::TcpClient c1(port), c2(ListenerPort(1));
    EXPECT_TRUE(Until([&] { return c1.HasLine("Looking up") && c2.HasLine("Looking up"); }));
}

TEST_F(ServerTest, LoadWithoutConfigurationStaysStopped) {
    // Calls the window's load directly, with no configuration written first; the server must then
    // report the missing file and open no listener.
    server->LoadControlWindow();
    EXPECT_FALSE(server->running());
    EXPECT_FALSE(st().window.T_UT);
    EXPECT_TRUE(server->sockets().OpenListeners().empty());
    EXPECT_NE(log().find("Couldn't Find Configuration File"), std::string::npos);
}

TEST_F(ServerTest, AcceptGreetsTheConnection) {
    Load();
    auto c = Connect();
    // Connect has already read the greeting when it returns, so the lines and the finished look-up
    // can be checked without waiting.
    EXPECT_EQ(c->lines().at(0), ":irc.test NOTICE AUTH :*** Looking up your hostname...");
    const Slot slot = SlotOfNewest();
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(st().conns[slot].RealHost, "127.0.0.1");
    EXPECT_EQ(st().conns[slot].LocalPort, port);
    EXPECT_FALSE(st().conns[slot].LookupPending);
    EXPECT_EQ(st().status().lbl_UC, 1);
    EXPECT_EQ(st().counters.ConnectCount, 1);
    EXPECT_EQ(st().counters.ConnAccepted, 1);
}

TEST_F(ServerTest, FullServerRefusesWithTheKillLinesAndCloses) {
    Load();
    // Plants the user count at the limit, which is 2000 with these settings, instead of opening
    // 2000 clients.
    st().status().lbl_CU = 2000;
    test::TcpClient c(port);
    ASSERT_TRUE(UntilClosed(c));
    ASSERT_EQ(c.lines().size(), 3u);
    EXPECT_EQ(c.lines()[0], ":irc.test 465 AUTH :Too Many users on already");
    EXPECT_EQ(c.lines()[1], ":irc.test KILL * :Too Many users on already");
    EXPECT_EQ(c.lines()[2],
              "ERROR :Closing Link: [] ([irc.test] Local kill by irc.test Too Many users on "
              "already)");
    // A refused connection counts as connected, refused and killed, but not as accepted. It takes
    // no slot and does not enter the unregistered count.
    EXPECT_EQ(st().counters.ConnectCount, 1);
    EXPECT_EQ(st().counters.ConnRefused, 1);
    EXPECT_EQ(st().counters.ConnKilled, 1);
    EXPECT_EQ(st().counters.ConnAccepted, 0);
    EXPECT_EQ(st().status().lbl_UC, 0);
    EXPECT_EQ(st().conns.UsedCount(), 0u);

    // One below the limit, with unregistered connections about, is greeted normally.
    st().status().lbl_CU = 1999;
    // The first of these raises the unregistered count to 1, so with 1999 users there are 2000
    // connections when the second arrives. It is still greeted, because the limit is held against
    // registered users alone.
    auto ok = Connect();
    auto ok2 = Connect();
    EXPECT_FALSE(ok2->closed());
}

TEST_F(ServerTest, PeerResetTellsModeCHoldersAndFreesTheSlot) {
    Load();
    auto watcher = Connect();
    MakeRegistered(SlotOfNewest(), "watch", "c");
    auto leaver = Connect();
    const Slot gone = SlotOfNewest();
    // The leaver never sent NICK or USER, so the notice below has nothing before the bracket and
    // nothing before the @.
    leaver->Close();
    ASSERT_TRUE(Until([&] { return st().conns[gone].SlotFree(); }));
    EXPECT_TRUE(Until([&] {
        return watcher->HasLine(
            ":irc.test NOTICE watch :*** NOTICE --  (@127.0.0.1) has Quit "
            "IRC [Connection reset by peer]");
    }));
    // The count goes 1 for the watcher, 0 once it is marked registered, 1 for the leaver, and back
    // to 0 when its slot is freed.
    EXPECT_EQ(st().status().lbl_UC, 0);
}

TEST_F(ServerTest, BusyPortGivesTheBindErrorLater) {
    // Occupies a port for the whole test: the descriptor is closed when busy goes out of scope,
    // which must not happen before the server has tried to bind.
    const UniqueFd busy(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(busy.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(busy.get(), 1), 0);
    // The bind above asked for port 0, so addr does not yet hold the real number; getsockname
    // fills it in.
    socklen_t len = sizeof addr;
    ::getsockname(busy.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string p = std::to_string(ntohs(addr.sin_port));

    Load({p, "0"});
    // One port that cannot be bound does not keep the server from running.
    EXPECT_TRUE(server->running());
    // The bind error is delivered from the event loop and not inside Load, so one pass is needed
    // before the log is read.
    loop.RunOnce(0);
    EXPECT_NE(log().find("Bind ERROR: Port " + p +
                         " is already in use, please remove it from Port list  under General "
                         "Section of Server Configuration Dialog.  Make sure to save settings "
                         "and Restart Wrenhollow Software."),
              std::string::npos)
        << log();
    EXPECT_EQ(st().window.tabColours[1], kTabAlertColour);
    const std::string file = files.files["/plugin/IRCdLog.txt"];
    // The failure is also written to the log file, with the port followed by the listener's index,
    // here 0 because the busy port is first in the list.
    EXPECT_NE(file.find("] ERROR! -(Port:" + p + "-0) 24048 :Address already in use\r\n"),
              std::string::npos)
        << file;
    // The other port listens all the same.
    port = ListenerPort(1);
    auto c = Connect();
}

TEST_F(ServerTest, StopAndStartAgain) {
    Load();
    auto c = Connect();
    Ticks(5);
    // The same button stops a running server and starts a stopped one; the test uses it for both.
    server->C_SSC_Click();
    EXPECT_FALSE(server->running());
    EXPECT_EQ(st().conns.UsedCount(), 0u);
    EXPECT_TRUE(server->sockets().OpenListeners().empty());
    // Stopping leaves the last uptime on display. The new start begins from zero, so after one
    // more tick the text reads one second and not six.
    EXPECT_EQ(st().status().lbl_UT, "0 Days, 0:00:05");
    EXPECT_NE(log().find("Tarnhold has been shutdown"), std::string::npos);
    ASSERT_TRUE(UntilClosed(*c));
    server->C_SSC_Click();
    EXPECT_TRUE(server->running());
    Ticks(1);
    EXPECT_EQ(st().status().lbl_UT, "0 Days, 0:00:01");
    // A new start, a new port of the system's choice.
    port = ListenerPort(0);
    // Connect uses the fixture's port member, which therefore had to be read again from the new
    // listener.
    auto again = Connect();
}

TEST_F(ServerTest, RestartFromTheTrayAfterThreeTicks) {
    Load();
    auto c = Connect();
    server->MenuRestart();
    EXPECT_FALSE(st().window.Menu_Restart.enabled);
    // The announcement goes out at once, before any tick. Waiting for its last line ensures that
    // the two before it have arrived as well.
    ASSERT_TRUE(Until([&] { return c->HasLine("WEEEE"); }));
    const auto n = c->lines().size();
    EXPECT_EQ(c->lines()[n - 3],
              ":irc.test NOTICE * :IRC Operator irc.test has used the /RESTART command to reboot "
              "the server.");
    EXPECT_EQ(c->lines()[n - 2],
              ":irc.test NOTICE * :Reason why from irc.test: Requested by Admin @ Console");
    EXPECT_EQ(c->lines()[n - 1],
              ":irc.test NOTICE * :OK ALL HERE WE GO!  WEEEEEEEEEEEEEEEEEEEEE...");
    // After two ticks the old connection is still there. The third tick stops and starts the
    // server in one go, so running() is true on both sides of it, and the emptied slots are what
    // show the restart.
    Ticks(2);
    EXPECT_TRUE(server->running());
    EXPECT_EQ(st().conns.UsedCount(), 1u);
    Ticks(1);
    EXPECT_TRUE(server->running());
    EXPECT_EQ(st().conns.UsedCount(), 0u);
    // The first start logged the same "up and running" text, so the second search begins at the
    // restart message and cannot match the earlier one.
    const auto restarting = log().find("Tarnhold restarting...");
    ASSERT_NE(restarting, std::string::npos);
    EXPECT_NE(log().find("Tarnhold up and running...", restarting), std::string::npos);
    EXPECT_FALSE(server->restartPending());
    EXPECT_TRUE(st().window.Menu_Restart.enabled);
}

TEST_F(ServerTest, ShutdownAnnouncementAndCountdown) {
    Load();
    std::string reason;
    // The reason is passed by reference and an empty one is replaced with a default text. A first
    // argument of 0 leads to a shutdown after three ticks, while -1, used in other tests, leaves a
    // restart pending.
    server->cSysRD(0, reason, 0);
    EXPECT_EQ(reason, "No Reason Given");
    Ticks(2);
    EXPECT_TRUE(server->running());
    Ticks(1);
    EXPECT_FALSE(server->running());
    EXPECT_NE(log().find("Tarnhold has been shutdown"), std::string::npos);
}

TEST_F(ServerTest, ManualStopCancelsTheCountdownAndTheRestart) {
    Load();
    std::string reason = "test";
    server->cSysRD(-1, reason, 0);
    server->C_SSC_Click();
    EXPECT_FALSE(server->running());
    EXPECT_EQ(server->shutdownCountdown(), 0);
    EXPECT_FALSE(server->restartPending());
    server->C_SSC_Click();
    // Five ticks outlast the three-tick countdown, so a countdown that had survived the manual
    // stop would run out here and stop the server again.
    Ticks(5);
    EXPECT_TRUE(server->running());
}

TEST_F(ServerTest, UnloadStopsARunningServer) {
    Load();
    auto c = Connect();
    std::string reason;
    // A restart is left pending on purpose: leaving through the menu must drop it as well as stop
    // the server.
    server->cSysRD(-1, reason, 0);
    server->MenuExit();
    EXPECT_FALSE(server->running());
    EXPECT_FALSE(st().window.loaded);
    EXPECT_FALSE(server->restartPending());
    EXPECT_EQ(st().conns.UsedCount(), 0u);
    EXPECT_NE(log().find("Tarnhold has been shutdown"), std::string::npos);
    // A new load starts clean.
    server->LoadControlWindow();
    // The configuration written by the first Load is still in place, so loading the window again
    // starts the server without a click.
    EXPECT_TRUE(server->running());
}

TEST_F(ServerTest, UnregisteredConnectionIsKilledAfterThirtySeconds) {
    Load();
    auto silent = Connect();
    auto registered = Connect();
    MakeRegistered(SlotOfNewest(), "bob");
    // The limit lies exactly between these two calls: at 29 seconds both connections remain, and
    // the thirtieth tick ends the unregistered one while bob, marked registered, is left alone.
    Ticks(29);
    EXPECT_EQ(st().conns.UsedCount(), 2u);
    Ticks(1);
    EXPECT_EQ(st().conns.UsedCount(), 1u);
    ASSERT_TRUE(UntilClosed(*silent));
    // The connection has no nick, so KILL names * and the closing line shows only the address in
    // brackets.
    EXPECT_TRUE(silent->HasLine("KILL * :Connection never sent USER or SERVER identification"));
    EXPECT_TRUE(
        silent->HasLine("ERROR :Closing Link: [127.0.0.1] ([irc.test] Local kill by "
                        "irc.test Connection never sent USER or SERVER identification)"));
    EXPECT_FALSE(registered->closed());
}

TEST_F(ServerTest, QuietUserIsPingedThenTimedOut) {
    Load();
    auto watcher = Connect();
    MakeRegistered(SlotOfNewest(), "watch", "c");
    auto quiet = Connect();
    const Slot slot = SlotOfNewest();
    MakeRegistered(slot, "quiet");
    // The watcher keeps talking, so only the quiet one reaches the limits.
    for (int i = 0; i < 319; ++i) {
        // The watcher is the first connection and holds slot 1. Its quiet time is cleared before
        // each tick, so it never builds up towards the ping or the timeout.
        st().conns[1].QuietSeconds = 0;
        server->SecondTick();
    }
    // The ping has been sent somewhere within the 319 ticks and the user is still connected. The
    // tick that follows is the 320th and ends the connection.
    ASSERT_TRUE(Until([&] { return quiet->HasLine("PING :irc.test"); }));
    EXPECT_FALSE(st().conns[slot].SlotFree());
    server->SecondTick();
    EXPECT_TRUE(st().conns[slot].SlotFree());
    EXPECT_TRUE(Until([&] {
        return watcher->HasLine(
            ":irc.test NOTICE watch :*** NOTICE -- quiet (quiet@127.0.0.1) "
            "has Quit IRC (Reason: Ping timeout)");
    }));
    ASSERT_TRUE(UntilClosed(*quiet));
}

TEST_F(ServerTest, MinuteResetSendsGoodNewsAtTheLimitOnly) {
    Load();
    auto a = Connect();
    MakeRegistered(1, "a", "D");
    auto b = Connect();
    MakeRegistered(2, "b");
    // The two counts stand on either side of the limit: 160 earns the notice and 159 does not,
    // although both are set back to 0 by the sixtieth tick.
    st().conns[1].CmdCount = 160;
    st().conns[2].CmdCount = 159;
    Ticks(59);
    EXPECT_EQ(st().conns[1].CmdCount, 160);
    Ticks(1);
    EXPECT_EQ(st().conns[1].CmdCount, 0);
    EXPECT_EQ(st().conns[2].CmdCount, 0);
    EXPECT_TRUE(Until([&] {
        return a->HasLine(
                   ":irc.test NOTICE a :*** GOOD NEWS: You are now free to send/use "
                   "commands again.") &&
               a->HasLine(":irc.test NOTICE a :Flood Counters have been reset to 0");
    }));
    // An absent line cannot be waited for. The notice to a has already shown that the reset ran,
    // so Pump takes in whatever has reached b before the check.
    b->Pump();
    EXPECT_FALSE(b->HasLine("GOOD NEWS"));
}

TEST_F(ServerTest, UptimeTextRollsOverAtADay) {
    // No configuration was written, so the server itself is stopped; the uptime still advances
    // with each tick.
    server->LoadControlWindow();
    st().uptime.UptimeHours = 23;
    // Minutes and seconds are kept as two digits with the units first: {9, 5} is 59 and {8, 5} is
    // 58. The clock therefore starts at 23:59:58, the first tick gives 23:59:59, and the second
    // carries through all the fields into the day.
    st().uptime.UptimeMin = {9, 5};
    st().uptime.UptimeSec = {8, 5};
    server->SecondTick();
    EXPECT_EQ(st().status().lbl_UT, "0 Days, 23:59:59");
    server->SecondTick();
    EXPECT_EQ(st().status().lbl_UT, "1 Days, 0:00:00");
    EXPECT_EQ(st().window.txt_Date, std::to_string(1798383845));
}

TEST_F(ServerTest, SlowReaderHitsTheSendQueueCap) {
    Load();
    auto watcher = Connect();
    MakeRegistered(1, "watch", "c");
    auto slow = Connect(4096);
    const Slot slot = SlotOfNewest();
    MakeRegistered(slot, "slow");
    server->sockets().SetSendQueueCap(64 * 1024);
    std::string lines;
    // One batch is 120 lines of 502 bytes, 60240 in all, which is under the 65536-byte cap. A
    // single batch cannot pass the cap by itself; the queue has to build up because the client
    // does not read.
    for (int i = 0; i < 120; ++i) lines += std::string(500, 'x') + "\r\n";
    ASSERT_TRUE(Until([&] {
        // The send may itself free the slot, so the slot is tested before each batch and again
        // afterwards.
        if (!st().conns[slot].SlotFree()) SendToSlot(st(), slot, lines);
        return st().conns[slot].SlotFree();
    }));
    EXPECT_TRUE(Until([&] {
        return watcher->HasLine(
            ":irc.test NOTICE watch :*** NOTICE -- slow (slow@127.0.0.1) has "
            "Quit IRC [Max SendQ exceeded]");
    }));
}

TEST_F(ServerTest, KillLinesArriveBeforeTheClose) {
    Load();
    auto c = Connect();
    MakeRegistered(1, "bob");
    LocalKill(st(), 1, "irc.test", "bye", 0, true, false);
    // The slot is released at once, while the socket still has to deliver what was queued. The
    // client must receive both kill lines before it sees the close.
    EXPECT_TRUE(st().conns[1].SlotFree());
    ASSERT_TRUE(UntilClosed(*c));
    EXPECT_EQ(c->lines().back(),
              "ERROR :Closing Link: bob[127.0.0.1] ([irc.test] Local kill by irc.test bye)");
    EXPECT_EQ(c->lines()[c->lines().size() - 2], ":irc.test KILL bob :bye");
}

TEST_F(ServerTest, LinesReachTheProcessorAndAnEmptyLineBeforeUserDrops) {
    Load();
    auto c = Connect();
    const auto before = st().counters.LinesReceived;
    // The read ends in the middle of a command. One whole line is counted, and the leftover "NI"
    // is kept and joined to the "CK b" that opens the next send.
    c->Send("NICK a\r\nNI");
    ASSERT_TRUE(Until([&] { return st().counters.LinesReceived == before + 1; }));
    c->Send("CK b\r\nx\r\n\r\nNICK never\r\n");
    ASSERT_TRUE(Until([&] { return st().conns[1].SlotFree(); }));
    // The second send adds just one to the count, so the NICK after the empty line is not
    // processed once the connection has been dropped.
    EXPECT_EQ(st().counters.LinesReceived, before + 2);
    ASSERT_TRUE(UntilClosed(*c));
}

// The lines a client receives from its greeting to the end of its registration with the
// built-in settings and no message of the day.
std::vector<std::string> WelcomeTranscript(const ServerState& st, const std::string& nick,
                                           const std::string& ident) {
    // The text holds for the first client on a server with fresh counters: the numerics still show
    // 0 users and 1 unknown connection, since they are sent before this client is counted as a
    // user. It also assumes that the address has no host name.
    const std::string s = ":irc.test ";
    std::vector<std::string> out = {
        s + "NOTICE AUTH :*** Looking up your hostname...",
        s + "NOTICE AUTH :*** Could not find your hostname, using IP address instead",
        s + "NOTICE AUTH :*** Now processing incoming socket data...",
        s + "NOTICE AUTH :*** If you need assistance with a connection problem, please email "
            "admin@localhost with the name and version of the client you are using, and the "
            "server you tried to connect to: irc.test",
    };
    // The shared middle of most numerics, such as " bob :". Those from 252 to 254 spell the nick
    // out, because a number stands between it and the colon.
    const std::string n = " " + nick + " :";
    const std::vector<std::string> rest = {
        s + "001" + n + "Welcome to the Tarnhold-Net IRC Network " + nick + "!" + ident +
            "@127.0.0.1",
        s + "002" + n + "Your Host is irc.test, Running Tarnhold(Wrenhollow Clone) v1.0.0 Beta",
        s + "003" + n + "This server was created " + st.identity.CreatedDate,
        s + "004" + n +
            "irc.test Tarnhold-v1.0.0 oOiwghskSaHANTcCfrxebWqBFI1dvtGz "
            "lvhopsmntikrRcaqOALQbSeKVfHGCuzN",
        s + "005" + n +
            "NOQUIT ISON USERS MODES=13 MAXCHANNELS=20 MAXBANS=60 NICKLEN=30 TOPICLEN=307 "
            "KICKLEN=307 CHANTYPES=# PREFIX=(ohv)@%+ :are available on this server",
        s + "251" + n + "There are 0 users and 0 invisible on 1 servers",
        s + "252 " + nick + " 0 :operator(s) online",
        s + "253 " + nick + " 1 :unknown connection(s)",
        s + "254 " + nick + " 0 :channels formed",
        s + "255" + n + "I have 0 clients and 0 servers",
        s + "265" + n + "Current Local Users: 0  Max: 0",
        s + "266" + n + "Current Global Users: 0  Max: 0",
        s + "422" + n + "MOTD File is missing",
        ":" + nick + "!" + ident + "@127.0.0.1 MODE " + nick + " :+x",
    };
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

TEST_F(ServerTest, RegistrationInOneReadSplitOverReadsAndQueuedDuringTheLookUp) {
    Load();
    const struct {
        const char* what;
        std::vector<std::string> sends;
        bool queued;  // sent before the look-up answers
    } cases[] = {
        {"NICK, USER in one read", {"NICK bob\r\nUSER bob 0 * :Bob\r\n"}, false},
        {"USER, NICK in one read", {"USER bob 0 * :Bob\r\nNICK bob\r\n"}, false},
        {"NICK, USER split", {"NICK bob\r\n", "USER bob 0 * :Bob\r\n"}, false},
        {"USER, NICK split", {"USER bob 0 * :Bob\r\n", "NICK bob\r\n"}, false},
        {"queued during the look-up", {"NICK bob\r\n", "USER bob 0 * :Bob\r\n"}, true},
    };
    for (const auto& c : cases) {
        // With automatic off, the look-up stays unanswered until AnswerAll is called, which lets
        // the client send while its greeting is unfinished.
        resolver->automatic = !c.queued;
        test::TcpClient client(port);
        ASSERT_TRUE(Until([&] { return client.HasLine("Looking up"); })) << c.what;
        if (!c.queued) {
            ASSERT_TRUE(Until([&] { return client.HasLine("please email"); }));
        }
        const Slot slot = SlotOfNewest();
        for (const auto& piece : c.sends) {
            // Each piece is read on its own before the next is sent; during the look-up, the
            // first line held pauses the reading, and the rest waits in the kernel.
            const auto before = st().counters.LinesReceived + st().conns[slot].InQueue.Count();
            // A line is counted in LinesReceived when it is processed and in InQueue while it is
            // held, so the sum changes in either case and shows that the piece was read.
            client.Send(piece);
            // The pieces are references into c.sends, so comparing addresses tells the first from
            // the rest. Waiting for a later one would fail, because reading is paused and neither
            // number would move.
            if (c.queued && &piece != &c.sends.front()) continue;
            ASSERT_TRUE(Until([&] {
                return st().counters.LinesReceived + st().conns[slot].InQueue.Count() != before;
            })) << c.what;
        }
        if (c.queued) {
            EXPECT_EQ(st().conns[slot].InQueue.Count(), 1u) << c.what;
            EXPECT_TRUE(st().conns[slot].ReadingPaused) << c.what;
            resolver->AnswerAll();
        }
        ASSERT_TRUE(Until([&] { return client.HasLine("MODE bob :+x"); })) << c.what;
        // Compares the full list, so an extra, missing or reordered line fails. The expected "Max:
        // 0" is also why the peak counts are cleared after each case.
        EXPECT_EQ(client.lines(), WelcomeTranscript(st(), "bob", "bob")) << c.what;
        client.Close();
        ASSERT_TRUE(Until([&] { return st().conns.UsedCount() == 0; })) << c.what;
        // Every case is the first client again.
        st().status().lbl_HU = 0;
        st().status().lbl_HGU = 0;
    }
}

// A line a client parses as the server meant it: no prefix with an empty nick and no empty
// middle parameter (clients read such a line one parameter short).
bool WellFormed(const std::string& line) {
    // Finds ":!" at the very start, which is what a prefix with an empty nick looks like.
    if (line.rfind(":!", 0) == 0) return false;
    // The search starts at 1 to pass over the prefix's own colon. With an empty nick, ":irc.test
    // 001  :hi" is cut to ":irc.test 001 ", whose final space fails the test below; with a nick in
    // place the cut ends on a letter. The line must not be empty, since back() needs a character.
    const std::string middle = line.substr(0, line.find(" :", 1));
    return middle.find("  ") == std::string::npos && middle.back() != ' ';
}

TEST_F(ServerTest, RealClientsOpeningsReachTheWelcomeWithWellFormedLines) {
    Load();
    auto holder = Connect();
    // This client stays connected throughout, so that its nick is in use when the last case asks
    // for it.
    holder->Send("NICK taken\r\nUSER taken 0 * :Taken\r\n");
    ASSERT_TRUE(Until([&] { return holder->HasLine(" 001 taken "); }));
    const struct {
        const char* client;
        std::vector<std::string> lines;
        const char* nick;  // as 001 names him
    } cases[] = {
        {"irssi", {"CAP LS 302", "JOIN :", "NICK irs", "USER root root 127.0.0.1 :root"}, "irs"},
        {"weechat", {"CAP LS 302", "NICK wee", "USER root 0 * :root"}, "wee"},
        {"hexchat-like", {"CAP LS 302", "NICK hex", "USER hex 0 * :Hex", "CAP END"}, "hex"},
        {"ii", {"NICK ii", "USER ii localhost 127.0.0.1 :Real Client"}, "ii"},
        {"python irc library", {"NICK py", "USER py 0 * :py"}, "py"},
        {"USER before NICK", {"USER ub 0 * :U", "NICK ub"}, "ub"},
        {"PASS first", {"PASS secret", "NICK pass", "USER pass 0 * :P"}, "pass"},
        {"taken nick, then another", {"NICK taken", "USER t 0 * :T", "NICK other"}, "other"},
    };
    for (const auto& c : cases) {
        // Each opening is run once as a single send and once line by line, since the result must
        // not depend on how the bytes are divided into reads.
        for (const bool split : {false, true}) {
            SCOPED_TRACE(std::string(c.client) + (split ? ", split at every line end" : ""));
            auto client = Connect();
            const Slot slot = SlotOfNewest();
            std::string all;
            for (const auto& line : c.lines) {
                if (!split) {
                    all += line + "\r\n";
                    continue;
                }
                // Each line is read on its own before the next is sent.
                const auto before = st().counters.LinesReceived;
                client->Send(line + "\r\n");
                ASSERT_TRUE(Until([&] { return st().counters.LinesReceived != before; }));
            }
            if (!split) client->Send(all);
            const std::string welcome = ":irc.test 001 " + std::string(c.nick) + " :";
            // Also stops waiting when the connection closes, so that a refused client fails at the
            // next check, with its raw text shown, and not after a timeout.
            ASSERT_TRUE(Until([&] { return client->HasLine(welcome) || client->closed(); }));
            ASSERT_TRUE(client->HasLine(welcome)) << client->raw();
            for (const auto& line : client->lines()) {
                // Checks just the lines before the welcome, where a client that has no nick yet
                // could be sent a malformed one.
                if (line.rfind(welcome, 0) == 0) break;
                EXPECT_TRUE(WellFormed(line)) << line;
                EXPECT_EQ(line.find("KILL"), std::string::npos) << line;
            }
            EXPECT_TRUE(st().conns.IsRegistered(slot));
            client->Close();
            // One remains because of the holder. The wait is needed before the next round, which
            // registers the same nick again.
            ASSERT_TRUE(Until([&] { return st().conns.UsedCount() == 1; }));
        }
    }
}

TEST_F(ServerTest, ReadingWaitsWhileTheLookUpQueueIsFull) {
    Load();
    resolver->automatic = false;
    test::TcpClient client(port);
    ASSERT_TRUE(Until([&] { return client.HasLine("Looking up"); }));
    const Slot slot = SlotOfNewest();
    constexpr int kPongs = 40000;
    std::string burst = "NICK bob\r\nUSER bob 0 * :Bob\r\n";
    for (int i = 0; i < kPongs; ++i) burst += "PONG x\r\n";
    std::size_t sent = 0;
    // TrySend reports how many bytes were taken, and sent remembers the place, so a later call
    // goes on from the exact byte even in the middle of a line.
    const auto send_more = [&] { sent += client.TrySend(std::string_view(burst).substr(sent)); };
    ASSERT_TRUE(Until([&] {
        send_more();
        return st().conns[slot].InQueue.Count() >= 64;
    }));
    // The server reads no more than what arrived with the read that filled the queue.
    for (int i = 0; i < 50; ++i) {
        send_more();
        loop.RunOnce(2);
    }
    // A "PONG x" line is 8 bytes with its line end, so one read can add at most a chunk divided by
    // 8 lines to a queue that was still below 64.
    EXPECT_LT(st().conns[slot].InQueue.Count(), 64u + SocketControl::kReadChunk / 8);
    const auto before = st().counters.LinesReceived;
    resolver->AnswerAll();
    ASSERT_TRUE(Until([&] {
        send_more();
        // NICK, USER and all 40000 PONGs are processed after the answer, so none was lost or
        // counted while it was held.
        return st().counters.LinesReceived == before + 2 + kPongs;
    }));
    EXPECT_TRUE(client.HasLine(" 001 bob "));
    EXPECT_FALSE(st().conns[slot].SlotFree());
}

TEST_F(ServerTest, BannedClientGetsItsLinesBeforeTheClose) {
    Load();
    // The ban is added to the live list, with no rehash; it takes effect when NICK and USER
    // complete the registration.
    st().config.Klines.Add("*@127.0.0.1", "go away");
    auto c = Connect();
    c->Send("NICK bob\r\nUSER bob 0 * :Bob\r\n");
    ASSERT_TRUE(UntilClosed(*c));
    const auto& lines = c->lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "ERROR :You are banned from this server, Reason: go away");
    EXPECT_EQ(lines[lines.size() - 2], ":irc.test KILL bob :(go away(KLINED))");
    EXPECT_EQ(lines.back(),
              "ERROR :Closing Link: bob[127.0.0.1] ([irc.test] Local kill by irc.test (go "
              "away(KLINED)))");
    EXPECT_EQ(st().status().lbl_UC, 0);
    EXPECT_EQ(st().status().lbl_CU, 0);
}

TEST_F(ServerTest, RehashSweepsConnectedUsersAgainstTheNewKlines) {
    Load();
    auto bob = Connect();
    bob->Send("NICK bob\r\nUSER bob 0 * :Bob\r\n");
    auto ann = Connect();
    ann->Send("NICK ann\r\nUSER ann 0 * :Ann\r\n");
    ASSERT_TRUE(Until([&] { return bob->HasLine("MODE bob") && ann->HasLine("MODE ann"); }));
    // Both clients come from the same address, so the last field, the user name bob, is what
    // spares ann.
    files.files["/plugin/ircd.conf"] += "K:127.0.0.1:no bobs:bob\r\n";
    server->LoadConfig();
    ASSERT_TRUE(UntilClosed(*bob));
    EXPECT_EQ(bob->lines().back(),
              "ERROR :Closing Link: bob[127.0.0.1] ([irc.test] Local kill by irc.test "
              "KLINED(Reason: no bobs))");
    EXPECT_EQ(bob->lines()[bob->lines().size() - 2], ":irc.test KILL bob :KLINED(Reason: no bobs)");
    ann->Pump();
    EXPECT_FALSE(ann->closed());
    EXPECT_EQ(st().status().lbl_CU, 1);
    EXPECT_EQ(st().conns.FindNick("ann"), 2);
}

TEST_F(ServerTest, LinesAfterAQuitInTheSameReadAreDropped) {
    Load();
    auto c = Connect();
    c->Send("NICK bob\r\nUSER bob 0 * :Bob\r\n");
    ASSERT_TRUE(Until([&] { return c->HasLine("MODE bob :+x"); }));
    c->Send("PING :one\r\n");
    ASSERT_TRUE(Until([&] { return c->HasLine(":irc.test PONG irc.test :one"); }));
    // Taken after a PING has been answered, so the missing reply to the second PING cannot be put
    // down to PING itself. The count then rises by one for QUIT, and the two lines behind it are
    // not processed.
    const auto received = st().counters.LinesReceived;
    c->Send("QUIT :bye\r\nPING :two\r\nNICK other\r\n");
    ASSERT_TRUE(UntilClosed(*c));
    EXPECT_EQ(st().counters.LinesReceived, received + 1);
    EXPECT_FALSE(c->HasLine("PONG irc.test :two"));
    EXPECT_EQ(st().conns.UsedCount(), 0u);
    EXPECT_EQ(st().status().lbl_CU, 0);
}

// A handler that fails (a failed allocation, a broken invariant) ends its own connection, as a
// lost peer ends, and the server serves the next line. A failure once the connection is ending
// is only logged.
TEST_F(ServerTest, AFaultInAHandlerEndsOnlyItsConnection) {
    Load();
    enum class First { kNothing, kEnds, kPassesTheCap };
    const struct {
        const char* what;
        First first;
        // The ending "connection ended" appears when the fault itself closes the connection. In
        // the other two cases the text is matched up to the line end, which proves that the ending
        // is absent. In the second the nick is gone too, as the user had been dropped before the
        // throw.
        std::string logged;
        std::string quit;
    } cases[] = {
        {"throws", First::kNothing,
         "ERROR! -(Connection:1 127.0.0.1 ann) broken invariant, connection ended",
         "Connection reset by peer"},
        {"ends its connection, then throws", First::kEnds,
         "ERROR! -(Connection:1 127.0.0.1) broken invariant\r\n", "User has been dropped"},
        {"passes the send queue's cap, then throws", First::kPassesTheCap,
         "ERROR! -(Connection:1 127.0.0.1 ann) broken invariant\r\n", "Max SendQ exceeded"},
    };
    server->sockets().SetSendQueueCap(64 * 1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the log between cases, so that a match can come only from the current one.
        files.files.erase("/plugin/IRCdLog.txt");
        // The handler holds c by reference, which is valid for this round of the loop; the next
        // round installs a new handler before TIME is sent again.
        server->commands().HandleTime = [&c](ServerState& state, Slot slot) {
            if (c.first == First::kEnds) DropUser(state, slot, "", false);
            // More than the kernel's buffers and the cap take together.
            if (c.first == First::kPassesTheCap) {
                const std::string lines(400, 'x');
                // Up to 20000 lines of 402 bytes, about 8 MB, are offered. The loop ends as soon
                // as the socket leaves the open state.
                for (int i = 0; i < 20000 && state.sockets.State(slot) == kSocketOpen; ++i)
                    SendToSlot(state, slot, lines + "\r\n");
            }
            throw std::runtime_error("broken invariant");
        };
        auto ann = Connect();
        ann->Send("NICK ann\r\nUSER ann 0 * :Ann\r\n");
        auto bob = Connect();
        bob->Send("NICK bob\r\nUSER bob 0 * :Bob\r\n");
        ASSERT_TRUE(
            Until([&] { return ann->HasLine("MODE ann :+x") && bob->HasLine("MODE bob :+x"); }));
        bob->Send("JOIN #f\r\n");
        // Bob must be in the channel before ann joins, since he learns of her join, and later of
        // her quit, through sharing it.
        ASSERT_TRUE(Until([&] { return bob->HasLine("JOIN :#f"); }));
        ann->Send("JOIN #f\r\n");
        ASSERT_TRUE(Until([&] { return bob->HasLine(":ann!"); }));

        ann->Send("TIME\r\nPING :after\r\n");
        ASSERT_TRUE(UntilClosed(*ann));
        EXPECT_FALSE(ann->HasLine("PONG"));
        bob->Send("PING :next\r\n");
        EXPECT_TRUE(Until([&] { return bob->HasLine(":irc.test PONG irc.test :next"); }));
        // Needs no wait of its own: the quit was sent to bob before the PONG he has just received
        // on the same connection.
        EXPECT_TRUE(bob->HasLine(" QUIT :" + c.quit));
        EXPECT_NE(files.files["/plugin/IRCdLog.txt"].find(c.logged), std::string::npos)
            << files.files["/plugin/IRCdLog.txt"];
        EXPECT_EQ(st().conns.UsedCount(), 1u);
        EXPECT_EQ(st().status().lbl_CU, 1);

        bob->Send("QUIT\r\n");
        // Both slots must be free before the next case, because the expected log text names ann's
        // connection as 1.
        ASSERT_TRUE(Until([&] { return st().conns.UsedCount() == 0; }));
    }
}

// The lines queued during the look-up run when it answers, outside any read: a fault there too
// ends only its connection.
TEST_F(ServerTest, AFaultInTheGreetingsHandOverEndsOnlyItsConnection) {
    Load();
    server->commands().HandleTime = [](ServerState&, Slot) {
        throw std::runtime_error("broken invariant");
    };
    auto bob = Connect();
    bob->Send("NICK bob\r\nUSER bob 0 * :Bob\r\n");
    ASSERT_TRUE(Until([&] { return bob->HasLine("MODE bob :+x"); }));
    resolver->automatic = false;
    test::TcpClient ann(port);
    ASSERT_TRUE(Until([&] { return ann.HasLine("Looking up"); }));
    ann.Send("NICK ann\r\nUSER ann 0 * :Ann\r\nTIME\r\nPING :after\r\n");
    // All four lines came in one read, so all are held even though the first pauses further
    // reading.
    ASSERT_TRUE(Until([&] { return st().conns[2].InQueue.Count() == 4; }));
    // Runs the held lines in order: NICK and USER register ann, which is why the log can name her,
    // TIME throws, and the PING behind it is left unanswered.
    resolver->AnswerAll();
    ASSERT_TRUE(UntilClosed(ann));
    EXPECT_FALSE(ann.HasLine("PONG"));
    EXPECT_NE(files.files["/plugin/IRCdLog.txt"].find(
                  "ERROR! -(Connection:2 127.0.0.1 ann) broken invariant, connection ended"),
              std::string::npos)
        << files.files["/plugin/IRCdLog.txt"];
    bob->Send("PING :next\r\n");
    EXPECT_TRUE(Until([&] { return bob->HasLine(":irc.test PONG irc.test :next"); }));
    EXPECT_EQ(st().conns.UsedCount(), 1u);
}

}  // namespace
}  // namespace ircd
