#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <string>

#include "platform/unique_fd.h"
#include "shell/window_mode.h"

namespace ircd {

bool X11SetupAccepted(std::string_view display, std::chrono::milliseconds limit) {
    const std::string name(display);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    UniqueFd answer(ends[0]), child_end(ends[1]);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // libxcb writes the server's reason for a refusal to standard error; the caller says
        // its own one line instead.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        // With the screen asked for, as Qt asks, a screen number the server lacks fails too. The
        // connection is never closed: the process ends at once.
        int screen = 0;
        const char accepted = xcb_connection_has_error(xcb_connect(name.c_str(), &screen)) == 0;
        [[maybe_unused]] auto n = ::write(child_end.get(), &accepted, 1);
        ::_exit(0);
    }
    child_end.reset();
    pollfd p{answer.get(), POLLIN, 0};
    char accepted = 0;
    const bool answered = ::poll(&p, 1, static_cast<int>(limit.count())) == 1 &&
                          ::read(answer.get(), &accepted, 1) == 1;
    if (!answered) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return answered && accepted == 1;
}

}  // namespace ircd
