/*
 * Runs LoadConfig and LoadMotd over in-memory files and checks what reaches the server state, the
 * log display and the ConfigActions calls. A typical test stores a text at kConf through Load and
 * compares the one-line Summary of the state with an expected string, so a difference shows the
 * whole result at once. Passwords stay out of Summary and are compared inside EXPECT_TRUE, which
 * keeps their values out of the failure output. The last test repeats the main steps on the real
 * file system in a temporary folder.
 */
#include "shell/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/text.h"
#include "support/world.h"

namespace ircd {
namespace {

// The file map of the test world is keyed by these exact strings, so a file stored under a name in
// another case counts as missing.
const char* kConf = "/plugin/ircd.conf";
const char* kMotd = "/plugin/ircd.motd";
// Has to match the test clock's stamp to the character. LogLines leaves an entry with any other
// stamp untouched, and its comparison then fails.
const std::string kStamp = "[12/27/2026 15:04] ";

// Notes the requests of a load in call order instead of carrying them out. An empty list therefore
// proves that neither action was asked for.
class RecordingActions : public ConfigActions {
  public:
    std::vector<std::string> calls;
    void StartStopToggle() override { calls.push_back("toggle"); }
    void EnforceServerBans() override { calls.push_back("sweep"); }
};

// The log display's entries without their time stamps.
std::vector<std::string> LogLines(const ServerState& s) {
    std::vector<std::string> lines;
    std::string_view log = s.window.txt_Log;
    // A final CR LF adds no empty entry, because the loop stops once nothing is left: "a\r\nb\r\n"
    // gives a and b.
    while (!log.empty()) {
        const auto end = log.find("\r\n");
        // Without a further CR LF, end is npos and substr takes the whole rest; the break below
        // then ends the loop before end + 2 could be used.
        std::string_view entry = log.substr(0, end);
        if (entry.starts_with(kStamp)) entry.remove_prefix(kStamp.size());
        // Copies the entry out of the view, so the result stays valid when a test clears the log
        // afterwards.
        lines.emplace_back(entry);
        if (end == std::string_view::npos) break;
        log.remove_prefix(end + 2);
    }
    return lines;
}

// Puts the separator between items only. An empty last item thus shows as a trailing comma, as in
// "6667,", while an empty list and a list of one empty string both give an empty text.
std::string Join(const std::vector<std::string>& items, std::string_view sep = ",") {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += sep;
        out += items[i];
    }
    return out;
}

// Masks and Reasons are parallel lists with Count() entries. Two bans come out as
// joe@*.isp=Friend;a:b@h=r, in the order of the list.
std::string Bans(const ServerBanList& list) {
    std::string out;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        if (i > 0) out += ";";
        out += list.Masks[i] + "=" + list.Reasons[i];
    }
    return out;
}

// Everything a load fills except the passwords, which tests never print.
std::string Summary(const ServerState& s) {
    const auto& c = s.config;
    const auto& w = s.window;
    std::string opers;
    // The operator lists are parallel: List_SOA sets the number of rows, and the same index in
    // List_SO and List_SOM belongs to the same operator. List_SOP holds the passwords and is left
    // out.
    for (std::size_t i = 0; i < w.List_SOA.size(); ++i) {
        if (i > 0) opers += ";";
        opers += w.List_SOA[i] + "," + w.List_SO[i] + "," + w.List_SOM[i];
    }
    // The parts keep this fixed order even when they are empty, so a state with nothing loaded
    // reads M=|D=|A=//|P=|K=|E=|O=.
    return "M=" + c.ConfServerName + "|D=" + c.ServerDescription + "|A=" + c.AdminLoc1 + "/" +
           c.AdminLoc2 + "/" + c.AdminContact + "|P=" + Join(w.List_Ports) +
           "|K=" + Bans(c.Klines) + "|E=" + Bans(c.Excepts) + "|O=" + opers;
}

// Keeps the world and its recorder together, so a test can load several times into the same state
// and still see the calls of all loads.
struct Loaded {
    test::World w;
    RecordingActions actions;
};

// Replaces the stored file as a whole before loading. What survives from an earlier call can
// therefore only come from the server state, which is what the reload tests look at.
void Load(Loaded& l, const std::string& file) {
    l.w.files.files[kConf] = file;
    LoadConfig(*l.w, l.actions);
}

