/*
 * Tests the control window's Qt view against a real server, from widget to model and back. A click
 * or menu action takes effect in a pass of the server's loop, and the view's Sync after a pass
 * carries the model to the widgets; both happen only while Qt's loop turns. The tests therefore
 * act, wait with Until for one visible result, and then check the rest directly. The last test
 * leaves the fixture and runs the host program as a child process, watched through its output, its
 * memory map and a TCP client.
 */
#include "shell/window/control_window_view.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "model/log.h"
#include "model/message_box.h"
#include "shell/window/attached_loop.h"
#include "support/child_process.h"
#include "support/server_in_process.h"
#include "support/tcp_client.h"

namespace ircd {
namespace {

// Qt allows one QApplication at a time, so the tests share this one, made on first use and never
// deleted. It keeps references to argc and argv, which is why they are static. Quitting on the
// last closed window is off because tests hide and close the view while they still need the
// application.
QApplication& App() {
    static int argc = 1;
    static char name[] = "ircd_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return a;
    }();
    return *app;
}

// Reads the palette, not the painted pixels; ScreenshotIsRendered checks a pixel as well.
QColor Background(QWidget* widget) {
    return widget->palette().color(QPalette::Window);
}

const QColor kSelected(0x80, 0x80, 0xFF);
const QColor kNormal(0xE0, 0xE0, 0xE0);
const QColor kAlert(0xFF, 0x00, 0x00);

// Searches depth first and returns null when no action has the name. Submenus are entered through
// the action that opens them, so nested entries are found too.
QAction* FindAction(QMenu& menu, const QString& name) {
    for (QAction* action : menu.actions()) {
        if (action->objectName() == name) return action;
        if (action->menu())
            if (QAction* found = FindAction(*action->menu(), name)) return found;
    }
    return nullptr;
}

// The window on the offscreen platform over a real server loop, attached as in window mode:
// clicks reach the server only through the loop.
class WindowViewTest : public test::ServerInProcess {
  protected:
    void SetUp() override {
        App();
        // No ircd.conf: the server stays stopped and the load writes an alert.
        server->LoadControlWindow();
        // The model is filled in before the view is built from the server, so the view starts out
        // visible and knows whether there is a tray.
        model().visible = true;
        model().trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
        view = std::make_unique<ControlWindowView>(*server);
        attached = std::make_unique<AttachedLoop>(loop, [this] { view->Sync(); });
        // One pass by hand, since the tests' first checks read the widgets before Qt's loop has
        // run.
        attached->Pass();
    }
    // Takes down users before what they use: the attachment's callback calls the view, and the
    // view was built on the server.
    void TearDown() override {
        attached.reset();
        view.reset();
        server.reset();
    }

    WindowModel& model() { return server->state().window; }
    template <typename T = QWidget>
    T* Child(const char* name) {
        // The lookup needs both the object name and the type T to match. A miss is recorded as a
        // failure but still returns null, so the caller goes on with it.
        T* child = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QWidget* Tab(int i) { return Child(("lbl_ToolBar" + std::to_string(i)).c_str()); }
    // Qt's loop drives here, the server's loop inside it.
    static bool Until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }
    // Only delivers the mouse events. The effect comes with a later loop pass, so callers follow
    // it with Until.
    void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    std::unique_ptr<ControlWindowView> view;
    std::unique_ptr<AttachedLoop> attached;
};

// Tabs count from 0 and panels from 1, so tab 0 belongs to P_1 and tab 2 to P_3. The alert colour
// goes away when any other tab is clicked too: here tab 1 turns normal without having been opened.
TEST_F(WindowViewTest, TabClicksChangeColoursAndPanelsAndClearTheAlert) {
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), "IRC");
    EXPECT_EQ(view->size(), QSize(ControlWindowView::kWidth, ControlWindowView::kHeight));
    EXPECT_EQ(Background(Tab(0)), kSelected);
    EXPECT_EQ(Background(Tab(1)), kAlert);  // the missing ircd.conf
    EXPECT_TRUE(Child("P_1")->isVisible());
    EXPECT_FALSE(Child("P_2")->isVisible());
    EXPECT_EQ(Tab(3)->toolTip(), "Tarnhold Development Credits");

    Click(Tab(2));
    ASSERT_TRUE(Until([&] { return Child("P_3")->isVisible(); }));
    EXPECT_FALSE(Child("P_1")->isVisible());
    EXPECT_TRUE(Child("lbl_About")->isVisible());
    // The About text and the credits scroller are never wanted together; tab 3 is the one that
    // shows picScroll.
    EXPECT_FALSE(Child("picScroll")->isVisible());
    EXPECT_TRUE(Child<QLabel>("lbl_About")->text().startsWith("Tarnhold v"));
    EXPECT_EQ(Background(Tab(2)), kSelected);
    EXPECT_EQ(Background(Tab(0)), kNormal);
    EXPECT_EQ(Background(Tab(1)), kNormal);

    // A new alert paints the tab again; the next click clears it.
    loop.Post([this] { WriteLogDisplay(server->state(), "ERROR: again", true); });
    ASSERT_TRUE(Until([&] { return Background(Tab(1)) == kAlert; }));
    Click(Tab(0));
    ASSERT_TRUE(Until([&] { return Child("P_1")->isVisible(); }));
    EXPECT_EQ(Background(Tab(1)), kNormal);
    EXPECT_FALSE(Child("P_3")->isVisible());
}

