#pragma once

#include <string_view>

namespace ircd {

class Server;

// The desktop the program runs on, as the environment names it.
struct DisplayEnvironment {
    std::string_view display;         // DISPLAY
    std::string_view waylandDisplay;  // WAYLAND_DISPLAY
    std::string_view qtPlatform;      // QT_QPA_PLATFORM
    static DisplayEnvironment FromProcess();
};

// The control window shows when there is a display to show it on and the command line does not
// ask for --headless.
bool WindowModeWanted(int argc, char** argv, const DisplayEnvironment& environment);

// Runs the control window on Qt's event loop, with the server's loop attached to it, until the
// window is unloaded; returns the exit status. Built only when Qt is found.
int RunControlWindow(Server& server, int argc, char** argv);

}  // namespace ircd