// Pins down where each line kind is cut at its colons. K: and E: lines hold host, reason and user,
// and the user goes in front of the host: K:*.dial:Spamming:bad guy becomes bad@*.dial with the
// reason Spamming. The K: user ends at its first blank, while E:h:r:a:b keeps the colon in its
// user and gives a:b@h.
TEST(LoadConfig, LineKindsAndFieldCuts) {
    struct Case {
        const char* name;
        std::string file;
        std::string summary;
    };
    // A valid server line that many cases put before the line under test; base is the part of the
    // summary that this line alone accounts for after the name.
    const std::string m = "M:irc.x:u:Desc:6667\r\n";
    const std::string base = "|D=Desc|A=//|P=6667";
    // Two port rules are easy to mix up. A P: line takes the text after its last colon and skips a
    // port already listed, so P:a:b:7001 adds 7001 and P:7002: adds an empty entry. An M: line
    // takes all that follows its fourth colon and appends it without that test, which is why three
    // lines naming 6667 give three entries. An O: line counts only if the colon after its flags is
    // there.
    const Case cases[] = {
        {"server line", "M:irc.x:unused:A server:6667", "M=irc.x|D=A server|A=//|P=6667|K=|E=|O="},
        {"port keeps its colons", "M:irc.x:u:d:6667:extra\r\n",
         "M=irc.x|D=d|A=//|P=6667:extra|K=|E=|O="},
        {"empty description", "M:irc.x:u::6667\r\n", "M=irc.x|D=|A=//|P=6667|K=|E=|O="},
        {"lower case, leading blank and commented server lines are not server lines",
         "m:a:u:d:1\r\n M:b:u:d:2\r\n#M:c:u:d:3\r\n", "M=|D=|A=//|P=|K=|E=|O="},
        {"comments, empty and unknown lines are skipped",
         "# A:x:y:z\r\n\r\nhello:world\r\nZ:1:2:3\r\n" + m, "M=irc.x" + base + "|K=|E=|O="},
        {"reserved keys are skipped", "SERV_NETNAME Other-Net\r\nSERV_LIMIT 5\r\n" + m,
         "M=irc.x" + base + "|K=|E=|O="},
        {"admin contact keeps its colons", m + "A:Loc one:Loc two:mail: a@b.c\r\n",
         "M=irc.x|D=Desc|A=Loc one/Loc two/mail: a@b.c|P=6667|K=|E=|O="},
        {"K: user text cut at its first blank", m + "K:*.dial:Spamming:bad guy\r\n",
         "M=irc.x" + base + "|K=bad@*.dial=Spamming|E=|O="},
        {"K: user text beginning with a blank gives an empty user", m + "K:h.net:r: x\r\n",
         "M=irc.x" + base + "|K=@h.net=r|E=|O="},
        {"E: lines go to the exceptions", m + "E:*.isp:Friend:joe\r\nE:h:r:a:b\r\n",
         "M=irc.x" + base + "|K=|E=joe@*.isp=Friend;a:b@h=r|O="},
        {"O: line, what follows its closing colon unused",
         m + "O:*@op.net:pw:Alice:aAO:ignored\r\nO:*@b:pw2:Bob::\r\n",
         "M=irc.x" + base + "|K=|E=|O=*@op.net,Alice,aAO;*@b,Bob,"},
        {"P: duplicates add nothing", m + "P:6667\r\nP:7000\r\nP:7000\r\n",
         "M=irc.x|D=Desc|A=//|P=6667,7000|K=|E=|O="},
        {"P: takes the text after the last colon", m + "P:a:b:7001\r\n",
         "M=irc.x|D=Desc|A=//|P=6667,7001|K=|E=|O="},
        {"P: ending with a colon adds an empty entry", m + "P:7002:\r\n",
         "M=irc.x|D=Desc|A=//|P=6667,|K=|E=|O="},
        {"P: duplicate test is case-sensitive", m + "P:abc\r\nP:ABC\r\n",
         "M=irc.x|D=Desc|A=//|P=6667,abc,ABC|K=|E=|O="},
        {"M: appends its port even when listed; the last M: wins",
         "P:6667\r\nM:first:u:one:6667\r\nM:second:u:two:6667\r\nA:a:b:c\r\nA:d:e:f\r\n",
         "M=second|D=two|A=d/e/f|P=6667,6667,6667|K=|E=|O="},
        {"LF-only line ends", "M:irc.x:u:Desc:6667\nA:a:b:c\nP:7000\n",
         "M=irc.x|D=Desc|A=a/b/c|P=6667,7000|K=|E=|O="},
        {"mixed line ends, last line without a line end", "M:irc.x:u:Desc:6667\r\nA:a:b:c\nP:7000",
         "M=irc.x|D=Desc|A=a/b/c|P=6667,7000|K=|E=|O="},
        {"a lone CR stays in the line", "M:irc.x:u:Desc:6667\rP:7000\r\n",
         "M=irc.x|D=Desc|A=//|P=6667\rP:7000|K=|E=|O="},
        // A known line that lacks a ":" its fields need yields nothing at all.
        {"known lines short of a field colon yield nothing",
         "M:irc.x:u:Desc:6667\r\nM:other:u:nodesc\r\nA:only\r\nA:one:two\r\nK:host:reason\r\n"
         "E:host\r\nO:*@h:pw:Name:flags\r\nO:*@h:pw\r\n",
         "M=irc.x" + base + "|K=|E=|O="},
    };
    for (const auto& c : cases) {
        Loaded l;
        Load(l, c.file);
        EXPECT_EQ(Summary(*l.w), c.summary) << c.name;
        const auto& win = l.w->window;
        // The summary does not show the password list, so its length is checked here. An operator
        // skipped in one list but not in the others would shift the rows and pair a name with
        // another operator's password.
        EXPECT_EQ(win.List_SOP.size(), win.List_SOA.size()) << c.name;
        EXPECT_EQ(win.List_SO.size(), win.List_SOA.size()) << c.name;
        EXPECT_EQ(win.List_SOM.size(), win.List_SOA.size()) << c.name;
    }
}