// Starts with the button and stops with the tray menu, to show that both act on the same server
// and that each follows a change made through the other.
TEST_F(WindowViewTest, StartStopChangesTheCaptionAndTheMenuStates) {
    auto* button = Child<QPushButton>("C_SSC");
    QAction* start = FindAction(view->trayMenu(), "Menu_Start");
    QAction* stop = FindAction(view->trayMenu(), "Menu_Stop");
    QAction* restart = FindAction(view->trayMenu(), "Menu_Restart");
    ASSERT_TRUE(start && stop && restart);
    EXPECT_EQ(button->text(), "Start");
    // An autoDefault button in a dialog is pressed by the Enter key, which would start or stop the
    // server by accident.
    EXPECT_FALSE(button->autoDefault());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(restart->isEnabled());
    for (const char* name : {"Menu_Show", "Menu_Rehash", "Menu_Exit"})
        EXPECT_TRUE(FindAction(view->trayMenu(), name)->isEnabled()) << name;

    Click(button);
    ASSERT_TRUE(Until([&] { return button->text() == "Stop"; }));
    EXPECT_TRUE(server->running());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(restart->isEnabled());

    stop->trigger();
    ASSERT_TRUE(Until([&] { return button->text() == "Start"; }));
    EXPECT_FALSE(server->running());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
}

TEST_F(WindowViewTest, LogTabShowsTheNewestLine) {
    loop.Post([this] {
        for (int i = 0; i < 200; ++i) WriteLogDisplay(server->state(), "line " + std::to_string(i));
    });
    // The log tab is still closed, so the wait is on the model. All 200 lines are there before the
    // tab is first shown.
    ASSERT_TRUE(Until([&] { return model().txt_Log.find("line 199") != std::string::npos; }));
    Click(Tab(1));
    auto* log = Child<QPlainTextEdit>("txt_Log");
    ASSERT_TRUE(Until([&] { return log->isVisible(); }));
    // Lets Qt finish laying out and scrolling the text that has just become visible before the
    // scroll bar is read.
    QTest::qWait(20);
    EXPECT_TRUE(log->toPlainText().endsWith("] line 199\n"));
    EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
    // Without this the check above could pass with nothing to scroll, as 0 equals 0.
    EXPECT_GT(log->verticalScrollBar()->maximum(), 0);
    // The text ends in a line break, so the last block is empty and the newest line is the one
    // before it.
    const QTextBlock newest = log->document()->lastBlock().previous();
    EXPECT_TRUE(newest.text().endsWith("line 199"));
    EXPECT_TRUE(log->viewport()->rect().intersects(
        log->cursorRect(QTextCursor(newest)).adjusted(0, 0, 1, 1)));

    // The clear button in the corner empties the display and says so.
    Click(Child("C_Log"));
    ASSERT_TRUE(Until([&] { return !log->toPlainText().contains("line 199"); }));
    EXPECT_TRUE(log->toPlainText().endsWith("] Display Log was cleared...\n"));
    EXPECT_FALSE(log->isUndoRedoEnabled());
}

