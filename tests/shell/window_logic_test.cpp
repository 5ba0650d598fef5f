/*
 * Checks the control window's behaviour without a real view: tabs, log display, tray icon and the
 * scrolling credits. The fixture sets a ControlWindow on a test world and an event loop; tests
 * call its methods and read the outcome from the shared WindowModel, where requests to the view
 * appear as counters, flags or listener calls. Scroll steps are made by hand or by the loop's
 * timer. The last two tests build a whole Server, because loading, showing and exiting go through
 * it.
 */
#include "shell/window_logic.h"

#include <gtest/gtest.h>

#include "model/log.h"
#include "model/message_box.h"
#include "shell/server.h"
#include "support/memory_files.h"
#include "support/tcp_client.h"
#include "support/world.h"

namespace ircd {
namespace {

class ControlWindowTest : public ::testing::Test {
  protected:
    ControlWindowTest() : window(*world, loop) {
        world->window.loaded = true;
        world->window.visible = true;
        world->window.scrollHeight = 10;
        // Three pixels a line keeps the scroller's cycle short.
        world->window.measureCredits = [](const std::string& text) { return text.empty() ? 0 : 3; };
    }
    WindowModel& w() { return world->window; }

    test::World world;
    EventLoop loop;
    // Members are built in the order they are declared, so this has to stay below the world and
    // the loop it is built from.
    ControlWindow window;
};

// Tabs 2 and 3 share the third panel and differ in whether it shows the about text or the
// scroller. The list ends on tab 0 again, to check that leaving tab 3 hides its parts and stops
// the scrolling.
TEST_F(ControlWindowTest, SelectTabColoursAndPanels) {
    struct Case {
        int index;
        bool p1, p2, p3, about, scroll;
    };
    const Case cases[] = {
        {0, true, false, false, false, false}, {1, false, true, false, false, false},
        {2, false, false, true, true, false},  {3, false, false, true, false, true},
        {0, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        window.SelectTab(c.index);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(w().tabColours[i], i == c.index ? kTabSelectedColour : kTabNormalColour)
                << "tab " << c.index << " colour of " << i;
        }
        EXPECT_EQ(w().P_1Visible, c.p1) << c.index;
        EXPECT_EQ(w().P_2Visible, c.p2) << c.index;
        EXPECT_EQ(w().P_3Visible, c.p3) << c.index;
        EXPECT_EQ(w().aboutVisible, c.about) << c.index;
        EXPECT_EQ(w().scrollVisible, c.scroll) << c.index;
        EXPECT_EQ(window.scrolling(), c.index == 3) << c.index;
    }
}

// The second message carries no alert and must not clear the mark. Choosing another tab, here 2,
// is enough to clear it; the log tab itself need not be opened.
TEST_F(ControlWindowTest, AlertMarkLastsUntilTheNextTabClick) {
    WriteLogDisplay(*world, "ERROR: something", true);
    WriteLogDisplay(*world, "no alert");
    EXPECT_EQ(w().tabColours[1], kTabAlertColour);
    window.SelectTab(2);
    EXPECT_EQ(w().tabColours[1], kTabNormalColour);
    EXPECT_EQ(w().tabColours[2], kTabSelectedColour);
}

// logCaretToEnd counts requests, so the test compares it with its earlier value. Opening the log
// tab adds one and leaving it adds none.
TEST_F(ControlWindowTest, LogTabAsksForTheNewestLines) {
    const auto before = w().logCaretToEnd;
    window.SelectTab(1);
    EXPECT_EQ(w().logCaretToEnd, before + 1);
    window.SelectTab(0);
    EXPECT_EQ(w().logCaretToEnd, before + 1);
}

// The display is emptied before the notice is written, so the notice is the only text left. In the
// other order it would be wiped as well.
TEST_F(ControlWindowTest, ClearLogDisplayEmptiesThenSaysSo) {
    WriteLogDisplay(*world, "one");
    int clears = 0;
    w().clearListeners.Add([&] { ++clears; });
    window.ClearLogDisplay();
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(w().txt_Log, "[12/27/2026 15:04] Display Log was cleared...\r\n");
}

TEST_F(ControlWindowTest, HideToTrayHidesOrMinimisesWhereThereIsNoTray) {
    window.HideToTray();
    EXPECT_FALSE(w().visible);
    EXPECT_FALSE(w().minimised);

    // The first call hid the window, so it is shown again by hand before the case without a tray.
    // There it must stay visible and be minimised, or the user would have no way to bring it back.
    w().visible = true;
    w().trayAvailable = false;
    window.HideToTray();
    EXPECT_TRUE(w().visible);
    EXPECT_TRUE(w().minimised);
}

// Message 515 switches between hidden and shown and asks for focus only when showing. Message 517
// opens the menu and leaves the visibility alone.
TEST_F(ControlWindowTest, TrayIconMouseMessages) {
    const auto focus = w().focusRequests;
    window.TrayIconMouse(515);
    EXPECT_FALSE(w().visible);
    EXPECT_EQ(w().focusRequests, focus);
    window.TrayIconMouse(515);
    EXPECT_TRUE(w().visible);
    EXPECT_EQ(w().focusRequests, focus + 1);

    window.TrayIconMouse(517);
    EXPECT_EQ(w().menuPopups, 1u);
    EXPECT_TRUE(w().visible);

    // Includes the direct neighbours of both handled values and a negative one; none of them may
    // change anything.
    for (long other : {0L, 512L, 513L, 514L, 516L, 518L, -515L}) window.TrayIconMouse(other);
    EXPECT_TRUE(w().visible);
    EXPECT_EQ(w().menuPopups, 1u);
    EXPECT_EQ(w().focusRequests, focus + 1);
}

TEST_F(ControlWindowTest, ScrollerMovesOnePixelAStepAndStartsOverWhenTheTextHasLeft) {
    // Box height 10, text height 3: drawn at 10 down to -3, then at 10 again.
    window.SelectTab(3);
    EXPECT_EQ(w().CreditsText, w().txt_Credits);
    EXPECT_EQ(w().creditsHeight, 3);
    std::vector<int> tops{w().creditsTop};
    // From 10, thirteen steps lead to -3, where the text of height 3 has just left the box. The
    // fourteenth step starts over at 10, which with the starting value makes 15 positions.
    for (int i = 0; i < 14; ++i) {
        window.ScrollStep();
        tops.push_back(w().creditsTop);
    }
    const std::vector<int> expected{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3, 10};
    EXPECT_EQ(tops, expected);
}

TEST_F(ControlWindowTest, ScrollerIsATimerStepOnTheLoop) {
    window.SelectTab(3);
    const int first = w().creditsTop;
    // Waits for a move of at least two pixels made by the loop alone, which shows that the timer
    // repeats and does not fire just once.
    EXPECT_TRUE(
        test::WaitUntil([&] { loop.RunOnce(100); }, [&] { return w().creditsTop < first - 1; }));
    // A tab click ends it at once; no later step moves the text.
    window.SelectTab(0);
    EXPECT_TRUE(w().StopScroll);
    EXPECT_FALSE(window.scrolling());
    const int stopped = w().creditsTop;
    // Gives a timer that was left running time to fire. The direct ScrollStep after it must have
    // no effect either, since scrolling has been stopped.
    loop.RunOnce(2 * ControlWindow::kScrollStepMs);
    window.ScrollStep();
    EXPECT_EQ(w().creditsTop, stopped);
}

TEST_F(ControlWindowTest, EmptyCreditsShowTheErrorBoxAndNothingScrolls) {
    w().txt_Credits.clear();
    std::vector<std::string> boxes;
    w().messageBoxListeners.Add([&](const std::string& title, const std::string& text, int icon) {
        boxes.push_back(title + "|" + text + "|" + std::to_string(icon));
    });
    window.SelectTab(3);
    // Comparing the whole list also checks that the box appears exactly once. The scroll panel
    // stays visible although nothing moves in it.
    EXPECT_EQ(boxes,
              (std::vector<std::string>{"IRC|Error scrolling text|" +
                                        std::to_string(static_cast<int>(BoxIcon::Warning))}));
    EXPECT_TRUE(w().StopScroll);
    EXPECT_FALSE(window.scrolling());
    EXPECT_TRUE(w().scrollVisible);
}

// With no measuring function the height comes from the number of lines. The two line ends give two
// lines; the last one does not start a third.
TEST_F(ControlWindowTest, WithoutAViewEachLineOfCreditsCounts) {
    w().measureCredits = nullptr;
    w().txt_Credits = "one\r\ntwo\r\n";
    window.SelectTab(3);
    EXPECT_EQ(w().creditsHeight, 2 * kCreditsLineHeight);
}

TEST(ControlWindowLoad, LoadAndUnloadFillAndRemoveTheTrayIcon) {
    EventLoop loop;
    FixedClock clock;
    clock.now = LocalTime{2026, 12, 27, 15, 4, 5, 0};
    test::MemoryFileSystem files;
    Server server(loop, clock, files, "/plugin");
    server.SetManualTimer(true);
    server.LoadControlWindow();
    const auto& w = server.state().window;

    const std::string version = VersionText();
    const std::string tip = "Tarnhold " + version + " [Beta] - Open Source";
    EXPECT_EQ(w.TrayIcon.szTip.size(), 64u);
    // The tip is a field of exactly 64 characters: the text, a zero character, then spaces for the
    // rest. TrayTipText gives back only the part before the zero.
    EXPECT_EQ(w.TrayIcon.szTip, tip + '\0' + std::string(64 - tip.size() - 1, ' '));
    EXPECT_EQ(TrayTipText(w.TrayIcon), tip);
    EXPECT_TRUE(w.TrayIcon.added);
    EXPECT_EQ(w.plainButtons, (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(w.lbl_About.rfind("Tarnhold " + version + " [Beta]\r\n", 0), 0u);

    // Visibility is set by hand and the scroller started, so that the exit has something to undo:
    // it must hide the window, stop the scrolling and remove the icon. The reference w follows
    // these changes because it points into the server's own state.
    server.state().window.visible = true;
    server.controlWindow().SelectTab(3);
    EXPECT_TRUE(server.controlWindow().scrolling());
    server.MenuExit();
    EXPECT_FALSE(w.TrayIcon.added);
    EXPECT_FALSE(server.controlWindow().scrolling());
    EXPECT_FALSE(w.visible);
}

// Works on a server whose window was never loaded. Showing has to clear minimised as well as set
// visible, or the window would count as shown while still minimised.
TEST(ControlWindowLoad, ShowBringsBackAMinimisedWindow) {
    EventLoop loop;
    FixedClock clock;
    test::MemoryFileSystem files;
    Server server(loop, clock, files, "/plugin");
    auto& w = server.state().window;
    w.minimised = true;
    server.MenuShow();
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.minimised);
}

}  // namespace
}  // namespace ircd