// The three SERV_ values differ from the ones expected below, so a loader that applied any of them
// would fail here.
TEST(LoadConfig, ReservedKeysLeaveTheBuiltInSettings) {
    Loaded l;
    Load(l, "SERV_NETNAME Other-Net\r\nSERV_LIMIT 5\r\nSERV_PASS x\r\nM:irc.x:u:d:6667\r\n");
    EXPECT_EQ(l.w->settings.NetworkName, "Tarnhold-Net");
    EXPECT_EQ(l.w->settings.MaxUsers, 2000);
    EXPECT_EQ(l.w->settings.ServerPassword, "");
}

// Passwords are compared, never printed.
TEST(LoadConfig, PasswordFields) {
    struct Case {
        const char* name;
        std::string xline;
        std::string die;
        std::string restart;
        const char* report;
    };
    // The die password ends at the next colon and the restart password is all the rest:
    // X:d1e:re:st: gives d1e and re:st:. Without that second colon neither is set, not even the
    // die password.
    const Case cases[] = {
        {"both set", "X:d1e:r3start\r\n", "d1e", "r3start",
         "Die / Restart Password: Die password set, Restart password set"},
        {"restart keeps its colons", "X:d1e:re:st:\r\n", "d1e",
         "re:st:", "Die / Restart Password: Die password set, Restart password set"},
        {"empty die", "X::r3start\r\n", "", "r3start",
         "Die / Restart Password: Die password not set, Restart password set"},
        {"empty restart", "X:d1e:\r\n", "d1e", "",
         "Die / Restart Password: Die password set, Restart password not set"},
        {"last X: wins", "X:old1:old2\r\nX:n1:n2\r\n", "n1", "n2",
         "Die / Restart Password: Die password set, Restart password set"},
        {"X: without its colon sets nothing", "X:d1e\r\n", "", "",
         "Die / Restart Password: Die password not set, Restart password not set"},
        {"no X: line", "", "", "",
         "Die / Restart Password: Die password not set, Restart password not set"},
    };
    for (const auto& c : cases) {
        Loaded l;
        // Adds an operator password to each case, so the search for leaks below has something to
        // look for even when there is no X: line.
        Load(l, "M:irc.x:u:d:6667\r\n" + c.xline + "O:*@h:0perPw:Op:a:\r\n");
        EXPECT_TRUE(l.w->config.DiePassword == c.die) << c.name << ": die password differs";
        EXPECT_TRUE(l.w->config.RestartPassword == c.restart)
            << c.name << ": restart password differs";
        const auto lines = LogLines(*l.w);
        // Stops the test before the index below could run past the end. The password report is the
        // third entry, after the name and the description.
        ASSERT_GE(lines.size(), 3u) << c.name;
        EXPECT_EQ(lines[2], c.report) << c.name;
        // Empty passwords are left out of the search, since looking for an empty text would say
        // nothing about a leak.
        const bool leaked = (!c.die.empty() && Contains(l.w->window.txt_Log, c.die)) ||
                            (!c.restart.empty() && Contains(l.w->window.txt_Log, c.restart)) ||
                            Contains(l.w->window.txt_Log, "0perPw");
        EXPECT_FALSE(leaked) << c.name << ": a password reached the log display";
    }
}

