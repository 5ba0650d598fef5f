#include "shell/window_mode.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "model/text.h"
#include "platform/unique_fd.h"

namespace ircd {

namespace {

constexpr int kX11TcpPort = 6000;
constexpr std::chrono::milliseconds kRemoteTimeout{1000};

std::string_view Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

// A listener that is there but has a full backlog still counts: a server is running.
bool ConnectUnix(std::string_view path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The abstract name's leading NUL takes the place of the path's closing one.
    if (path.empty() || path.size() + 1 > sizeof address.sun_path) return false;
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) return false;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0)
        return true;
    return errno == EAGAIN || errno == EINPROGRESS;
}

// Tries each address of the host until one accepts, all within one deadline.
bool ConnectTcp(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kRemoteTimeout;
    bool connected = false;
    for (addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
        UniqueFd socket(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!socket) continue;
        if (::connect(socket.get(), a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
            break;
        }
        if (errno != EINPROGRESS) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{socket.get(), POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
        int error = 0;
        socklen_t size = sizeof error;
        connected =
            ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::freeaddrinfo(found);
    return connected;
}

// Digits only, small enough for a port offset; false for anything else.
bool DisplayNumber(std::string_view text, int& number) {
    if (text.empty() || text.size() > 5) return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    return true;
}

bool NeedsNoDisplayServer(std::string_view platform) {
    constexpr std::string_view kStandalone[] = {"offscreen", "minimal", "minimalegl",   "vnc",
                                                "linuxfb",   "eglfs",   "vkkhrdisplay", "directfb"};
    for (std::string_view name : kStandalone)
        if (EqualsIgnoreCase(platform, name)) return true;
    return false;
}

bool PlatformReachable(std::string_view entry, const DisplayEnvironment& environment) {
    // Options follow the name after a colon, as in "vnc:size=800x600".
    const std::string_view name = Before(entry, ':');
    if (NeedsNoDisplayServer(name)) return true;
    if (EqualsIgnoreCase(name, "xcb")) {
        const auto deadline = std::chrono::steady_clock::now() + kRemoteTimeout;
        if (!X11DisplayReachable(environment.display, environment.x11SocketDir)) return false;
        if (environment.x11Setup == nullptr) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return left.count() > 0 && environment.x11Setup(environment.display, left);
    }
    if (StartsWithIgnoreCase(name, "wayland")) {
        // The Wayland client library's own default when none is named.
        const std::string_view display =
            environment.waylandDisplay.empty() ? "wayland-0" : environment.waylandDisplay;
        return WaylandDisplayReachable(display, environment.runtimeDir);
    }
    // No other platform plug-in exists here; Qt would end the process for want of one.
    return false;
}

}  // namespace

DisplayEnvironment DisplayEnvironment::FromProcess() {
    DisplayEnvironment environment;
    environment.display = Variable("DISPLAY");
    environment.waylandDisplay = Variable("WAYLAND_DISPLAY");
    environment.qtPlatform = Variable("QT_QPA_PLATFORM");
    environment.runtimeDir = Variable("XDG_RUNTIME_DIR");
    return environment;
}

bool X11DisplayReachable(std::string_view display, std::string_view socket_dir) {
    // A socket path in place of a host belongs to other systems' launchers.
    if (display.empty() || display.front() == '/') return false;
    std::string_view rest = display;
    std::string_view protocol;
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        protocol = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
    }
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view host = rest.substr(0, colon);
    // "host::N" is DECnet, which nothing here speaks.
    if (!host.empty() && host.back() == ':') return false;
    const std::string_view numbers = rest.substr(colon + 1);
    int number = 0, screen = 0;
    if (!DisplayNumber(Before(numbers, '.'), number)) return false;
    if (Contains(numbers, '.') && !DisplayNumber(After(numbers, '.'), screen)) return false;

    if (host == "unix") host = {};
    const bool local = host.empty() && (protocol.empty() || protocol == "unix");
    if (local) {
        const std::string path = std::string(socket_dir) + "/X" + std::to_string(number);
        return ConnectUnix(path, true) || ConnectUnix(path, false);
    }
    if (protocol == "unix" || number > 65535 - kX11TcpPort) return false;
    // A bracketed IPv6 address, as some write it; the resolver wants it bare.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return ConnectTcp(host.empty() ? std::string("localhost") : std::string(host),
                      kX11TcpPort + number);
}

bool WaylandDisplayReachable(std::string_view name, std::string_view runtime_dir) {
    if (name.empty()) return false;
    if (name.front() == '/') return ConnectUnix(name, false);
    if (runtime_dir.empty()) return false;
    return ConnectUnix(std::string(runtime_dir) + "/" + std::string(name), false);
}

WindowModeChoice ChooseWindowMode(int argc, char** argv, const DisplayEnvironment& environment) {
    WindowModeChoice choice;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && std::strcmp(argv[i], "--headless") == 0) return choice;
    }
    std::string named;
    if (!environment.qtPlatform.empty()) {
        named = std::string(environment.qtPlatform);
    } else {
        // X first where both answer: the window centres itself, which Wayland does not allow.
        if (!environment.display.empty()) named = "xcb";
        if (!environment.waylandDisplay.empty()) named += named.empty() ? "wayland" : ";wayland";
    }
    if (named.empty()) return choice;

    // Qt tries a list separated by semicolons in order.
    std::string_view rest = named;
    while (!rest.empty()) {
        const std::string_view entry = Before(rest, ';');
        rest = Contains(rest, ';') ? After(rest, ';') : std::string_view();
        if (entry.empty() || !PlatformReachable(entry, environment)) continue;
        if (!choice.qtPlatform.empty()) choice.qtPlatform += ';';
        choice.qtPlatform += entry;
    }
    choice.window = !choice.qtPlatform.empty();
    choice.displayUnreachable = !choice.window;
    return choice;
}

}  // namespace ircd
