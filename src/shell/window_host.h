#pragma once

#include <functional>
#include <string>

#include "model/window_model.h"

namespace ircd {

// All the control window's module sees of the server: the model it draws, the server's loop it
// attaches to Qt's, and the commands its clicks post to that loop. The module carries Qt and is
// linked against nothing of the server, so it reaches the server through this alone.
class WindowHost {
  public:
    virtual WindowModel& Model() = 0;
    // The tray tip as the tray shows it.
    virtual std::string TrayTip() = 0;

    // The loop's epoll descriptor, readable when a pass has work; one pass never blocks.
    virtual int LoopDescriptor() = 0;
    virtual void RunLoopPass() = 0;
    // Runs the task on the loop, after the current event.
    virtual void PostToLoop(std::function<void()> task) = 0;

    // The window's handlers.
    virtual void SelectTab(int index) = 0;
    virtual void TrayIconMouse(long message) = 0;
    virtual void HideToTray() = 0;
    virtual void ClearLogDisplay() = 0;
    virtual void C_SSC_Click() = 0;
    virtual void MenuShow() = 0;
    virtual void MenuRehash() = 0;
    virtual void MenuStart() = 0;
    virtual void MenuRestart() = 0;
    virtual void MenuStop() = 0;
    virtual void MenuExit() = 0;

  protected:
    ~WindowHost() = default;
};

// The module's file, and its one entry point: runs the control window on Qt's loop, with the
// server's loop attached to it, until the window is unloaded; returns the exit status.
inline constexpr const char* kWindowModuleFile = "libircd_window.so";
inline constexpr const char* kRunWindowEntry = "ircd_RunControlWindow";
using RunWindowEntry = int (*)(WindowHost* host, int argc, char** argv, const char* qt_platform);

}  // namespace ircd