// The report has an order of its own, not that of the file: the X: line stands after P: here, yet
// the passwords are reported before the ports. Each operator gets an entry, followed by the total.
TEST(LoadConfig, ReportLinesInOrder) {
    Loaded l;
    Load(l,
         "M:irc.x:u:The server:6667\r\nP:7000\r\nX:d1e:r3start\r\nK:*.dial:Spamming:bad guy\r\n"
         "K:h:r:u\r\nE:*.isp:Friend:joe\r\nO:*@a:pwA:Alice:aAO:\r\nO:*@b:pwB:Bob:o:\r\n");
    const std::vector<std::string> expected = {
        "Server Name set to 'irc.x'",
        "Server Description set to 'The server' [it's OK if nothing]",
        "Die / Restart Password: Die password set, Restart password set",
        "Bind to Port '6667' listed",
        "Bind to Port '7000' listed",
        "2 K-lines Found and Set",
        "1 Ban Exceptions Found and Set",
        "IRC Oper 'Alice' Added with Flags 'aAO'",
        "IRC Oper 'Bob' Added with Flags 'o'",
        "2 IRC Operators Found and Set",
    };
    EXPECT_EQ(LogLines(*l.w), expected);
    EXPECT_EQ(l.w->window.tabColours[1], kTabNormalColour) << "report lines are not alerts";
    // EXPECT_EQ would print both lists when they differ, so the comparison is done inside
    // EXPECT_TRUE.
    EXPECT_TRUE(l.w->window.List_SOP == (std::vector<std::string>{"pwA", "pwB"}))
        << "operator passwords differ";
}

// The caption in C_SSC decides what follows a successful load. With "Start" the load asks for
// StartStopToggle, with "Stop" for EnforceServerBans. Comparing with a list of one element also
// rules out a second call.
TEST(LoadConfig, StartsStoppedServerOrSweepsRunningOne) {
    struct Case {
        const char* caption;
        const char* call;
    };
    const Case cases[] = {{"Start", "toggle"}, {"Stop", "sweep"}};
    for (const auto& c : cases) {
        Loaded l;
        l.w->window.C_SSC = c.caption;
        Load(l, "M:irc.x:u:d:6667\r\n");
        EXPECT_EQ(l.actions.calls, std::vector<std::string>{c.call}) << c.caption;
    }
}

// A configuration as a previous load and later commands left it.
void FillPrevious(ServerState& s) {
    s.config.ConfServerName = "old.name";
    s.config.ServerDescription = "old desc";
    s.config.AdminLoc1 = "L1";
    s.config.AdminLoc2 = "L2";
    s.config.AdminContact = "C";
    s.config.DiePassword = "oldDie";
    s.config.RestartPassword = "oldRestart";
    // No line in the test files creates an akill. ReloadRules checks that a load still empties
    // this list, and the test below that a failed load leaves it alone.
    s.config.Akills.Add("a@b", "akill");
    s.config.Klines.Add("k@b", "kline");
    s.config.Excepts.Add("e@b", "except");
    s.window.List_Ports = {"6667"};
    s.window.List_SOA = {"*@h"};
    s.window.List_SOP = {"pw"};
    s.window.List_SO = {"Op"};
    s.window.List_SOM = {"a"};
    // With this caption a load that succeeds asks for a sweep and not for a toggle.
    s.window.C_SSC = "Stop";
}

