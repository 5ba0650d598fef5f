#include "platform/listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/socket_helpers.h"

namespace ircd {

namespace {

constexpr std::chrono::milliseconds kAcceptPause{1000};

// strerror_r comes in two flavours; either way the text ends up in a std::string.
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorTextOf(const char* text, const char*) {
    return text;
}

std::string ErrorText(int err) {
    char buffer[256] = {};
    return ErrorTextOf(::strerror_r(err, buffer, sizeof buffer), buffer);
}

bool ParsePort(std::string_view text, std::int32_t& port) {
    if (text.empty()) return false;
    std::int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > 65535) return false;
    }
    port = value;
    return true;
}

}  // namespace

struct Listeners::Listener {
    bool port_valid = false;
    std::int32_t port = 0;
    std::int32_t bound_port = 0;
    UniqueFd fd;
    EventLoop::WatchId watch = 0;
    bool paused = false;
    EventLoop::TimerId resume = 0;
    // Tells a deferred error report whether a newer Listen has replaced its attempt.
    std::uint64_t attempt = 0;
};

Listeners::Listeners(EventLoop& loop, Events events, Defer defer)
    : loop_(loop), events_(std::move(events)), defer_(std::move(defer)) {}

Listeners::~Listeners() {
    for (auto& [index, listener] : listeners_) Close(index);
}

bool Listeners::SetPort(int listener, std::string_view port) {
    auto& slot = listeners_[listener];
    if (!slot) slot = std::make_unique<Listener>();
    std::int32_t value = 0;
    slot->port_valid = ParsePort(port, value);
    slot->port = slot->port_valid ? value : 0;
    return slot->port_valid;
}

std::int32_t Listeners::Port(int listener) const {
    auto it = listeners_.find(listener);
    if (it == listeners_.end()) return 0;
    return it->second->fd ? it->second->bound_port : it->second->port;
}

bool Listeners::Listen(int listener) {
    auto it = listeners_.find(listener);
    if (it == listeners_.end() || !it->second->port_valid) return false;
    if (it->second->fd) Close(listener);
    Listener& l = *it->second;
    const std::uint64_t attempt = ++l.attempt;

    int err = 0;
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        err = errno;
    } else {
        const int one = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Accepted sockets inherit it. Each wake-up's output goes in one write already; holding
        // a short write back for the peer's delayed ACK would only add its 40 ms.
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<std::uint16_t>(l.port));
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd.get(), SOMAXCONN) != 0) {
            err = errno;
        }
    }
    if (!err) {
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        std::string ignored;
        l.bound_port = l.port;
        if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &len) == 0)
            AddressOf(bound, ignored, l.bound_port);
        l.watch =
            loop_.Watch(fd.get(), EPOLLIN, [this, listener](std::uint32_t) { OnReady(listener); });
        if (!l.watch) err = errno ? errno : EIO;
    }
    if (err) {
        // Reported after the caller's step, as a listener error event.
        defer_([this, listener, attempt, err] {
            auto found = listeners_.find(listener);
            if (found == listeners_.end() || found->second->attempt != attempt) return;
            if (events_.onError)
                events_.onError(listener, err == EADDRINUSE ? kAddressInUse : err, ErrorText(err));
        });
        return true;
    }
    l.fd = std::move(fd);
    return true;
}

void Listeners::Close(int listener) {
    auto it = listeners_.find(listener);
    if (it == listeners_.end()) return;
    Listener& l = *it->second;
    if (l.resume) loop_.CancelTimer(l.resume);
    if (l.watch) loop_.Unwatch(l.watch);
    l.resume = 0;
    l.watch = 0;
    l.paused = false;
    l.fd.reset();
    l.bound_port = 0;
}

void Listeners::Unload(int listener) {
    Close(listener);
    listeners_.erase(listener);
}

bool Listeners::IsListening(int listener) const {
    auto it = listeners_.find(listener);
    return it != listeners_.end() && it->second->fd;
}

std::vector<int> Listeners::Open() const {
    std::vector<int> open;
    for (const auto& [index, listener] : listeners_)
        if (listener->fd) open.push_back(index);
    return open;
}

bool Listeners::IsPending(int handle) const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [handle](const UniqueFd& fd) { return fd.get() == handle; });
}

UniqueFd Listeners::TakePending(int handle) {
    auto pending = Pending(handle);
    if (pending == pending_.end()) return UniqueFd();
    UniqueFd fd = std::move(*pending);
    pending_.erase(pending);
    return fd;
}

void Listeners::ClosePending(int handle) {
    auto pending = Pending(handle);
    if (pending == pending_.end()) return;
    pending_.erase(pending);
    Resume();
}

std::vector<UniqueFd>::iterator Listeners::Pending(int handle) {
    return std::find_if(pending_.begin(), pending_.end(),
                        [handle](const UniqueFd& fd) { return fd.get() == handle; });
}

void Listeners::OnReady(int listener) {
    for (;;) {
        auto it = listeners_.find(listener);
        // The owner may have closed or unloaded the listener inside onAccept.
        if (it == listeners_.end() || !it->second->fd || it->second->paused) return;
        Listener& l = *it->second;
        const int handle = ::accept4(l.fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (handle < 0) {
            switch (errno) {
                case EAGAIN:
#if EWOULDBLOCK != EAGAIN
                case EWOULDBLOCK:
#endif
                    return;
                // The connection died while pending, or a passing network error: try the next.
                case EINTR:
                case ECONNABORTED:
                case EPROTO:
                case ENETDOWN:
                case ENOPROTOOPT:
                case EHOSTDOWN:
                case ENONET:
                case EHOSTUNREACH:
                case EOPNOTSUPP:
                case ENETUNREACH:
                case EPERM:
                    continue;
                default:
                    // Out of descriptors or memory: the pending connection keeps the listener
                    // readable, so stop watching it for a while instead of spinning.
                    Pause(listener, l);
                    return;
            }
        }
        pending_.emplace_back(handle);
        if (events_.onAccept) events_.onAccept(listener, handle);
        // Neither taken nor closed: closing it keeps the peer from hanging and the fd from leaking.
        ClosePending(handle);
    }
}

void Listeners::Pause(int listener, Listener& l) {
    if (l.watch) loop_.Unwatch(l.watch);
    l.watch = 0;
    l.paused = true;
    if (l.resume) return;
    l.resume = loop_.AddTimer(
        kAcceptPause,
        [this, listener] {
            auto it = listeners_.find(listener);
            if (it == listeners_.end()) return;
            it->second->resume = 0;
            Resume();
        },
        false);
}

void Listeners::Resume() {
    for (auto& [index, listener] : listeners_) {
        Listener& l = *listener;
        if (!l.paused || l.resume || !l.fd) continue;
        l.paused = false;
        const int at = index;
        l.watch = loop_.Watch(l.fd.get(), EPOLLIN, [this, at](std::uint32_t) { OnReady(at); });
    }
}

}  // namespace ircd
