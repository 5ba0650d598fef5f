// The control window's module: Qt and the view, loaded by the plug-in only when the window is
// shown. Its one export runs the window over the server's WindowHost.
#include <QApplication>
#include <QSystemTrayIcon>

#include "shell/window/attached_loop.h"
#include "shell/window/control_window_view.h"
#include "shell/window_host.h"

namespace ircd {

AttachedLoop::AttachedLoop(int fd, std::function<void()> pass, std::function<void()> after_pass)
    : pass_(std::move(pass)),
      after_pass_(std::move(after_pass)),
      notifier_(fd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { Pass(); });
}

void AttachedLoop::Pass() {
    // A pass never runs inside another: nothing the server does may spin Qt's loop.
    if (in_pass_) return;
    in_pass_ = true;
    pass_();
    in_pass_ = false;
    if (after_pass_) after_pass_();
}

namespace {

int RunControlWindow(WindowHost& host, int argc, char** argv, const std::string& qt_platform) {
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

    auto& window = host.Model();
    window.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    ControlWindowView view(host);
    AttachedLoop attached(
        host.LoopDescriptor(), [&host] { host.RunLoopPass(); },
        [&] {
            view.Sync();
            if (!window.loaded) QCoreApplication::quit();
        });
    // What the load left for the loop (a listener's error) runs before the first wait.
    attached.Pass();
    if (!window.loaded) return 0;
    QApplication::exec();
    return 0;
}

}  // namespace
}  // namespace ircd

extern "C" __attribute__((visibility("default"))) int ircd_RunControlWindow(
    ircd::WindowHost* host, int argc, char** argv, const char* qt_platform) {
    return host ? ircd::RunControlWindow(*host, argc, argv, qt_platform ? qt_platform : "") : 1;
}