TEST_F(WindowViewTest, LogTabDropsTheLinesTheModelDrops) {
    Click(Tab(1));
    auto* log = Child<QPlainTextEdit>("txt_Log");
    ASSERT_TRUE(Until([&] { return log->isVisible(); }));
    // About 1.6 MB, every seventh entry of four lines.
    loop.Post([this] {
        // For i = 7 the text is "entry 7", "next", "line" and a row of dots, separated by CR LF, a
        // lone CR and a lone LF, so each kind of line break is covered. Each text is filled up to
        // 4000 characters, which takes the total past the display limit.
        for (int i = 0; i < 400; ++i) {
            std::string text =
                "entry " + std::to_string(i) + (i % 7 == 0 ? "\r\nnext\rline\n" : " ");
            text.resize(4000, '.');
            WriteLogDisplay(server->state(), text);
        }
    });
    ASSERT_TRUE(Until([&] { return model().txt_Log.find("] entry 399") != std::string::npos; }));
    const std::string& text = model().txt_Log;
    EXPECT_LE(text.size(), kLogDisplayLimit);
    // The trailing space matters: without it "entry 1" would also match entries such as 10 or 199,
    // which may still be there.
    EXPECT_EQ(text.find("] entry 1 "), std::string::npos);
    QString shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // The pairs go first. Replacing lone CRs before them would turn "a\r\nb" into two line breaks
    // and add an empty line.
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    EXPECT_EQ(log->toPlainText(), shown);
    // Each line break starts a new block, so n breaks make n + 1 blocks. A leftover block from
    // dropped lines would show here.
    EXPECT_EQ(log->document()->blockCount(), shown.count('\n') + 1);
    // No undo history keeps the dropped lines alive.
    EXPECT_FALSE(log->isUndoRedoEnabled());
    EXPECT_TRUE(log->textCursor().atEnd());
    EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
    EXPECT_GT(log->verticalScrollBar()->maximum(), 0);
}

TEST_F(WindowViewTest, CreditsThenStatusStopsTheScroller) {
    Click(Tab(3));
    ASSERT_TRUE(Until([&] { return Child("picScroll")->isVisible(); }));
    EXPECT_GT(model().creditsHeight, 0);
    EXPECT_EQ(model().scrollHeight, Child("picScroll")->height());
    // The credits move upwards, so creditsTop falls; the wait below asks for a drop of at least 3
    // from this value.
    const int first = model().creditsTop;
    // The scroller's own timer moves the text while Qt's loop runs.
    ASSERT_TRUE(Until([&] { return model().creditsTop <= first - 3; }));
    EXPECT_TRUE(server->controlWindow().scrolling());

    Click(Tab(0));
    ASSERT_TRUE(Until([&] { return Child("P_1")->isVisible(); }));
    EXPECT_FALSE(Child("picScroll")->isVisible());
    EXPECT_FALSE(server->controlWindow().scrolling());
    const int stopped = model().creditsTop;
    // Four step intervals give a timer that was still running time to move the text.
    QTest::qWait(4 * ControlWindow::kScrollStepMs);
    EXPECT_EQ(model().creditsTop, stopped);
}

TEST_F(WindowViewTest, TrayDoubleClickAndRightButtonReachTheHandler) {
    ASSERT_TRUE(view->isVisible());
    // The signal is emitted by hand because the offscreen platform has no tray to click. A double
    // click hides a visible window and shows a hidden one.
    emit view->tray().activated(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(Until([&] { return !view->isVisible(); }));
    EXPECT_FALSE(model().visible);
    emit view->tray().activated(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(Until([&] { return view->isVisible(); }));

    EXPECT_FALSE(view->trayMenu().isVisible());
    // A single click comes first and must do nothing. Once the menu requested after it is open,
    // the window is still visible and so was not toggled.
    emit view->tray().activated(QSystemTrayIcon::Trigger);
    emit view->tray().activated(QSystemTrayIcon::Context);
    ASSERT_TRUE(Until([&] { return view->trayMenu().isVisible(); }));
    EXPECT_TRUE(view->isVisible());
    view->trayMenu().hide();
}

TEST_F(WindowViewTest, WithoutATrayTrayItMinimisesAndShowRestores) {
    ASSERT_FALSE(model().trayAvailable);  // the offscreen platform has none
    // A Qt::Tool window usually gets no taskbar entry, and without a tray icon there would be no
    // way back to a minimised window.
    EXPECT_FALSE(view->windowFlags().testFlag(Qt::Tool));
    Click(Child("C_Hide"));
    ASSERT_TRUE(Until([&] { return view->isMinimized(); }));
    EXPECT_TRUE(model().minimised);
    // Minimised and hidden are separate states in the model: the window counts as visible
    // throughout.
    EXPECT_TRUE(model().visible);

    FindAction(view->trayMenu(), "Menu_Show")->trigger();
    ASSERT_TRUE(Until([&] { return !view->isMinimized(); }));
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(model().minimised);
}

TEST_F(WindowViewTest, MessageBoxIsNotModalAndTheCloseButtonUnloads) {
    loop.Post([this] {
        ShowMessageBox(server->state(), "Bind ERROR", "Port 6667 is already in use",
                       BoxIcon::Critical);
    });
    QMessageBox* box = nullptr;
    // The box appears only after a loop pass, so each try searches the top-level widgets afresh.
    // The pointer found is borrowed, not owned.
    ASSERT_TRUE(Until([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) box = b;
        }
        return box != nullptr;
    }));
    EXPECT_EQ(box->windowTitle(), "Bind ERROR");
    EXPECT_EQ(box->text(), "Port 6667 is already in use");
    // A modal box would block input to the main window, and the click on C_SSC below would not
    // arrive.
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The server goes on serving with the box open: a click still reaches it.
    Click(Child("C_SSC"));
    ASSERT_TRUE(Until([&] { return server->running(); }));
    EXPECT_TRUE(box->isVisible());

    view->close();
    // Closing the window is a full unload, not a hide: the tray icon is removed and the server
    // stops as well.
    ASSERT_TRUE(Until([&] { return !model().loaded; }));
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(model().TrayIcon.added);
    EXPECT_FALSE(server->running());
}

