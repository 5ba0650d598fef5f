#include "shell/window_mode.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include "shell/server.h"
#include "shell/window/attached_loop.h"
#include "shell/window/control_window_view.h"

namespace ircd {

AttachedLoop::AttachedLoop(EventLoop& loop, std::function<void()> after_pass)
    : loop_(loop), after_pass_(std::move(after_pass)), notifier_(loop.fd(), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { Pass(); });
}

void AttachedLoop::Pass() {
    // A pass never runs inside another: nothing the server does may spin Qt's loop.
    if (in_pass_) return;
    in_pass_ = true;
    loop_.RunOnce(0);
    in_pass_ = false;
    if (after_pass_) after_pass_();
}

int RunControlWindow(Server& server, int argc, char** argv, const std::string& qt_platform) {
    // The command line is the host's: Qt would read its --plugin as one of its own options.
    // Qt's settings come from its environment variables instead, except the platform, which
    // only names those that answered the probe.
    char fallback_name[] = "ircd";
    char platform_flag[] = "-platform";
    std::string platform = qt_platform;
    char* qt_argv[] = {argc > 0 && argv[0] ? argv[0] : fallback_name, platform_flag,
                       platform.data(), nullptr};
    int qt_argc = platform.empty() ? 1 : 3;
    if (platform.empty()) qt_argv[1] = nullptr;
    QApplication app(qt_argc, qt_argv);
    // Hiding the window to the tray, or closing the last message box, must not end the program:
    // only the unload does.
    QApplication::setQuitOnLastWindowClosed(false);

    auto& window = server.state().window;
    window.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    ControlWindowView view(server);
    AttachedLoop attached(server.loop(), [&] {
        view.Sync();
        if (!window.loaded) QCoreApplication::quit();
    });
    // What the load left for the loop (a listener's error) runs before the first wait.
    attached.Pass();
    if (!window.loaded) return 0;
    QApplication::exec();
    return 0;
}

}  // namespace ircd
