/*
 * Starts a server in the test process, lets clients talk to it over TCP, and checks what a
 * restart, a shutdown or a reload does to both sides. Tests change the in-memory files and then
 * ask for a reload, directly or through REHASH. Until waits for the replies and Ticks drives the
 * countdown, so state is read only after the step that should have changed it.
 */
#include <gtest/gtest.h>

#include "model/text.h"
#include "support/server_in_process.h"

namespace ircd {
namespace {

// What the operator commands ask of the running server: the restart and shutdown countdown and
// the reload, with clients over TCP.
class ServerControlTest : public test::ServerInProcess {
  protected:
    // Adds lines to ircd.conf and reloads it.
    void Configure(const std::string& lines) {
        // Appends, so the lines that the fixture already put into the file stay in force.
        files.files["/plugin/ircd.conf"] += lines;
        server->LoadConfig();
    }
    Slot SlotOf(const std::string& nick) { return server->state().conns.FindNick(nick); }
};

TEST_F(ServerControlTest, AShutdownDuringARestartCountdownStopsForGood) {
    std::string reason = "soon";
    // The first argument picks the kind of countdown: -1 leaves a restart pending, while 0 below
    // starts a shutdown and takes the pending restart back.
    server->cSysRD(-1, reason, 0);
    ASSERT_TRUE(server->restartPending());
    reason = "now";
    server->cSysRD(0, reason, 0);
    EXPECT_FALSE(server->restartPending());
    Ticks(3);
    EXPECT_FALSE(server->running());
    // The server being down is not enough: the log must also show that no restart took place in
    // between.
    EXPECT_EQ(server->state().window.txt_Log.find("Tarnhold restarting..."), std::string::npos);
}

TEST_F(ServerControlTest, RestartByAnOperatorThroughTheCountdown) {
    Configure("X:die:again\r\n");
    auto alice = Register("alice");
    // Written straight into the slot, so the test needs no O: line and no OPER exchange.
    server->state().conns[SlotOf("alice")].OperLevel = 1;
    // Here again is the restart password from the X: line, and the rest is the reason, which keeps
    // its colon in the notice below.
    alice->Send("RESTART again :back soon\r\n");
    ASSERT_TRUE(Until([&] { return alice->HasLine("WEEEE"); }));
    const auto& lines = alice->lines();
    ASSERT_GE(lines.size(), 3u);
    // The awaited WEEEE line comes last, so the two notices before it are found by counting from
    // the end.
    EXPECT_EQ(lines[lines.size() - 3],
              ":irc.test NOTICE alice :IRC Operator alice has used the /RESTART command to reboot "
              "the server.");
    EXPECT_EQ(lines[lines.size() - 2], ":irc.test NOTICE alice :Reason why from alice: :back soon");
    // After two ticks alice is still connected. The third one restarts the server, which drops her
    // but leaves it running.
    Ticks(2);
    EXPECT_EQ(server->state().conns.UsedCount(), 1u);
    Ticks(1);
    EXPECT_TRUE(server->running());
    EXPECT_EQ(server->state().conns.UsedCount(), 0u);
    EXPECT_TRUE(Contains(server->state().window.txt_Log, "Tarnhold restarting..."));
}

TEST_F(ServerControlTest, RehashWhoseNewKlineCoversTheRequesterGoesOnWithoutHim) {
    files.files["/plugin/ircd.motd"] = "old\r\n";
    server->LoadMotd();
    auto alice = Register("alice");
    auto sam = Register("sam");
    auto& st = server->state();
    st.conns[SlotOf("alice")].OperLevel = 1;
    // Matches the operator level set by hand, so that removing alice can bring the count back to
    // 0.
    st.status().lbl_CO = 1;
    st.conns[SlotOf("sam")].UserModes += "s";
    // Deliberately wrong, as the test creates no channel: only a fresh count during the rehash can
    // turn it into 0.
    st.status().lbl_CC = 5;
    files.files["/plugin/ircd.conf"] += "K:127.0.0.1:no alices:alice\r\n";
    files.files["/plugin/ircd.motd"] = "new\r\n";

    alice->Send("REHASH\r\n");
    // Waits for both outcomes, since the notice to sam comes after the sweep that closes alice's
    // connection.
    ASSERT_TRUE(Until([&] {
        alice->Pump();
        return alice->closed() && sam->HasLine("is rehashing Server config file");
    }));
    const auto& lines = alice->lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], ":irc.test 382 alice Wrenhollow.Conf :Rehashing...");
    EXPECT_EQ(lines[lines.size() - 2], ":irc.test KILL alice :KLINED(Reason: no alices)");
    EXPECT_EQ(lines.back(),
              "ERROR :Closing Link: alice[127.0.0.1] ([irc.test] Local kill by irc.test "
              "KLINED(Reason: no alices))");
    // The steps after the sweep still ran: the MOTD, the notice with the empty nick of the
    // freed slot, the channel count.
    EXPECT_TRUE(
        sam->HasLine(":irc.test NOTICE sam :*** Notice --  is rehashing Server config file"));
    EXPECT_EQ(st.window.txt_CMOTD, "new");
    EXPECT_EQ(st.status().lbl_CC, 0);
    EXPECT_EQ(st.status().lbl_CO, 0);
    EXPECT_EQ(st.conns.UsedCount(), 1u);
}

TEST_F(ServerControlTest, NoPasswordReachesTheLogOrAClient) {
    const std::string passwords[] = {"DiePass1", "RestartPass2", "OperPass3", "WrongPass4"};
    Configure("X:DiePass1:RestartPass2\r\nO:*@*:OperPass3:admin:os:\r\n");
    auto alice = Register("alice");
    alice->Send("OPER admin WrongPass4\r\n");
    ASSERT_TRUE(Until([&] { return alice->HasLine(" 464 alice "); }));
    alice->Send("OPER admin OperPass3\r\n");
    ASSERT_TRUE(Until([&] { return alice->HasLine(" 381 alice "); }));
    // The wrong passwords must leave the server running, so that REHASH is still answered. That
    // reload also writes the password report to the log again.
    alice->Send("DIE WrongPass4\r\nRESTART WrongPass4\r\nREHASH\r\n");
    ASSERT_TRUE(Until([&] { return alice->HasLine("Rehashed!"); }));
    // Comes last because the right password begins the shutdown.
    alice->Send("DIE DiePass1 bye\r\n");
    ASSERT_TRUE(Until([&] { return alice->HasLine("Reason why from alice: bye"); }));

    const auto& st = server->state();
    // The report says whether the passwords are set, so the check below is not vacuous.
    EXPECT_TRUE(Contains(st.window.txt_Log, "Die password set"));
    for (const auto& password : passwords) {
        EXPECT_FALSE(Contains(st.window.txt_Log, password)) << "in the log display";
        EXPECT_FALSE(Contains(alice->raw(), password)) << "in what the client received";
        for (const auto& [path, content] : files.files) {
            // The configuration has to contain the passwords, so it is the one file left out of
            // the search.
            if (path != "/plugin/ircd.conf") {
                EXPECT_FALSE(Contains(content, password)) << path;
            }
        }
    }
}

}  // namespace
}  // namespace ircd
