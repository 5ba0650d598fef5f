/*
 * Checks which display names count as reachable and which window mode follows from them, using
 * real sockets. The fixture binds UNIX sockets in its own folder and TCP ones on loopback, and
 * Environment points the code under test at them, with FakeSetup answering for the X11 handshake.
 * Display strings go straight to the two probes, while whole command lines and environments go
 * through ChooseWindowMode. The last test builds its own full listener to time a probe that gets
 * no answer.
 */
#include "shell/window_mode.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace ircd {
namespace {

// Owns one descriptor. Copying is deleted because two owners would close the same number twice,
// and the second close could hit an unrelated descriptor. A failed ::socket call leaves -1, which
// the destructor skips.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// A display server stand-in: a UNIX listener that never accepts, as a path or an abstract name.
std::unique_ptr<Socket> ListenUnix(const std::string& name, bool abstract) {
    auto socket = std::make_unique<Socket>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte at sun_path[0], supplied by the zeroed address, so
    // the text goes in from index 1.
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    // The length ends with the name's last byte. For an abstract name every counted byte belongs
    // to the name, so passing sizeof address would bind a different, zero-padded one.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
    if (::bind(socket->fd(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket->fd(), 4) != 0)
        return nullptr;
    return socket;
}

// A TCP socket bound to 127.0.0.1 on an X port (6000 + display); listening only when asked, so
// that the unlistened one refuses connects while nothing else can take its port.
std::unique_ptr<Socket> BindXPort(int& display, bool listening, int backlog = 4) {
    // Displays 200 to 1999 stand for ports 6200 to 7999. A taken port moves the loop on, and that
    // round's socket is closed by its unique_ptr.
    for (int n = 200; n < 2000; ++n) {
        auto socket = std::make_unique<Socket>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(socket->fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            continue;
        if (listening && ::listen(socket->fd(), backlog) != 0) continue;
        display = n;
        return socket;
    }
    return nullptr;
}

// The X11 connection setup as the X servers below answer it: the one on :4 refuses.
bool FakeSetup(std::string_view display, std::chrono::milliseconds) {
    return display.substr(0, 2) != ":4";
}

// X servers on :1 (abstract name), :2 and :4 (socket files) and a Wayland compositor, all under
// a folder of the test's own; nothing listens for :3 or :99.
class FakeDisplays : public ::testing::Test {
  protected:
    void SetUp() override {
        abstract_x_ = ListenUnix(dir() + "/X1", true);
        path_x_ = ListenUnix(dir() + "/X2", false);
        refusing_x_ = ListenUnix(dir() + "/X4", false);
        wayland_ = ListenUnix(dir() + "/wayland-test", false);
        tcp_x_ = BindXPort(tcp_display_, true);
        closed_x_ = BindXPort(closed_display_, false);
        // A helper that fails returns null. A fatal failure in SetUp makes GoogleTest skip the
        // test body, so no test runs against a missing server.
        ASSERT_TRUE(abstract_x_ && path_x_ && refusing_x_ && wayland_ && tcp_x_ && closed_x_);
    }

    const std::string& dir() const { return folder_.path(); }
    DisplayEnvironment Environment(std::string_view display, std::string_view wayland,
                                   std::string_view platform, bool runtime_dir = true) const {
        DisplayEnvironment environment;
        environment.display = display;
        environment.waylandDisplay = wayland;
        environment.qtPlatform = platform;
        environment.runtimeDir = runtime_dir ? std::string_view(dir()) : std::string_view();
        environment.x11SocketDir = dir();
        environment.x11Setup = &FakeSetup;
        return environment;
    }

    // Declared before the sockets so that it is destroyed after them: the listeners close first,
    // then the folder goes with their socket files.
    test::TempFolder folder_;
    std::unique_ptr<Socket> abstract_x_, path_x_, refusing_x_, wayland_, tcp_x_, closed_x_;
    int tcp_display_ = 0, closed_display_ = 0;
};

// The table pins down the accepted forms. A screen suffix is a number, so :2.1 reaches the server
// of :2 while :1. and :1.x fail. The unix/ prefix takes no TCP host, and a socket file's path
// followed by :0 is refused although that file is listening.
TEST_F(FakeDisplays, X11DisplayForms) {
    const std::string tcp = "127.0.0.1:" + std::to_string(tcp_display_);
    const std::string closed = "127.0.0.1:" + std::to_string(closed_display_);
    const struct {
        std::string display;
        bool reachable;
    } cases[] = {
        {":1", true},
        {":1.0", true},
        {":2", true},
        {":2.1", true},
        {"unix:2", true},
        {"unix/:1", true},
        {tcp, true},
        {tcp + ".0", true},
        {"tcp/" + tcp, true},
        {":3", false},
        {":99", false},
        {closed, false},
        {"unix/" + tcp, false},
        {"", false},
        {"1", false},
        {":", false},
        {":x", false},
        {":1.", false},
        {":1.x", false},
        {":-1", false},
        {"127.0.0.1::1", false},
        {":999999", false},
        {dir() + "/X2:0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(X11DisplayReachable(c.display, dir()), c.reachable) << "'" << c.display << "'";
}

TEST_F(FakeDisplays, WaylandSockets) {
    EXPECT_TRUE(WaylandDisplayReachable("wayland-test", dir()));
    EXPECT_TRUE(WaylandDisplayReachable(dir() + "/wayland-test", ""));
    EXPECT_FALSE(WaylandDisplayReachable("wayland-test", ""));
    EXPECT_FALSE(WaylandDisplayReachable("wayland-none", dir()));
    EXPECT_FALSE(WaylandDisplayReachable("", dir()));
    // Two hundred characters exceed the 108 bytes of sun_path on Linux, so the expected answer is
    // false, not a connect to a shortened name.
    EXPECT_FALSE(WaylandDisplayReachable(std::string(200, 'w'), dir()));
}

TEST_F(FakeDisplays, ChoiceFollowsWhatAnswers) {
    // In these rows window and unreachable are never both true, and platform is empty whenever
    // window is false. Both are false when neither a display nor a platform is named, or when
    // --headless is given. If both servers answer, the platform is the list xcb;wayland. If a list
    // is requested, only its usable entry remains: wayland;xcb with just :1 gives xcb.
    const struct {
        std::vector<const char*> args;
        DisplayEnvironment environment;
        bool window;
        bool unreachable;
        std::string platform;
    } cases[] = {
        {{"ircd"}, Environment("", "", ""), false, false, ""},
        {{"ircd"}, Environment(":1", "", ""), true, false, "xcb"},
        {{"ircd"}, Environment(":2.0", "", ""), true, false, "xcb"},
        {{"ircd"}, Environment(":99", "", ""), false, true, ""},
        {{"ircd"}, Environment("", "wayland-test", ""), true, false, "wayland"},
        {{"ircd"}, Environment("", "wayland-test", "", false), false, true, ""},
        {{"ircd"}, Environment(":1", "wayland-test", ""), true, false, "xcb;wayland"},
        {{"ircd"}, Environment(":3", "wayland-test", ""), true, false, "wayland"},
        {{"ircd"}, Environment(":1", "wayland-none", ""), true, false, "xcb"},
        // An X server that answers the connect but refuses the setup counts as none.
        {{"ircd"}, Environment(":4", "", ""), false, true, ""},
        {{"ircd"}, Environment(":4.0", "wayland-test", ""), true, false, "wayland"},
        // A platform that needs no display server.
        {{"ircd"}, Environment("", "", "offscreen"), true, false, "offscreen"},
        {{"ircd"}, Environment(":99", "", "minimal"), true, false, "minimal"},
        {{"ircd"}, Environment("", "", "vnc:size=800x600"), true, false, "vnc:size=800x600"},
        // The platform Qt is told to use is probed, not the display variables alone.
        {{"ircd"}, Environment("", "", "xcb"), false, true, ""},
        {{"ircd"}, Environment(":99", "", "xcb"), false, true, ""},
        {{"ircd"}, Environment(":1", "", "xcb"), true, false, "xcb"},
        {{"ircd"}, Environment(":99", "wayland-test", "xcb"), false, true, ""},
        {{"ircd"}, Environment(":1", "", "wayland"), false, true, ""},
        {{"ircd"}, Environment(":1", "", "wayland;xcb"), true, false, "xcb"},
        {{"ircd"}, Environment(":99", "", "xcb;offscreen"), true, false, "offscreen"},
        {{"ircd"}, Environment(":1", "", "cocoa"), false, true, ""},
        // The command line's --headless wins over any display.
        {{"ircd", "--headless"}, Environment(":1", "wayland-test", "offscreen"), false, false, ""},
        {{"ircd", "--plugin", "/x/libircd_plugin.so", "--headless"},
         Environment(":1", "", ""),
         false,
         false,
         ""},
        {{"ircd", "--plugin", "--headless-not"}, Environment(":1", "", ""), true, false, "xcb"},
        {{"ircd", "--headless"}, Environment("", "", ""), false, false, ""},
    };
    for (const auto& c : cases) {
        // Built as main receives it: mutable pointers ending in a null that argc does not count.
        // The const_cast relies on ChooseWindowMode not writing to the strings, which are
        // literals.
        std::vector<char*> argv;
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        const auto choice =
            ChooseWindowMode(static_cast<int>(c.args.size()), argv.data(), c.environment);
        // Names the failing row by its last argument and settings. The two wayland-test rows that
        // differ only in runtimeDir read the same here.
        const std::string what = std::string(c.args.back()) + " display '" +
                                 std::string(c.environment.display) + "' wayland '" +
                                 std::string(c.environment.waylandDisplay) + "' platform '" +
                                 std::string(c.environment.qtPlatform) + "'";
        EXPECT_EQ(choice.window, c.window) << what;
        EXPECT_EQ(choice.displayUnreachable, c.unreachable) << what;
        EXPECT_EQ(choice.qtPlatform, c.platform) << what;
    }
}

// A remote X server that takes no connection (its backlog is full, so the SYN goes unanswered)
// costs about a second, not the connect's own minutes.
TEST(X11DisplayReachable, SilentRemoteHostTimesOut) {
    int display = 0;
    // A backlog of 0 still lets Linux queue a connection, so the loop below has to fill the queue
    // before the probe runs.
    auto listener = BindXPort(display, true, 0);
    ASSERT_TRUE(listener);
    std::vector<std::unique_ptr<Socket>> fillers;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(6000 + display));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Fill the accept queue until a connect no longer completes.
    for (;;) {
        ASSERT_LT(fillers.size(), 64u);
        auto& s = fillers.emplace_back(std::make_unique<Socket>(
            ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)));
        ::connect(s->fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        // A non-blocking connect reports its outcome through POLLOUT. No event within 200 ms means
        // the handshake got no answer, so the queue is full. If the first connect completes and
        // the second stalls, the loop ends with two fillers.
        pollfd p{s->fd(), POLLOUT, 0};
        if (::poll(&p, 1, 200) == 0) break;
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(X11DisplayReachable("127.0.0.1:" + std::to_string(display), "/nonexistent"));
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound tells a wait from a refusal, which would come back at once. The upper one
    // shows that the probe gave up by its own limit, well before the kernel's connect timeout.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
}

}  // namespace
}  // namespace ircd