// The file has to be found and read before anything is cleared; otherwise a mistyped name would
// cost a running server its bans, ports and operators.
TEST(LoadConfig, MissingOrUnreadableFileChangesNothing) {
    struct Case {
        const char* name;
        // Path at which a valid configuration is stored, or null to store none. Since the files
        // with other spellings could be loaded, a search that ignored case would change the state
        // and be noticed.
        const char* storedAs;
        bool unreadable;
        std::string alert;
    };
    const Case cases[] = {
        {"no file", nullptr, false, "ERROR: /plugin/ircd.conf - Couldn't Find Configuration File"},
        {"IRCD.CONF", "/plugin/IRCD.CONF", false,
         "ERROR: /plugin/ircd.conf - Couldn't Find Configuration File"},
        {"Ircd.conf", "/plugin/Ircd.conf", false,
         "ERROR: /plugin/ircd.conf - Couldn't Find Configuration File"},
        {"unreadable", kConf, true, "ERROR: /plugin/ircd.conf - Couldn't Read Configuration File"},
    };
    for (const auto& c : cases) {
        Loaded l;
        FillPrevious(*l.w);
        // Taken after FillPrevious, so it describes the old configuration and not an empty one.
        const std::string before = Summary(*l.w);
        if (c.storedAs) l.w.files.files[c.storedAs] = "M:new:u:d:7000\r\n";
        // A case marked unreadable must also have a stored name, because that name goes into the
        // set.
        if (c.unreadable) l.w.files.unreadable.insert(c.storedAs);
        LoadConfig(*l.w, l.actions);
        EXPECT_EQ(LogLines(*l.w), std::vector<std::string>{c.alert}) << c.name;
        EXPECT_EQ(l.w->window.tabColours[1], kTabAlertColour) << c.name;
        EXPECT_EQ(Summary(*l.w), before) << c.name;
        // Akills and passwords are not part of Summary, so they need checks of their own.
        EXPECT_EQ(Bans(l.w->config.Akills), "a@b=akill") << c.name;
        EXPECT_TRUE(l.w->config.DiePassword == "oldDie" &&
                    l.w->config.RestartPassword == "oldRestart")
            << c.name << ": passwords changed";
        EXPECT_TRUE(l.actions.calls.empty()) << c.name;
    }
}

// The name is tested only after the lists have been filled: the new admin, port, K: and O: lines
// are in place although the load ends in an alert. The log holds that alert alone, without the
// usual report entries.
TEST(LoadConfig, NoServerNameAlertsAfterRefillingAndNeitherStartsNorSweeps) {
    Loaded l;
    Load(l, "A:a:b:c\r\nP:7000\r\nK:h:r:u\r\nO:*@h:pw:Op:a:\r\n");
    EXPECT_EQ(LogLines(*l.w),
              std::vector<std::string>{"ERROR: Server Name not set in M:line of ircd.conf"});
    EXPECT_EQ(l.w->window.tabColours[1], kTabAlertColour);
    EXPECT_EQ(Summary(*l.w), "M=|D=|A=a/b/c|P=7000|K=u@h=r|E=|O=*@h,Op,a");
    EXPECT_TRUE(l.actions.calls.empty());
}

TEST(LoadConfig, ReloadRules) {
    Loaded l;
    FillPrevious(*l.w);
    // No M:, A: or X: line: name, description and admin lines stay; passwords go.
    Load(l, "P:7000\r\nK:*.new:fresh:x\r\n");
    // The lists are rebuilt from the file alone. Port 6667, the old K-line, the exception and the
    // operator are gone, and just the new port and x@*.new remain.
    EXPECT_EQ(Summary(*l.w), "M=old.name|D=old desc|A=L1/L2/C|P=7000|K=x@*.new=fresh|E=|O=");
    EXPECT_EQ(l.w->config.Akills.Count(), 0u);
    EXPECT_TRUE(l.w->config.DiePassword.empty() && l.w->config.RestartPassword.empty())
        << "a password removed from the file still works";
    // The name kept from before counts as set, so this load does not end in the missing-name alert
    // but reports the old name and goes on to the sweep.
    EXPECT_EQ(LogLines(*l.w)[0], "Server Name set to 'old.name'");
    EXPECT_EQ(l.actions.calls, std::vector<std::string>{"sweep"});
}