TEST_F(WindowViewTest, ScreenshotIsRendered) {
    loop.Post([this] {
        // Everything happens in one posted call, so no other posted work comes between these
        // steps. The uptime text is written after the tick, so this value is the one left at the
        // end.
        server->controlWindow().SelectTab(0);
        server->C_SSC_Click();
        auto& c = server->state().status();
        c.lbl_CU = c.lbl_CGU = 12;
        c.lbl_HU = c.lbl_HGU = 31;
        c.lbl_CO = 2;
        c.lbl_CC = 7;
        server->SecondTick();
        c.lbl_UT = "3 Days, 4:05:06";
    });
    ASSERT_TRUE(Until([&] { return Child<QPushButton>("C_SSC")->text() == "Stop"; }));
    EXPECT_EQ(Child<QLabel>("lbl_CC")->text(), "7");
    EXPECT_FALSE(Child<QLineEdit>("txt_Date")->text().isEmpty());
    EXPECT_TRUE(Child<QCheckBox>("Ch_UT")->isChecked());

    const QImage image = view->grab().toImage();
    ASSERT_EQ(image.size(), QSize(ControlWindowView::kWidth, ControlWindowView::kHeight));
    // The selected tab is light blue and something is drawn on the panel.
    EXPECT_EQ(image.pixelColor(ControlWindowView::kWidth / 8, 9), kSelected);
    // Samples every second pixel in both directions from row 18 down. More than 8 distinct colours
    // rules out a blank panel.
    QSet<QRgb> colours;
    for (int y = 18; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 8);

    // Saves the picture only when the variable is set and not empty; an ordinary run writes no
    // file.
    if (const char* path = std::getenv("IRCD_SCREENSHOT"); path && *path) {
        EXPECT_TRUE(image.save(QString::fromLocal8Bit(path), "PNG"));
    }
}

// The host program in window mode: Qt's loop drives, and the server's loop attached to it
// accepts a client and answers it; SIGTERM exits through the unload.
TEST(WindowMode, HostRunsTheServerInsideQtsLoop) {
    test::TempFolder folder;
    folder.CopyIn(IRCD_PLUGIN_FILE, "libircd_plugin.so");
    // Port 0 lets the system pick a free port, so parallel runs don't collide. The real number is
    // read from the child afterwards.
    folder.Write("ircd.conf", "M:irc.window.test::Window test:0\n");
    folder.Write("ircd.motd", "Hello\n");
    ASSERT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen");

    test::ChildProcess host(IRCD_HOST_FILE, {"--plugin", folder.path() + "/libircd_plugin.so"},
                            folder.path());
    ASSERT_TRUE(host.WaitForLine("Tarnhold up and running..."));
    const int port = host.ListeningPort();
    ASSERT_NE(port, 0);
    // Qt's loop is running: the platform plug-in is loaded only by the window mode.
    ASSERT_TRUE(test::WaitUntil([] { QTest::qSleep(20); },
                                [&] {
                                    // The maps file lists the libraries mapped into the child. It
                                    // is read anew on each try, because the plug-in may be loaded
                                    // after the start message appears.
                                    std::ifstream maps("/proc/" + std::to_string(host.pid()) +
                                                       "/maps");
                                    std::stringstream text;
                                    text << maps.rdbuf();
                                    return text.str().find("libqoffscreen") != std::string::npos;
                                }));
    test::TcpClient client(port);
    ASSERT_TRUE(test::ClientUntil(client, [&] {
        return client.HasLine(":irc.window.test NOTICE AUTH :*** Looking up your hostname...");
    }));
    host.Signal(SIGTERM);
    EXPECT_TRUE(host.WaitForLine("Tarnhold has been shutdown"));
    // Exit code 0 shows that the host handled the signal and returned normally instead of being
    // killed by it.
    EXPECT_EQ(host.WaitForExit(), 0);
}

}  // namespace
}  // namespace ircd
