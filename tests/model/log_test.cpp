/*
 * Checks the two places a log line goes: the file, through WriteLogFile, and the window's text,
 * through WriteLogDisplay. Each test builds its own test::World, whose in-memory files and fixed
 * clock let whole contents be compared byte for byte. The display tests also register listeners,
 * which must hear of every entry and of how many lines each trim dropped, so that a view can
 * follow the text without reading it again.
 */
#include "model/log.h"

#include <gtest/gtest.h>

#include "support/world.h"

namespace ircd {
namespace {

const char* kLog = "/plugin/IRCdLog.txt";

// A missing file gets a "LOG STARTED" line first. In an existing one, an ending other than CR LF
// has its last two characters replaced by CR LF: "mine" becomes "mi" and a line end, and "z" or
// nothing becomes just the line end.
TEST(WriteLogFile, LineForms) {
    struct Case {
        const char* name;
        bool exists;
        std::string before;
        std::vector<std::string> texts;
        std::string after;
    };
    const std::string head = "[v1.0.0: 12/27/2026 - 15:04:05] ";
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
    // An entry without the alert flag leaves the mark as it is, so an earlier error is not hidden
    // by later lines.
    WriteLogDisplay(*w, "later, no alert");
    EXPECT_EQ(w->window.tabColours[1], kTabAlertColour);
    WriteLogDisplay(*w, "ends with\r\n");
    EXPECT_TRUE(w->window.txt_Log.ends_with("ends with\r\n\r\n"));
    EXPECT_EQ(seen.size(), 4u);
    // Listeners get the entry without the CR LF that the display text adds.
    EXPECT_EQ(seen[1], "[12/27/2026 15:04] ERROR: bad");
}

TEST(WriteLogDisplay, KeepsTheNewestWholeLinesWithinItsBound) {
    test::World w;
    std::size_t told = 0, trims = 0;
    w->window.logTrimListeners.Add([&](std::size_t lines) {
        told += lines;
        ++trims;
    });
    // Lines of 1000 bytes: 1048 fit the bound, the 1049th cuts the display down to 786 lines.
    std::string all;
    const auto write = [&](int i) {
        std::string text = "entry " + std::to_string(i) + " ";
        // The stamp "[12/27/2026 15:04] " takes 19 bytes and the CR LF 2, which leaves 979 for the
        // text.
        text.resize(1000 - 21, '.');
        WriteLogDisplay(*w, text);
        all += "[12/27/2026 15:04] " + text + "\r\n";
    };
    for (int i = 0; i < 1048; ++i) write(i);
    EXPECT_EQ(w->window.txt_Log, all);
    EXPECT_EQ(trims, 0u);
    write(1048);
    // 1049 lines less 263 leaves 786. Cutting well below the bound means the next 262 writes fit,
    // rather than each write causing a trim.
    EXPECT_EQ(told, 263u);
    EXPECT_EQ(w->window.txt_Log, all.substr(263 * 1000));
    for (int i = 1049; i < 4000; ++i) {
        write(i);
        ASSERT_LE(w->window.txt_Log.size(), kLogDisplayLimit) << i;
    }
    EXPECT_GT(trims, 3u);
    // The counts told add up over all trims, so they give the exact offset of the display within
    // everything written.
    EXPECT_EQ(w->window.txt_Log, all.substr(told * 1000));
}

TEST(WriteLogDisplay, DropsLinesAsTheViewSplitsThemAndNoneLongerThanTheBound) {
    test::World w;
    std::size_t entries = 0;
    std::vector<std::size_t> told;
    w->window.logListeners.Add([&](const std::string&) { ++entries; });
    w->window.logTrimListeners.Add([&](std::size_t lines) { told.push_back(lines); });
    const std::string head = "[12/27/2026 15:04] ";
    // Six lines in the view, ended by a lone CR, CR LF, a lone CR, a lone LF, CR LF and the
    // entry's own CR LF; with the b's, seven lines go.
    WriteLogDisplay(*w, "x\r\r\ny\rz\nw\r\n");
    WriteLogDisplay(*w, std::string(700'000, 'b'));
    const std::string c(400'000, 'c');
    // The b's and c's together pass the bound, so all the older lines go in one trim, told as 6 +
    // 1 = 7.
    WriteLogDisplay(*w, c);
    EXPECT_EQ(told, std::vector<std::size_t>{7});
    EXPECT_EQ(w->window.txt_Log, head + c + "\r\n");
    // The newest line stays alone past the lower mark while it fits the bound...
    const std::string d(1'000'000, 'd');
    WriteLogDisplay(*w, d);
    EXPECT_EQ(told.back(), 1u);
    EXPECT_EQ(w->window.txt_Log, head + d + "\r\n");
    // ...and a line longer than the bound is not kept at all.
    WriteLogDisplay(*w, std::string(kLogDisplayLimit, 'e'));
    // Both the d line and the new e line go. The entry listener still heard the e's, hence five
    // entries below.
    EXPECT_EQ(told.back(), 2u);
    EXPECT_EQ(w->window.txt_Log, "");
    EXPECT_EQ(entries, 5u);
}

}  // namespace
}  // namespace ircd
