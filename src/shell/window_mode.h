#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace ircd {

class Server;

// The desktop the program runs on, as the environment names it.
struct DisplayEnvironment {
    std::string_view display;         // DISPLAY
    std::string_view waylandDisplay;  // WAYLAND_DISPLAY
    std::string_view qtPlatform;      // QT_QPA_PLATFORM
    std::string_view runtimeDir;      // XDG_RUNTIME_DIR, where Wayland compositors listen
    // Where local X servers listen, as a path and in the abstract namespace.
    std::string_view x11SocketDir = "/tmp/.X11-unix";
    // The X11 connection setup, tried once a connect to the X server answered and within the
    // same deadline; null where the build has no window, and so nothing that the setup decides.
    bool (*x11Setup)(std::string_view display, std::chrono::milliseconds limit) = nullptr;
    static DisplayEnvironment FromProcess();
};

struct WindowModeChoice {
    bool window = false;
    // A display was named but none of them answered; the server runs headless all the same.
    bool displayUnreachable = false;
    // The platforms Qt is to try, in order: only those that answered, so that Qt never aborts
    // the process on one that cannot be opened.
    std::string qtPlatform;
};

// The control window shows when a display it can open answers a connect and the command line
// does not ask for --headless. Decided before Qt is started, since Qt ends the process when
// its platform fails.
WindowModeChoice ChooseWindowMode(int argc, char** argv, const DisplayEnvironment& environment);

// Whether an X server listens for `display` (":N", ":N.S", "unix:N", "host:N"); a remote host
// counts only if it accepts a connection within about a second.
bool X11DisplayReachable(std::string_view display, std::string_view socket_dir);
// Whether the X server of `display` completes this process's connection setup (its
// authorization included) within `limit`. A server may answer a connect and still refuse the
// setup, which Qt answers by ending the process. Tried in a child process, since the setup has
// no time limit of its own. Built only when Qt is found.
bool X11SetupAccepted(std::string_view display, std::chrono::milliseconds limit);
// Whether a Wayland compositor listens on `name` (absolute, or under `runtime_dir`).
bool WaylandDisplayReachable(std::string_view name, std::string_view runtime_dir);

// Runs the control window on Qt's event loop, with the server's loop attached to it, until the
// window is unloaded; returns the exit status. Built only when Qt is found.
int RunControlWindow(Server& server, int argc, char** argv, const std::string& qt_platform);

}  // namespace ircd
