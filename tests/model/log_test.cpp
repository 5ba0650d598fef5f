/*
 * Checks the two log outputs: the text file, which is created with a heading on first use and then
 * appended to, and the log text in the window, which also tells listeners and colours a tab on an
 * alert. The expected stamps come from the test world's clock, which stands still at 12/27/2026
 * 15:04:05.
 */
#include "model/log.h"

#include <gtest/gtest.h>

#include "support/world.h"

namespace ircd {
namespace {

const char* kLog = "/plugin/IRCdLog.txt";

TEST(WriteLogFile, LineForms) {
    struct Case {
        const char* name;
        bool exists;
        std::string before;
        std::vector<std::string> texts;
        std::string after;
    };
    const std::string head = "[v1.0.0: 12/27/2026 - 15:04:05] ";
    // In the rows with an existing file, its last two characters give way to a line end before the
    // new entry. "mine" thus becomes "mi" plus CR LF, a lone "z" or an empty file becomes just CR
    // LF, and "old" with its line end looks untouched.
    const Case cases[] = {
        {"first write creates the file",
         false,
         "",
         {"one"},
         "LOG STARTED 12/27/2026\r\n" + head + "one\r\n"},
        {"two writes",
         false,
         "",
         {"one", "two"},
         "LOG STARTED 12/27/2026\r\n" + head + "one\r\n" + head + "two\r\n"},
        {"text with its own line end",
         false,
         "",
         {"a\r\nb"},
         "LOG STARTED 12/27/2026\r\n" + head + "a\r\nb\r\n"},
        {"existing empty file", true, "", {"x"}, "\r\n" + head + "x\r\n"},
        {"single character", true, "z", {"x"}, "\r\n" + head + "x\r\n"},
        {"edited by hand, no final line end",
         true,
         "LOG STARTED\r\nmine",
         {"x"},
         "LOG STARTED\r\nmi\r\n" + head + "x\r\n"},
        {"well-formed file is appended to", true, "old\r\n", {"x"}, "old\r\n" + head + "x\r\n"},
    };
    for (const auto& c : cases) {
        // A new world for each row keeps one row's file from leaking into the next.
        test::World w;
        if (c.exists) w.files.files[kLog] = c.before;
        for (const auto& t : c.texts) EXPECT_TRUE(WriteLogFile(*w, t)) << c.name;
        EXPECT_EQ(w.files.files[kLog], c.after) << c.name;
    }
}

TEST(WriteLogFile, UnwritableFileReportsFailureAndKeepsItsContent) {
    test::World w;
    w.files.files[kLog] = "old\r\n";
    w.files.unwritable.insert(kLog);
    EXPECT_FALSE(WriteLogFile(*w, "lost"));
    EXPECT_EQ(w.files.files[kLog], "old\r\n");
}

TEST(WriteLogDisplay, EntriesAndAlertMark) {
    test::World w;
    std::vector<std::string> seen;
    w->window.logListeners.Add([&](const std::string& e) { seen.push_back(e); });
    WriteLogDisplay(*w, "Tarnhold up and running...");
    EXPECT_EQ(w->window.txt_Log, "[12/27/2026 15:04] Tarnhold up and running...\r\n");
    EXPECT_EQ(w->window.tabColours[1], kTabNormalColour);
    WriteLogDisplay(*w, "ERROR: bad", true);
    EXPECT_EQ(w->window.tabColours[1], kTabAlertColour);
    // An entry without the alert flag leaves the alert colour in place rather than resetting it.
    WriteLogDisplay(*w, "later, no alert");
    EXPECT_EQ(w->window.tabColours[1], kTabAlertColour);
    WriteLogDisplay(*w, "ends with\r\n");
    // The line end is added even when the text brings its own, hence two in a row.
    EXPECT_TRUE(w->window.txt_Log.ends_with("ends with\r\n\r\n"));
    EXPECT_EQ(seen.size(), 4u);
    // Listeners get the stamped entry without the line end that the window text carries.
    EXPECT_EQ(seen[1], "[12/27/2026 15:04] ERROR: bad");
}

}  // namespace
}  // namespace ircd
