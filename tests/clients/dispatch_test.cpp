/*
 * Feeds client lines to ProcessClientLine and checks which handler is called, how the line is cut
 * into arguments, what the sender is told and which statistics entry grows. RecordingTable
 * replaces the real handlers with ones that write their call down as text, so a whole call
 * compares as one string. The later tests cover a table without handlers and the message limit,
 * which warns first and then ends the connection. Counts kept in the connection record carry over
 * from line to line, so the tests reset or preset them where they matter.
 */
#include "clients/dispatch.h"

#include <gtest/gtest.h>

#include "clients/command_stats.h"
#include "clients/intake.h"
#include "support/world.h"

namespace ircd {
namespace {

using Text = std::string_view;

// The overloads decide how an argument prints: a slot bare, a text in brackets, a bool as a word.
// They have to be declared ahead of RecordingTable, because Rec calls Show on template arguments,
// and argument-dependent lookup would not search this namespace for a std::string_view or a bool.
std::string Show(Slot slot) {
    return std::to_string(slot);
}
std::string Show(Text text) {
    return "[" + std::string(text) + "]";
}
std::string Show(bool flag) {
    return flag ? "true" : "false";
}

// A command table whose every handler writes down its call: name(arg,arg,...), texts in
// brackets so that blanks show.
struct RecordingTable {
    std::vector<std::string> calls;
    CommandTable table;

    // Args has to agree with the signature of the table member it is assigned to. The lambda
    // captures this, so a RecordingTable must stay where it was built: handlers in a copy would
    // still append to the calls of the first object.
    template <typename... Args>
    CommandTable::Handler<Args...> Rec(const char* name) {
        return [this, name](ServerState&, Args... args) {
            std::string call = std::string(name) + "(";
            // The comma fold runs from left to right, so arguments appear in signature order.
            // first is true for just the first of them, which keeps a comma from leading the list:
            // slot 1 and text "a b " give "HandleIson(1,[a b ])".
            bool first = true;
            ((call += (first ? "" : ",") + Show(args), first = false), ...);
            calls.push_back(call + ")");
        };
    }

