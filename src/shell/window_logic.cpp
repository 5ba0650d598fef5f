/*
 * Turns tab clicks, tray mouse messages and button presses into changes of the window model, which
 * a view then draws. Panels, colours and visibility are plain state, while caret moves, focus and
 * tray menu popups are counters that go up by one for each request. The credits scroller is the
 * one part that runs over time: a repeating timer on the event loop moves the text, and both a tab
 * change and the unload stop it through the model's stop flag and the timer id.
 */
#include "shell/window_logic.h"

#include <algorithm>
#include <chrono>

#include "model/log.h"
#include "model/message_box.h"

namespace ircd {

namespace {

// Lines of a text broken only at its own line breaks; a last line break ends the last line.
int LineCount(const std::string& text) {
    if (text.empty()) return 0;
    int lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Takes CR LF as one break. "a\r\nb\r\n" counts 2: the first pair adds a line, the last
        // has no text after it.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if ((text[i] == '\r' || text[i] == '\n') && i + 1 < text.size()) ++lines;
    }
    return lines;
}

}  // namespace

ControlWindow::ControlWindow(ServerState& state, EventLoop& loop) : state_(state), loop_(loop) {}

ControlWindow::~ControlWindow() {
    // The timer's callback holds this object's pointer, so it must not outlive the object.
    if (timer_ != 0) loop_.CancelTimer(timer_);
}

void ControlWindow::Load() {
    auto& w = state_.window;
    ResetButtonStyle(w, WindowButton::C_SSC);
    ResetButtonStyle(w, WindowButton::C_Hide);
    ResetButtonStyle(w, WindowButton::C_Log);
    w.lbl_About = AboutText(state_);

    std::string tip = "Tarnhold " + state_.identity.Version + " [" + state_.identity.ReleaseTag +
                      "] - Open Source";
    // The record is 64 characters long whatever the version's length: a 40-character tip gets its
    // NUL at index 40, then 23 spaces. TrayTipText relies on that NUL to drop the padding.
    tip.resize(std::min<std::size_t>(tip.size(), 63));
    tip += '\0';
    tip.resize(64, ' ');
    w.TrayIcon.szTip = tip;
    w.TrayIcon.added = true;
}

void ControlWindow::Unload() {
    state_.window.StopScroll = true;
    StopScroller();
    state_.window.TrayIcon.added = false;
}

void ControlWindow::SelectTab(int index) {
    auto& w = state_.window;
    w.tabColours.fill(kTabNormalColour);
    w.P_1Visible = w.P_2Visible = w.P_3Visible = false;
    w.aboutVisible = w.scrollVisible = false;
    w.StopScroll = true;
    StopScroller();
    // An index out of range leaves all panels hidden and the scroller stopped, but selectedTab
    // keeps its old value.
    if (index < 0 || index > 3) return;
    w.selectedTab = index;
    w.tabColours[static_cast<std::size_t>(index)] = kTabSelectedColour;
    switch (index) {
        case 0:
            w.P_1Visible = true;
            break;
        case 1:
            w.P_2Visible = true;
            ++w.logCaretToEnd;
            break;
        case 2:
            w.P_3Visible = true;
            w.aboutVisible = true;
            break;
        case 3:
            w.P_3Visible = true;
            w.CreditsText = w.txt_Credits;
            // Must be cleared before ScrollCredits, whose first step would otherwise stop at once
            // and start no timer.
            w.StopScroll = false;
            w.scrollVisible = true;
            ScrollCredits();
            break;
    }
}

void ControlWindow::HideToTray() {
    auto& w = state_.window;
    if (w.trayAvailable)
        w.visible = false;
    else
        w.minimised = true;
}

void ControlWindow::ClearLogDisplay() {
    ClearLogText(state_);
    WriteLogDisplay(state_, "Display Log was cleared...");
}

void ControlWindow::TrayIconMouse(long message) {
    auto& w = state_.window;
    if (message == 515) {
        // A minimised window counts as not shown, so a double click restores it instead of hiding
        // it.
        if (w.visible && !w.minimised) {
            w.visible = false;
        } else {
            w.visible = true;
            w.minimised = false;
            ++w.focusRequests;
        }
    } else if (message == 517) {
        ++w.menuPopups;
    }
}

void ControlWindow::ScrollCredits() {
    auto& w = state_.window;
    StopScroller();
    w.creditsHeight = w.measureCredits ? w.measureCredits(w.CreditsText)
                                       : LineCount(w.CreditsText) * kCreditsLineHeight;
    if (w.creditsHeight <= 0) {
        w.creditsHeight = 0;
        // Non-modal: the server goes on serving while the box is open.
        ShowMessageBox(state_, "IRC", "Error scrolling text", BoxIcon::Warning);
        w.StopScroll = true;
        return;
    }
    // The text starts at the bottom edge of the scroll area and rises from there.
    rect_top_ = w.scrollHeight;
    ScrollStep();
    if (!w.StopScroll)
        timer_ = loop_.AddTimer(std::chrono::milliseconds(kScrollStepMs), [this] { ScrollStep(); });
}

void ControlWindow::ScrollStep() {
    auto& w = state_.window;
    if (w.StopScroll || !w.loaded) {
        StopScroller();
        return;
    }
    w.creditsTop = rect_top_;
    --rect_top_;
    // With a scrollHeight of 50 and credits 100 high, the tops run from 50 down to -100, then
    // start again at 50.
    if (rect_top_ < -w.creditsHeight) rect_top_ = w.scrollHeight;
}

void ControlWindow::StopScroller() {
    // Zero means no timer is running, so repeated calls do no harm.
    if (timer_ == 0) return;
    loop_.CancelTimer(timer_);
    timer_ = 0;
}

void ResetButtonStyle(WindowModel& window, WindowButton button) {
    window.plainButtons[static_cast<std::size_t>(button)] = true;
}

std::string AboutText(const ServerState& state) {
    return "Tarnhold " + state.identity.Version + " [" + state.identity.ReleaseTag +
           "]\r\n"
           "An IRC server by the Tarnhold developers.\r\n"
           "\r\n"
           "Tarnhold began as a small IRC server that lives inside a host program as a "
           "plug-in, with one window to watch it and a tray icon to reach it. It serves the "
           "client side of RFC 1459 with many extensions; this edition runs on Linux.";
}

std::string TrayTipText(const TrayIconRecord& icon) {
    // Without a NUL, find returns npos and the whole text is kept.
    return icon.szTip.substr(0, icon.szTip.find('\0'));
}

}  // namespace ircd
