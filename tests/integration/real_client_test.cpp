/*
 * Runs the IRC clients ii, WeeChat and irssi as child processes against the server in this
 * process, to see that programs with their own reading of the protocol can register, join, talk
 * and leave. Each client is driven the way it allows: typed lines for ii, start-up commands for
 * WeeChat, keystrokes through tmux for irssi. What the client made of the traffic is read from its
 * output, log files or screen, and compared with the server's state and with what a plain TCP
 * client received.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/server_in_process.h"

namespace ircd {
namespace {

constexpr const char* kWeechat = "/usr/bin/weechat-headless";
constexpr const char* kIrssi = "/usr/bin/irssi";
constexpr const char* kTmux = "/usr/bin/tmux";

constexpr const char* kMotd = "Hello %nick%, welcome to %server%\r\n";

// The server in this process, driven by the test's loop; the real client in a child, talking
// to it over TCP.
class ServerForRealClients : public test::ServerInProcess {
  protected:
    void SetUp() override {
        // The file goes in before the base set-up, which starts from the files it finds.
        files.files["/plugin/ircd.motd"] = kMotd;
        ServerInProcess::SetUp();
    }

    // A plain client that has registered and joined `chan`, which it thus created.
    std::unique_ptr<test::TcpClient> Member(const std::string& nick, const std::string& chan) {
        auto c = Register(nick);
        c->Send("JOIN " + chan + "\r\n");
        EXPECT_TRUE(Until([&] { return c->HasLine(" 366 " + nick + " " + chan + " "); }));
        return c;
    }

    // Whether `nick` is registered and a member of #a and #b, and no other channel exists.
    bool InBothChannels(const std::string& nick) {
        const Slot slot = st().conns.FindNick(nick);
        // FindNick gives 0 for an unknown nick, so that is ruled out before the slot is used.
        if (slot == 0 || !st().conns.IsRegistered(slot)) return false;
        const auto& joined = st().conns[slot].JoinedChannels;
        // An entry carries an @ when the user is the channel's operator. A client that joins #a
        // after bob and creates #b thus has #a and @#b in its list.
        const auto in = [&](const std::string& chan) {
            return std::find(joined.begin(), joined.end(), chan) != joined.end() ||
                   std::find(joined.begin(), joined.end(), "@" + chan) != joined.end();
        };
        // The count of 2 also rules out a stray channel, such as one made from the whole list
        // #a,#b taken as a single name.
        return in("#a") && in("#b") && st().channels.Count() == 2;
    }

    test::TempFolder folder;
};

class RealClient : public test::IiInProcess {
  protected:
    void SetUp() override {
        files.files["/plugin/ircd.motd"] = kMotd;
        IiInProcess::SetUp();
    }
};

TEST_F(RealClient, IiRegistersSeesTheWelcomeAndChangesNick) {
    auto ii = StartIi("tester");
    ASSERT_TRUE(OutHas("Welcome to the Tarnhold-Net IRC Network tester!")) << Out();
    // The counts in the welcome leave out the client being welcomed; lbl_CU below is 1.
    EXPECT_TRUE(OutHas("There are 0 users and 0 invisible on 1 servers")) << Out();
    EXPECT_TRUE(OutHas("Hello tester, welcome to irc.test")) << Out();
    EXPECT_TRUE(OutHas("End of /MOTD Command")) << Out();
    const Slot slot = st().conns.FindNick("tester");
    ASSERT_NE(slot, 0);
    EXPECT_TRUE(st().conns.IsRegistered(slot));
    EXPECT_EQ(st().conns[slot].RealName, "Real Client");
    EXPECT_EQ(st().status().lbl_CU, 1);

    Type("/n renamed");
    // The new nick must lead to the old slot: a rename keeps the connection and does not register
    // a new one.
    ASSERT_TRUE(Until([&] { return st().conns.FindNick("renamed") == slot; })) << Out();
    EXPECT_TRUE(OutHas("renamed")) << Out();
}

TEST_F(RealClient, IiSetsAndReadsItsModesPingsAndQuitsWithAReason) {
    // An operator watching connect notices, over a plain TCP client.
    test::TcpClient watcher(port);
    watcher.Send("NICK watch\r\nUSER watch 0 * :Watch\r\n");
    ASSERT_TRUE(Until([&] { return watcher.HasLine("MODE watch :+x"); }));
    const Slot watch = st().conns.FindNick("watch");
    // The rights are written straight into the state, which spares the test an operator line and
    // an OPER command.
    st().conns[watch].OperLevel = 1;
    st().conns[watch].UserModes += "c";

    auto ii = StartIi("moder");
    ASSERT_TRUE(OutHas("End of /MOTD Command")) << Out();
    const Slot slot = st().conns.FindNick("moder");
    ASSERT_NE(slot, 0);
    Type("/MODE moder +iw");
    // The x was set at registration, as the watcher's MODE line shows; i and w are appended in the
    // order given.
    ASSERT_TRUE(Until([&] { return st().conns[slot].UserModes == "xiw"; })) << Out();
    Type("/MODE moder");
    EXPECT_TRUE(OutHas("+xiw")) << Out();
    EXPECT_EQ(st().status().lbl_IU, 1);

    // Success is read from the server's use count for the command. The count is taken beforehand,
    // since the client may have sent a PING already.
    const auto pings = st().commandStats[45].UseCount;
    Type("/PING :are-you-there");
    ASSERT_TRUE(Until([&] { return st().commandStats[45].UseCount == pings + 1; }));
    EXPECT_FALSE(st().conns[slot].SlotFree());

    Type("/q going home");
    ASSERT_TRUE(Until([&] { return st().conns[slot].SlotFree(); })) << Out();
    EXPECT_TRUE(Until([&] {
        return watcher.HasLine(
            ":irc.test NOTICE watch :*** NOTICE -- moder (moder@127.0.0.1) "
            "has Quit IRC (Reason: going home)");
    }));
    // The quitting client was invisible, so this count falls back to 0, while the watcher remains
    // as the one connected client.
    EXPECT_EQ(st().status().lbl_IU, 0);
    EXPECT_EQ(st().status().lbl_CU, 1);
}

// weechat-headless with its own folder for settings and logs, driven by its -r commands: the
// logs are what its windows show.
class Weechat : public ServerForRealClients {
  protected:
    void SetUp() override {
        RequireProgram(kWeechat, "weechat-headless");
        // A failed requirement does not leave this function by itself, so the server is started
        // only if none was recorded.
        if (!HasFatalFailure()) ServerForRealClients::SetUp();
    }

    // The settings folder and HOME both point into the test's own folder, so the user's WeeChat
    // configuration is neither read nor changed.
    std::unique_ptr<test::ChildProcess> Start(const std::string& commands) {
        return std::make_unique<test::ChildProcess>(
            kWeechat, std::vector<std::string>{"--dir", folder.path(), "-r", commands},
            folder.path(), std::vector<std::string>{"HOME=" + folder.path()}, true);
    }
    std::string Log(const std::string& buffer) const {
        return folder.Read("logs/" + buffer + ".weechatlog");
    }
    // Reads the file afresh on each try. This relies on the commands given to Start setting the
    // flush delay to 0, so that lines reach the log without waiting.
    bool LogHas(const std::string& buffer, const std::string& part) {
        return Until([&] { return Log(buffer).find(part) != std::string::npos; });
    }
};

TEST_F(Weechat, AutojoinsTwoChannelsTalksAndDisconnectsWithoutReconnecting) {
    auto bob = Member("bob", "#a");
    // The private message goes out once the welcome is in, the autojoin right after; the
    // disconnect waits until the test has talked to it.
    auto weechat = Start(
        "/set logger.file.flush_delay 0;"
        "/server add test 127.0.0.1/" +
        std::to_string(port) +
        " -notls;"
        "/set irc.server.test.nicks wee;"
        "/set irc.server.test.autojoin #a,#b;"
        "/set irc.server.test.command \"/msg bob hello bob, from weechat\";"
        "/connect test;"
        "/wait 4 /disconnect test bye all");

    ASSERT_TRUE(Until([&] { return InBothChannels("wee"); })) << Log("irc.server.test");
    ASSERT_TRUE(Until([&] { return bob->HasLine(" PRIVMSG bob :hello bob, from weechat"); }));
    EXPECT_TRUE(bob->HasLine(" JOIN :#a"));
    bob->Send("PRIVMSG #a :hi wee, welcome to #a\r\nPRIVMSG wee psst\r\n");
    // WeeChat's log puts a tab between the sender's nick and the message.
    EXPECT_TRUE(LogHas("irc.test.#a", "bob\thi wee, welcome to #a")) << Log("irc.test.#a");
    EXPECT_TRUE(LogHas("irc.test.bob", "bob\tpsst")) << Log("irc.test.bob");

    // Nothing sent here causes this: it is the disconnect queued behind /wait in the start-up
    // commands.
    ASSERT_TRUE(Until([&] { return bob->HasLine(" QUIT :Quit: bye all"); }));
    ASSERT_TRUE(LogHas("irc.server.test", "irc: disconnected from server"));
    EXPECT_EQ(st().conns.FindNick("wee"), 0);
    // A line the client could not parse, or a lost connection, leaves one of these phrases in a
    // log even if the steps above succeeded.
    for (const char* buffer : {"irc.server.test", "irc.test.#a", "irc.test.#b", "irc.test.bob"}) {
        const std::string log = Log(buffer);
        SCOPED_TRACE(std::string(buffer) + ":\n" + log);
        for (const char* fault : {"too few parameters", "failed to parse", "received without",
                                  "KILL", "reconnecting"}) {
            EXPECT_EQ(log.find(fault), std::string::npos) << fault;
        }
    }
}

// irssi with its default settings in a tmux session of its own; the test reads its screen.
class Irssi : public ServerForRealClients {
  protected:
    void SetUp() override {
        RequireProgram(kIrssi, "irssi");
        RequireProgram(kTmux, "tmux");
        if (HasFatalFailure()) return;
        ServerForRealClients::SetUp();
        // Set last, so that an empty socket tells TearDown that no tmux server can have been
        // started.
        socket = folder.path() + "/tmux";
    }
    // The tmux server outlives the client that starts it: it goes, with irssi, however the test
    // ends. Should the test process itself die, irssi's time limit ends the session, and the
    // server with it.
    void TearDown() override {
        if (!socket.empty()) Tmux({"kill-server"});
    }

    std::string Tmux(std::vector<std::string> args) {
        // A socket of its own and an empty configuration keep this tmux apart from any session or
        // settings of the user running the tests.
        args.insert(args.begin(), {"-S", socket, "-f", "/dev/null"});
        return test::RunToEnd(kTmux, args);
    }
    void Start(const std::string& nick) {
        const std::string home = folder.path();
        // Irssi is the session's only command, so the session ends when irssi does, which
        // SessionEnded relies on. The wide window leaves room for long lines.
        Tmux({"new-session", "-d", "-s", "irc", "-x", "160", "-y", "50",
              "env HOME=" + home + " timeout 60 irssi --home=" + home + "/.irssi -n " + nick +
                  " -c 127.0.0.1 -p " + std::to_string(port)});
    }
    // With its last session gone the tmux server exits, and the listing then names no session.
    bool SessionEnded() { return Tmux({"list-sessions", "-F", "#{session_name}"}).empty(); }
    // A line typed as the user types it, then Enter.
    void Type(const std::string& line) {
        // With -l the text is sent literally and not looked up as key names. Enter has to be a
        // key, so it needs a second send-keys without -l, which the semicolon separates.
        Tmux({"send-keys", "-t", "irc", "-l", line, ";", "send-keys", "-t", "irc", "Enter"});
    }
    // The -J joins wrapped lines, so that a phrase broken at the window's edge is still found.
    std::string Screen() { return Tmux({"capture-pane", "-p", "-J", "-t", "irc"}); }
    bool ScreenHas(const std::string& part) {
        return Until([&] { return Screen().find(part) != std::string::npos; });
    }

    std::string socket;
};

TEST_F(Irssi, JoinsTwoChannelsWithOneCommandTalksAndQuits) {
    auto bob = Member("bob", "#a");
    Start("irs");
    // Registration must be complete before the join is typed, or the server would refuse it.
    ASSERT_TRUE(Until([&] {
        const Slot slot = st().conns.FindNick("irs");
        return slot != 0 && st().conns.IsRegistered(slot);
    })) << Screen();
    Type("/join #a,#b");
    ASSERT_TRUE(Until([&] { return InBothChannels("irs"); })) << Screen();

    bob->Send("PRIVMSG #a :hi irs, welcome to #a\r\n");
    // The screen shows the active window only, and typed text goes to that window's channel, so #a
    // has to be in front for both the check and the reply.
    Type("/window goto #a");
    EXPECT_TRUE(ScreenHas("hi irs, welcome to #a")) << Screen();
    Type("hello bob, from irssi");
    EXPECT_TRUE(Until([&] { return bob->HasLine(" PRIVMSG #a :hello bob, from irssi"); }));

    Type("/window 1");
    // Waiting for the welcome makes sure the switch to the status window has been drawn before the
    // screen is captured for the search below.
    ASSERT_TRUE(ScreenHas("Welcome to the Tarnhold-Net IRC Network irs!")) << Screen();
    const std::string status = Screen();
    for (const char* fault : {"KILL", "Killed", "You have not registered", "Connection lost",
                              "Reconnecting", "Closing Link"}) {
        EXPECT_EQ(status.find(fault), std::string::npos) << fault << "\n" << status;
    }

    Type("/quit bye all");
    ASSERT_TRUE(Until([&] { return bob->HasLine(" QUIT :Quit: bye all"); }));
    EXPECT_TRUE(Until([&] { return SessionEnded(); })) << "irssi ended";
    EXPECT_EQ(st().conns.FindNick("irs"), 0);
}

}  // namespace
}  // namespace ircd