    // Handlers differ in where they take the slot: HandleIson has it first, HandleKill last,
    // HandleJoin in the middle. The recorded text keeps that order, so the expected strings below
    // must follow it too.
    RecordingTable() {
        auto& t = table;
        t.SendMotd = Rec<Slot>("SendMotd");
        t.HandleLicense = Rec<Slot>("HandleLicense");
        t.SendLusers = Rec<Slot>("SendLusers");
        t.HandleIson = Rec<Slot, Text>("HandleIson");
        t.HandleUserhost = Rec<Slot, Text>("HandleUserhost");
        t.HandleRehash = Rec<Text, Slot>("HandleRehash");
        t.HandleStats = Rec<Slot, Text>("HandleStats");
        t.HandleInfo = Rec<Slot>("HandleInfo");
        t.HandleMisc = Rec<Slot>("HandleMisc");
        t.HandleLogo = Rec<Slot>("HandleLogo");
        t.HandlePrivmsg = Rec<Slot, Text>("HandlePrivmsg");
        t.HandleNotice = Rec<Slot, Text>("HandleNotice");
        t.HandleKill = Rec<Text, Slot>("HandleKill");
        t.HandleDie = Rec<Text, Slot>("HandleDie");
        t.HandleKline = Rec<Text, Slot>("HandleKline");
        t.HandleWhois = Rec<Text, Slot>("HandleWhois");
        t.HandleWho = Rec<Text, Slot>("HandleWho");
        t.HandleWhowas = Rec<Text, Slot>("HandleWhowas");
        t.HandleInvite = Rec<Text, Text, Slot>("HandleInvite");
        t.HandleAway = Rec<Text, Slot>("HandleAway");
        t.HandleAkill = Rec<Text, Slot>("HandleAkill");
        t.HandleRakill = Rec<Text, Slot>("HandleRakill");
        t.HandleUnkline = Rec<Text, Slot>("HandleUnkline");
        t.HandleLinks = Rec<Slot, Text>("HandleLinks");
        t.HandleNames = Rec<Slot, Text>("HandleNames");
        t.HandleList = Rec<Slot, Text>("HandleList");
        t.HandleRestart = Rec<Text, Slot>("HandleRestart");
        t.HandleKick = Rec<Text, Text, Text, Slot>("HandleKick");
        t.HandleJoin = Rec<Text, Slot, Text>("HandleJoin");
        t.HandlePart = Rec<Text, Slot, Text>("HandlePart");
        t.HandleChannelMode = Rec<Slot, Text, Text, Text>("HandleChannelMode");
        t.HandleTime = Rec<Slot>("HandleTime");
        t.HandleTopic = Rec<Slot, Text, Text, bool>("HandleTopic");
        t.HandleSethost = Rec<Text, Slot>("HandleSethost");
        t.HandleSetident = Rec<Text, Slot>("HandleSetident");
        t.HandleSetname = Rec<Text, Slot>("HandleSetname");
        t.HandleChghost = Rec<Text, Text, Slot>("HandleChghost");
        t.HandleChgident = Rec<Text, Text, Slot>("HandleChgident");
        t.HandleChgname = Rec<Text, Text, Slot>("HandleChgname");
        t.HandleStatus = Rec<Slot>("HandleStatus");
        t.HandleOper = Rec<Text, Text, Slot>("HandleOper");
    }
};

TEST(Dispatch, EveryWordReachesItsHandlerWithItsCuts) {
    const struct {
        // Sent without a line end. Lower and mixed case reach the same handler as upper case, and
        // a word that merely starts like a command, such as WHOISX or USERSX, must not match it.
        const char* line;
        // A text running to the end of the line keeps a closing blank, as in "[a b ]", while a
        // single cut word such as "[hub]" has none. STATS, PRIVMSG and NOTICE pass on the whole
        // line with its command word. KICK without a colon takes the sender's nick as its reason,
        // but a colon with nothing behind it gives an empty one. The bool of TOPIC is true when no
        // colon follows the channel, even if extra blanks do.
        const char* call;   // "" when the chain answers itself
        // MODE is split by its target: a channel goes to the handler, the sender's own nick is
        // answered with 221, another nick with 481 and a missing target with 461. OPER needs both
        // a name and a password before its handler is called. Unknown words come back in upper
        // case.
        const char* reply;  // what the sender receives, "" for nothing
        // An entry grows even when the handler is not reached, as with a bare MODE or OPER. LIST
        // and NAMES share one entry.
        int entry;          // kNoStat: no entry grows
    } cases[] = {
        {"MOTD", "SendMotd(1)", "", kStatMotd},
        {"motd", "SendMotd(1)", "", kStatMotd},
        {"Motd irc.other", "SendMotd(1)", "", kStatMotd},
        {"LICENSE", "HandleLicense(1)", "", kNoStat},
        {"LUSERS x", "SendLusers(1)", "", kStatLusers},
        {"ISON a b", "HandleIson(1,[a b ])", "", kStatIson},
        {"USERHOST a", "HandleUserhost(1,[a ])", "", kStatUserhost},
        {"REHASH", "HandleRehash([],1)", "", kStatRehash},
        {"REHASH hub now", "HandleRehash([hub],1)", "", kStatRehash},
        {"STATS m", "HandleStats(1,[STATS m ])", "", kStatStats},
        {"INFO", "HandleInfo(1)", "", kStatInfo},
        {"MISC", "HandleMisc(1)", "", kNoStat},
        {"LOGO", "HandleLogo(1)", "", kNoStat},
        {"PRIVMSG #a :hi", "HandlePrivmsg(1,[PRIVMSG #a :hi ])", "", kStatPrivmsg},
        {"notice bob :x", "HandleNotice(1,[notice bob :x ])", "", kStatNotice},
        {"KILL bob :gone", "HandleKill([bob :gone ],1)", "", kStatKill},
        {"DIE pw", "HandleDie([pw ],1)", "", kStatDie},
        {"KLINE *@h r", "HandleKline([*@h r ],1)", "", kStatKline},
        {"WHOIS bob", "HandleWhois([bob ],1)", "", kStatWhois},
        {"WHO", "HandleWho([],1)", "", kNoStat},
        {"WHOWAS bob", "HandleWhowas([bob ],1)", "", kNoStat},
        {"INVITE bob #a", "HandleInvite([],[],1)", "", kNoStat},
        {"AWAY :brb", "HandleAway([:brb ],1)", "", kStatAway},
        {"AKILL *@h r", "HandleAkill([*@h r ],1)", "", kStatAkill},
        {"RAKILL *@h", "HandleRakill([*@h ],1)", "", kStatRakill},
        {"UNKLINE *@h", "HandleUnkline([*@h ],1)", "", kStatUnkline},
        {"LINKS", "HandleLinks(1,[])", "", kStatLinks},
        {"NAMES #a", "HandleNames(1,[#a ])", "", kStatNamesList},
        {"LIST", "HandleList(1,[])", "", kStatNamesList},
        {"RESTART pw", "HandleRestart([pw ],1)", "", kStatRestart},
        {"KICK #a bob :bye now", "HandleKick([#a],[bob],[bye now],1)", "", kNoStat},
        {"KICK #a bob", "HandleKick([#a],[bob],[me],1)", "", kNoStat},
        {"KICK #a bob :", "HandleKick([#a],[bob],[],1)", "", kNoStat},
        {"KICK #a", "HandleKick([#a],[],[me],1)", "", kNoStat},
        {"KICK", "HandleKick([],[],[me],1)", "", kNoStat},
        {"JOIN #a", "HandleJoin([me],1,[#a ])", "", kStatJoin},
        {"PART #a :bye", "HandlePart([me],1,[#a :bye ])", "", kStatPart},
        {"MODE #a +o bob", "HandleChannelMode(1,[#a],[+o],[bob])", "", kStatMode},
        {"MODE #a +ov bob ann", "HandleChannelMode(1,[#a],[+ov],[bob ann])", "", kStatMode},
        {"MODE #a", "HandleChannelMode(1,[#a],[],[])", "", kStatMode},
        {"MODE #a +n", "HandleChannelMode(1,[#a],[+n],[])", "", kStatMode},
        {"MODE", "", ":irc.test 461 me MODE :Not enough parameters", kStatMode},
        {"MODE me", "", ":irc.test 221 me :+", kStatMode},
        {"MODE other +i", "",
         ":irc.test 481 me :Permission Denied- You do not have the correct IRC operator "
         "privileges",
         kStatMode},
        {"TIME", "HandleTime(1)", "", kStatTime},
        {"TOPIC #a :hello there", "HandleTopic(1,[#a],[hello there],false)", "", kStatTopic},
        {"TOPIC #a", "HandleTopic(1,[#a],[],true)", "", kStatTopic},
        {"TOPIC #a   ", "HandleTopic(1,[#a],[  ],true)", "", kStatTopic},
        {"TOPIC #a :", "HandleTopic(1,[#a],[],false)", "", kStatTopic},
        {"TOPIC", "HandleTopic(1,[],[],true)", "", kStatTopic},
        {"SETHOST new.host", "HandleSethost([new.host ],1)", "", kStatSethost},
        {"SETIDENT id", "HandleSetident([id ],1)", "", kStatSetident},
        {"SETNAME A B", "HandleSetname([A B ],1)", "", kStatSetname},
        {"CHGHOST bob new.host", "HandleChghost([bob],[new.host ],1)", "", kStatChghost},
        {"CHGHOST", "HandleChghost([],[],1)", "", kStatChghost},
        {"CHGIDENT bob", "HandleChgident([bob],[],1)", "", kStatChgident},
        {"CHGNAME bob :A B", "HandleChgname([bob],[:A B ],1)", "", kStatChgname},
        {"STATUS", "HandleStatus(1)", "", kStatStatus},
        {"OPER name pw extra", "HandleOper([name],[pw],1)", "", kStatOper},
        {"OPER name", "", ":irc.test 461 me OPER :Not enough parameters", kStatOper},
        {"OPER", "", ":irc.test 461 me OPER :Not enough parameters", kStatOper},
        {"PONG :irc.test", "", "", kStatPong},
        {"WHOISX bob", "", ":irc.test 421 me :WHOISX Unknown command", kNoStat},
        {"nickserv identify x", "", ":irc.test 421 me :NICKSERV Unknown command", kNoStat},
        {"USERSX", "", ":irc.test 421 me :USERSX Unknown command", kNoStat},
        {":me", "", "", kNoStat},
    };
    test::World w;
    RecordingTable rec;
    const Slot slot = w.Register("me");
    // The expected calls contain the slot as a literal 1; with another slot, rows would fail for a
    // reason unrelated to dispatch.
    ASSERT_EQ(slot, 1);
    for (const auto& c : cases) {
        rec.calls.clear();
        w.sockets.Clear();
        // One sender goes through the whole table, so the count is zeroed to keep the command
        // limit out of the results. MsgCount needs no such care, since the table holds just one
        // PRIVMSG and one NOTICE.
        w->conns[slot].CmdCount = 0;
        // A copy, so the loop below can take differences after the line has changed the live
        // counters.
        const auto before = w->commandStats;
        ProcessClientLine(*w, rec.table, c.line, slot);
        EXPECT_EQ(rec.calls,
                  *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{})
            << c.line;
        EXPECT_EQ(w.sockets.SentTo(slot), *c.reply ? std::string(c.reply) + "\r\n" : "") << c.line;
        // Goes through the whole set of entries, not just the expected one, so that a line counted
        // in a second place shows up as well.
        for (int i = 0; i < kCommandStatCount; ++i) {
            const int uses = w->commandStats[i].UseCount - before[i].UseCount;
            const int bytes = w->commandStats[i].ByteCount - before[i].ByteCount;
            EXPECT_EQ(uses, i == c.entry ? 1 : 0) << c.line << " entry " << i;
            // One byte more than the line is counted: "MOTD" has 4 characters and adds 5.
            EXPECT_EQ(bytes, i == c.entry ? static_cast<int>(std::string(c.line).size()) + 1 : 0)
                << c.line << " entry " << i;
        }
        EXPECT_FALSE(w->conns[slot].SlotFree()) << c.line;
    }
}

TEST(Dispatch, UnbuiltHandlersAnswerAsUnknownWords) {
    test::World w;
    // No handler is assigned, so each word tried below must fall through to the 421 reply, even
    // though the full table would accept it.
    const CommandTable table;
    const Slot slot = w.Register("me");
    for (const char* word : {"ISON", "KICK", "TOPIC", "OPER", "STATUS", "JOIN", "INVITE"}) {
        w.sockets.Clear();
        ProcessClientLine(*w, table, std::string(word) + " a b c", slot);
        EXPECT_EQ(w.sockets.SentTo(slot),
                  ":irc.test 421 me :" + std::string(word) + " Unknown command\r\n");
    }
    w.sockets.Clear();
    // Channel modes take their own branch by target, so that branch has to cope with an absent
    // handler too.
    ProcessClientLine(*w, table, "mode #chan +n", slot);
    EXPECT_EQ(w.sockets.SentTo(slot), ":irc.test 421 me :MODE Unknown command\r\n");
}

TEST(Dispatch, MessageFloodWarnsAt120AndKillsTheLineAfterNext) {
    test::World w;
    RecordingTable rec;
    const Slot watcher = w.Register("watch");
    // Mode k is what brings the watcher the notice about the kill checked at the end.
    w->conns[watcher].UserModes = "k";
    const Slot slot = w.Register("bob");
    const std::string warning =
        ":irc.test NOTICE bob :*** WARNING: DO NOT SEND ONE MORE PRIVMSG OR NOTICE FOR ONE "
        "MINUTE OR ELSE YOU WILL BE DISCONNECTED FOR FLOODING!!!\r\n";
    // 60 rounds of two lines make 120 messages, which is where the warning falls due. The next
    // message is still delivered, and the one after it ends the connection.
    for (int i = 0; i < 60; ++i) {
        ProcessClientLine(*w, rec.table, "PRIVMSG #a :hi", slot);
        ProcessClientLine(*w, rec.table, "NOTICE #a :hi", slot);
    }
    // Compares everything bob was sent, so the warning came once and the messages before it drew
    // no reply.
    EXPECT_EQ(w.sockets.SentTo(slot), warning) << "PRIVMSG and NOTICE share one count";
    EXPECT_EQ(w->conns[slot].MsgCount, 120);
    EXPECT_EQ(w->conns[slot].CmdCount, 0) << "messages give back their command count";
    ProcessClientLine(*w, rec.table, "PRIVMSG #a :121st", slot);
    EXPECT_EQ(rec.calls.size(), 121u);
    // Slot 2, because the watcher took slot 1.
    EXPECT_EQ(rec.calls.back(), "HandlePrivmsg(2,[PRIVMSG #a :121st ])");
    // Taken after the 121st message, so the check below shows that the line which ends the
    // connection is neither counted nor handed to a handler.
    const auto counted = w->commandStats[kStatPrivmsg].UseCount;
    ProcessClientLine(*w, rec.table, "PRIVMSG #a :122nd", slot);
    EXPECT_TRUE(w->conns[slot].SlotFree());
    EXPECT_EQ(rec.calls.size(), 121u);
    EXPECT_EQ(w->commandStats[kStatPrivmsg].UseCount, counted);
    // Searched for rather than compared, since the recorded writes still hold the earlier warning.
    EXPECT_NE(w.sockets.SentTo(slot).find(":irc.test KILL bob :Message Flooding\r\n"),
              std::string::npos);
    EXPECT_EQ(w.sockets.SentTo(watcher),
              ":irc.test NOTICE watch :*** NOTICE -- bob (user@host.example.com) killed by "
              "irc.test(Message Flooding)\r\n");
}

TEST(Dispatch, OperatorsAndASwitchedOffLimit) {
    test::World w;
    RecordingTable rec;
    const Slot oper = w.Register("oper");
    w->conns[oper].OperLevel = 1;
    // 300 messages are far beyond the 120 that would warn a normal user, yet an operator's count
    // does not move.
    for (int i = 0; i < 300; ++i) ProcessClientLine(*w, rec.table, "PRIVMSG #a :x", oper);
    EXPECT_EQ(w->conns[oper].MsgCount, 0);
    EXPECT_FALSE(w->conns[oper].SlotFree());
    // A count gathered before the login still holds until the minute reset.
    w->conns[oper].MsgCount = 121;
    ProcessClientLine(*w, rec.table, "NOTICE #a :x", oper);
    EXPECT_TRUE(w->conns[oper].SlotFree());

    // With MsgLimit 0, messages count against the command limit like any other line.
    w->settings.MsgLimit = 0;
    const Slot user = w.Register("user");
    ProcessClientLine(*w, rec.table, "PRIVMSG #a :x", user);
    EXPECT_EQ(w->conns[user].MsgCount, 0);
    // With the limit on, messages left this count at 0; here the single message stays in it.
    EXPECT_EQ(w->conns[user].CmdCount, 1);
}

}  // namespace
}  // namespace ircd
