#pragma once

#include <string>

#include "model/server_state.h"
#include "platform/event_loop.h"

namespace ircd {

// The control window's own handlers, on its model: tabs, the tray icon's mouse, hiding, the
// clear button and the credits scroller. Views only draw the model and post clicks here.
class ControlWindow {
  public:
    // A step of the credits scroller moves the text one pixel.
    static constexpr int kScrollStepMs = 40;

    ControlWindow(ServerState& state, EventLoop& loop);
    ~ControlWindow();
    ControlWindow(const ControlWindow&) = delete;
    ControlWindow& operator=(const ControlWindow&) = delete;

    // The window's share of the load: plain buttons, the about text, the tray icon.
    void Load();
    // The window's share of the unload: the scroller ends and the tray icon goes.
    void Unload();

    void SelectTab(int index);
    void HideToTray();
    void ClearLogDisplay();
    // `message` is the tray's mouse message: 515 a left double click, 517 a right release.
    void TrayIconMouse(long message);

    // Starts the credits scroller: one step now, then one every kScrollStepMs until a tab click
    // or the unload. An empty text shows "Error scrolling text" instead.
    void ScrollCredits();
    void ScrollStep();
    bool scrolling() const { return timer_ != 0; }

  private:
    void StopScroller();

    ServerState& state_;
    EventLoop& loop_;
    EventLoop::TimerId timer_ = 0;
    int rect_top_ = 0;  // top of the drawing rectangle for the next step
};

void ResetButtonStyle(WindowModel& window, WindowButton button);

// The about panel's text, with the version the load has set.
std::string AboutText(const ServerState& state);

// The tray tip as the tray shows it: the record's text up to its NUL.
std::string TrayTipText(const TrayIconRecord& icon);

}  // namespace ircd