// Guards against lists that grow with each reload: entries appended to the old ones would double
// the counts in the report.
TEST(LoadConfig, TwoLoadsOfTheSameFileGiveTheSameCounts) {
    Loaded l;
    l.w->window.C_SSC = "Stop";
    const std::string file =
        "M:irc.x:u:d:6667\r\nP:7000\r\nK:h:r:u\r\nE:h:r:u\r\nO:*@a:pw:Alice:a:\r\n";
    Load(l, file);
    const auto first = LogLines(*l.w);
    const std::string summary = Summary(*l.w);
    // Leaves only the entries of the second load to compare; first holds its own copies.
    l.w->window.txt_Log.clear();
    // A ban that is not in the file, as if added between the loads. It must vanish, or both the
    // K-line count and the summary would differ.
    l.w->config.Klines.Add("cmd@added", "by KLINE");
    Load(l, file);
    EXPECT_EQ(LogLines(*l.w), first);
    EXPECT_EQ(Summary(*l.w), summary);
    EXPECT_EQ(l.w->window.List_SOA.size(), 1u);
}

// LF and CR LF both end a line and come out as CR LF, and the last line end is dropped. Only one
// goes: "one\r\n\r\n" keeps its first CR LF. A CR without LF is ordinary text.
TEST(LoadMotd, Texts) {
    struct Case {
        const char* name;
        std::string file;
        std::string motd;
    };
    const Case cases[] = {
        {"one word and CR LF", "hello\r\n", "hello"},
        {"empty file", "", ""},
        {"one character", "x", "x"},
        {"two characters without a line end stay whole", "ab", "ab"},
        {"CR LF lines", "one\r\ntwo\r\n", "one\r\ntwo"},
        {"LF lines are joined by CR LF", "one\ntwo\nthree\n", "one\r\ntwo\r\nthree"},
        {"mixed, last line without a line end", "one\ntwo\r\nthree", "one\r\ntwo\r\nthree"},
        {"only the final line end is dropped", "one\r\n\r\n", "one\r\n"},
        {"a lone CR stays", "a\rb\r\n", "a\rb"},
    };
    for (const auto& c : cases) {
        test::World w;
        // The old text shows that a load replaces the MOTD even when the new one is empty.
        w->window.txt_CMOTD = "previous";
        w.files.files[kMotd] = c.file;
        LoadMotd(*w);
        EXPECT_EQ(w->window.txt_CMOTD, c.motd) << c.name;
    }
}

// Differs from the configuration, where a failed read keeps the old values and raises an alert:
// here the old text is cleared and nothing is logged.
TEST(LoadMotd, MissingOrUnreadableGivesEmpty) {
    for (const bool exists : {false, true}) {
        test::World w;
        w->window.txt_CMOTD = "previous";
        if (exists) {
            w.files.files[kMotd] = "text\r\n";
            w.files.unreadable.insert(kMotd);
        }
        LoadMotd(*w);
        EXPECT_EQ(w->window.txt_CMOTD, "") << (exists ? "unreadable" : "missing");
        EXPECT_EQ(w->window.txt_Log, "");
    }
}

// The stored name is compared exactly on the real file system too.
TEST(LoadConfig, RealFolder) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/ircd_config_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    PosixFileSystem files;
    FixedClock clock;
    test::RecordingSockets sockets;
    ServerState state(clock, files, sockets);
    state.texts.Folder = folder;
    state.texts.ConfPath = folder + "/ircd.conf";
    state.texts.MotdPath = folder + "/ircd.motd";
    RecordingActions actions;

    ASSERT_TRUE(files.Replace(folder + "/Ircd.conf", "M:wrong:u:d:1\r\n"));
    LoadConfig(state, actions);
    EXPECT_EQ(state.config.ConfServerName, "");
    EXPECT_TRUE(Contains(state.window.txt_Log, "Couldn't Find Configuration File"));

    // Now both spellings lie in the folder, and the exact one has to be used.
    ASSERT_TRUE(files.Replace(folder + "/ircd.conf", "M:irc.real:u:d:6667\nP:7000\n"));
    ASSERT_TRUE(files.Replace(folder + "/ircd.motd", "Welcome\nto here\n"));
    LoadConfig(state, actions);
    LoadMotd(state);
    EXPECT_EQ(state.config.ConfServerName, "irc.real");
    EXPECT_EQ(state.window.List_Ports, (std::vector<std::string>{"6667", "7000"}));
    EXPECT_EQ(state.window.txt_CMOTD, "Welcome\r\nto here");
    // One entry after two loads: the first found no file and so asked for nothing.
    EXPECT_EQ(actions.calls, std::vector<std::string>{"toggle"});

    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ircd
