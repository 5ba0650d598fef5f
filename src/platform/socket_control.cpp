#include "platform/socket_control.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/unique_fd.h"

namespace ircd {

namespace {

using Clock = std::chrono::steady_clock;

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

void AddressOf(const sockaddr_storage& addr, std::string& text, std::int32_t& port) {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
        if (::inet_ntop(AF_INET, &in.sin_addr, buffer, sizeof buffer)) text = buffer;
        port = ntohs(in.sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
        if (::inet_ntop(AF_INET6, &in6.sin6_addr, buffer, sizeof buffer)) text = buffer;
        port = ntohs(in6.sin6_port);
    }
}

bool Transient(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

}  // namespace

struct SocketControl::Listener {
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

struct SocketControl::Client {
    ClientId id = 0;
    int index = 0;
    UniqueFd fd;
    EventLoop::WatchId watch = 0;
    std::uint32_t watched = 0;
    std::string peer_address;
    std::string local_address;
    std::int32_t local_port = 0;
    // Text still to send is queue[sent..]; the written front is dropped once it is the larger
    // part, so sending costs no more than linear time.
    std::string queue;
    std::size_t sent = 0;
    bool dirty = false;
    bool want_write = false;
    bool exceeded = false;
    // The owner has been told (or will be) that the peer is gone; no more events for it.
    bool lost = false;
    bool read_eof = false;
    bool read_paused = false;
    bool broken = false;
    bool closing = false;
    bool shut = false;
    bool finished = false;
    bool has_deadline = false;
    Deadlines::iterator deadline;

    std::size_t Queued() const { return queue.size() - sent; }
};

template <typename Fn>
void SocketControl::DeferGuarded(Fn fn) {
    // What the owner does in a deferred event may queue text after this pass's flush; flush it
    // here so it does not wait for the next wake-up.
    loop_.Defer([this, alive = std::weak_ptr<char>(alive_), fn = std::move(fn)]() mutable {
        if (alive.expired()) return;
        fn();
        if (!dirty_.empty()) FlushAll();
    });
}

SocketControl::SocketControl(EventLoop& loop, Events events)
    : loop_(loop), events_(std::move(events)), read_buffer_(new char[kReadChunk]) {}

SocketControl::~SocketControl() {
    if (reaper_) loop_.CancelTimer(reaper_);
    for (auto& [index, listener] : listeners_) CloseListener(index);
    for (auto& [id, client] : connections_)
        if (client->watch) loop_.Unwatch(client->watch);
}

bool SocketControl::SetListenerPort(int listener, std::string_view port) {
    auto& slot = listeners_[listener];
    if (!slot) slot = std::make_unique<Listener>();
    std::int32_t value = 0;
    slot->port_valid = ParsePort(port, value);
    slot->port = slot->port_valid ? value : 0;
    return slot->port_valid;
}

std::int32_t SocketControl::ListenerPort(int listener) const {
    auto it = listeners_.find(listener);
    if (it == listeners_.end()) return 0;
    return it->second->fd ? it->second->bound_port : it->second->port;
}

bool SocketControl::Listen(int listener) {
    auto it = listeners_.find(listener);
    if (it == listeners_.end() || !it->second->port_valid) return false;
    if (it->second->fd) CloseListener(listener);
    Listener& l = *it->second;
    const std::uint64_t attempt = ++l.attempt;

    int err = 0;
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        err = errno;
    } else {
        const int one = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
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
        l.watch = loop_.Watch(fd.get(), EPOLLIN,
                              [this, listener](std::uint32_t) { OnListenerReady(listener); });
        if (!l.watch) err = errno ? errno : EIO;
    }
    if (err) {
        // Reported after the caller's step, as a listener error event.
        DeferGuarded([this, listener, attempt, err] {
            auto found = listeners_.find(listener);
            if (found == listeners_.end() || found->second->attempt != attempt) return;
            if (events_.onListenerError)
                events_.onListenerError(listener, err == EADDRINUSE ? kAddressInUse : err,
                                        ErrorText(err));
        });
        return true;
    }
    l.fd = std::move(fd);
    return true;
}

void SocketControl::CloseListener(int listener) {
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

void SocketControl::UnloadListener(int listener) {
    CloseListener(listener);
    listeners_.erase(listener);
}

bool SocketControl::IsListening(int listener) const {
    auto it = listeners_.find(listener);
    return it != listeners_.end() && it->second->fd;
}

std::vector<int> SocketControl::OpenListeners() const {
    std::vector<int> open;
    for (const auto& [index, listener] : listeners_)
        if (listener->fd) open.push_back(index);
    return open;
}

void SocketControl::OnListenerReady(int listener) {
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
                    PauseListener(listener, l);
                    return;
            }
        }
        pending_handles_.emplace_back(handle);
        if (events_.onAccept) events_.onAccept(listener, handle);
        // Neither taken nor closed: closing it keeps the peer from hanging and the fd from leaking.
        CloseHandle(handle);
    }
}

void SocketControl::PauseListener(int listener, Listener& l) {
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
            ResumeListeners();
        },
        false);
}

void SocketControl::ResumeListeners() {
    for (auto& [index, listener] : listeners_) {
        Listener& l = *listener;
        if (!l.paused || l.resume || !l.fd) continue;
        l.paused = false;
        const int at = index;
        l.watch =
            loop_.Watch(l.fd.get(), EPOLLIN, [this, at](std::uint32_t) { OnListenerReady(at); });
    }
}

bool SocketControl::AcceptClient(int index, int handle) {
    auto pending = Pending(handle);
    if (pending == pending_handles_.end() || index < 0 || Attached(index)) return false;

    auto client = std::make_unique<Client>();
    Client* c = client.get();
    c->id = next_id_++;
    c->index = index;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    std::int32_t peer_port = 0;
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        AddressOf(addr, c->peer_address, peer_port);
    addr = {};
    len = sizeof addr;
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        AddressOf(addr, c->local_address, c->local_port);

    c->watched = EPOLLIN;
    c->watch = loop_.Watch(handle, EPOLLIN, [this, c](std::uint32_t ev) { OnClientEvent(*c, ev); });
    if (!c->watch) return false;
    c->fd = std::move(*pending);
    pending_handles_.erase(pending);
    if (static_cast<std::size_t>(index) >= attached_.size()) attached_.resize(index + 1, nullptr);
    attached_[index] = c;
    connections_[c->id] = std::move(client);
    return true;
}

void SocketControl::CloseHandle(int handle) {
    // Only handles still pending are ours to close; any other number may be reused already.
    auto pending = Pending(handle);
    if (pending == pending_handles_.end()) return;
    pending_handles_.erase(pending);
    ResumeListeners();
}

std::vector<UniqueFd>::iterator SocketControl::Pending(int handle) {
    return std::find_if(pending_handles_.begin(), pending_handles_.end(),
                        [handle](const UniqueFd& fd) { return fd.get() == handle; });
}

SocketControl::Client* SocketControl::Attached(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= attached_.size()) return nullptr;
    return attached_[index];
}

bool SocketControl::IsLoaded(int index) const {
    return Attached(index) != nullptr;
}

int SocketControl::State(int index) const {
    const Client* c = Attached(index);
    return c && !c->lost ? kStateOpen : kStateClosed;
}

std::string SocketControl::PeerAddress(int index) const {
    const Client* c = Attached(index);
    return c ? c->peer_address : std::string();
}

std::string SocketControl::LocalAddress(int index) const {
    const Client* c = Attached(index);
    return c ? c->local_address : std::string();
}

std::int32_t SocketControl::LocalPort(int index) const {
    const Client* c = Attached(index);
    return c ? c->local_port : 0;
}

std::size_t SocketControl::QueuedBytes(int index) const {
    const Client* c = Attached(index);
    return c ? c->Queued() : 0;
}

void SocketControl::PauseReading(int index) {
    Client* c = Attached(index);
    if (c == nullptr || c->read_paused) return;
    c->read_paused = true;
    WatchEvents(*c);
}

void SocketControl::ResumeReading(int index) {
    Client* c = Attached(index);
    if (c == nullptr || !c->read_paused) return;
    c->read_paused = false;
    WatchEvents(*c);
}

std::size_t SocketControl::ClosingCount() const {
    return closing_.size();
}

void SocketControl::Write(int index, std::string_view text) {
    Client* c = Attached(index);
    if (!c || c->broken || text.empty()) return;
    c->queue.append(text);
    MarkDirty(*c);
    if (!c->exceeded && c->Queued() > send_queue_cap_) {
        c->exceeded = true;
        const ClientId id = c->id;
        DeferGuarded([this, index, id] {
            const Client* now = Attached(index);
            if (now == nullptr || now->id != id) return;
            if (events_.onSendQueueExceeded) events_.onSendQueueExceeded(index);
        });
    }
}

void SocketControl::MarkDirty(Client& client) {
    if (client.dirty) return;
    client.dirty = true;
    dirty_.push_back(client.id);
}

void SocketControl::FlushAll() {
    std::vector<ClientId> ids;
    ids.swap(dirty_);
    for (ClientId id : ids) {
        auto it = connections_.find(id);
        if (it == connections_.end()) continue;
        Client& c = *it->second;
        c.dirty = false;
        if (c.finished) continue;
        // A connection waiting for EPOLLOUT has a full kernel buffer; its event writes next.
        if (!c.want_write && !FlushClient(c)) continue;
        if (c.closing && c.Queued() == 0) AfterDrained(c);
    }
    ids.clear();
    if (dirty_.empty()) dirty_.swap(ids);
}

bool SocketControl::FlushClient(Client& c) {
    if (c.broken || c.finished) return false;
    const std::size_t length = c.Queued();
    if (length == 0) return true;
    ++send_calls_;
    ssize_t n = ::send(c.fd.get(), c.queue.data() + c.sent, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        if (!Transient(errno)) {
            Broken(c, true);
            return false;
        }
        n = 0;
    }
    c.sent += static_cast<std::size_t>(n);
    if (c.sent == c.queue.size()) {
        c.queue.clear();
        c.sent = 0;
    } else if (c.sent >= c.queue.size() / 2) {
        c.queue.erase(0, c.sent);
        c.sent = 0;
    }
    c.want_write = c.Queued() > 0;
    WatchEvents(c);
    return true;
}

void SocketControl::WatchEvents(Client& c) {
    if (!c.watch) return;
    const std::uint32_t wanted =
        (c.read_eof || (c.read_paused && !c.closing) ? 0u : std::uint32_t{EPOLLIN}) |
        (c.want_write ? std::uint32_t{EPOLLOUT} : 0u);
    if (wanted == c.watched) return;
    loop_.Modify(c.watch, wanted);
    c.watched = wanted;
}

void SocketControl::OnClientEvent(Client& c, std::uint32_t events) {
    if (c.finished || c.broken) return;
    if (events & EPOLLOUT) {
        if (!FlushClient(c)) return;
        if (c.Queued() == 0) {
            if (c.closing) {
                AfterDrained(c);
                if (c.finished) return;
            } else if (!c.lost && events_.onWriteReady) {
                events_.onWriteReady(c.index);
                if (c.finished || c.broken) return;
            }
        }
    }
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        if (!c.read_eof)
            ReadClient(c);
        else if (events & (EPOLLHUP | EPOLLERR))
            Broken(c, false);
    }
}

void SocketControl::ReadClient(Client& c) {
    // One chunk per event: level-triggered epoll brings the rest, and other connections get
    // their turn in between.
    const ssize_t n = ::recv(c.fd.get(), read_buffer_.get(), kReadChunk, MSG_DONTWAIT);
    if (n > 0) {
        // A closing connection's input is read only so that closing does not reset it.
        if (!c.closing && !c.lost && events_.onRead)
            events_.onRead(c.index, std::string_view(read_buffer_.get(), static_cast<size_t>(n)));
        return;
    }
    if (n < 0 && Transient(errno)) return;
    if (n < 0) {
        Broken(c, false);
        return;
    }
    c.read_eof = true;
    WatchEvents(c);
    if (c.closing) {
        if (c.shut) FinishClosing(c);
        return;
    }
    LostPeer(c, false);
}

void SocketControl::Broken(Client& c, bool defer_notice) {
    if (c.broken) return;
    c.broken = true;
    c.queue.clear();
    c.sent = 0;
    c.want_write = false;
    if (c.watch) loop_.Unwatch(c.watch);
    c.watch = 0;
    if (c.closing)
        FinishClosing(c);
    else
        LostPeer(c, defer_notice);
}

void SocketControl::LostPeer(Client& c, bool deferred) {
    if (c.lost) return;
    c.lost = true;
    const int index = c.index;
    if (!deferred) {
        if (events_.onDisconnect) events_.onDisconnect(index);
        return;
    }
    const ClientId id = c.id;
    DeferGuarded([this, index, id] {
        const Client* now = Attached(index);
        if (now == nullptr || now->id != id) return;
        if (events_.onDisconnect) events_.onDisconnect(index);
    });
}

void SocketControl::Disconnect(int index) {
    Client* attached = Attached(index);
    if (attached == nullptr) return;
    Client& c = *attached;
    attached_[index] = nullptr;
    c.closing = true;
    c.lost = true;
    if (c.broken) {
        FinishClosing(c);
        return;
    }
    c.deadline = closing_.emplace(Clock::now() + linger_, c.id);
    c.has_deadline = true;
    ArmReaper();
    // The flush sends what is left and then shuts the connection down.
    MarkDirty(c);
}

void SocketControl::AfterDrained(Client& c) {
    if (!c.shut) {
        c.shut = true;
        if (::shutdown(c.fd.get(), SHUT_WR) != 0) {
            FinishClosing(c);
            return;
        }
    }
    if (c.read_eof) FinishClosing(c);
}

void SocketControl::ArmReaper() {
    if (closing_.empty()) return;
    const Clock::time_point due = closing_.begin()->first;
    if (reaper_ && reaper_due_ <= due) return;
    if (reaper_) loop_.CancelTimer(reaper_);
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
    if (wait < std::chrono::milliseconds(1)) wait = std::chrono::milliseconds(1);
    reaper_due_ = due;
    reaper_ = loop_.AddTimer(
        wait,
        [this] {
            reaper_ = 0;
            ReapExpired();
        },
        false);
}

void SocketControl::ReapExpired() {
    const Clock::time_point now = Clock::now();
    while (!closing_.empty() && closing_.begin()->first <= now)
        FinishClosing(*connections_.at(closing_.begin()->second));
    ArmReaper();
}

void SocketControl::FinishClosing(Client& c) {
    if (c.finished) return;
    c.finished = true;
    if (c.watch) loop_.Unwatch(c.watch);
    c.watch = 0;
    c.fd.reset();
    if (c.has_deadline) {
        closing_.erase(c.deadline);
        c.has_deadline = false;
    }
    // Handlers up the stack may still hold the record; it goes once they have returned.
    const ClientId id = c.id;
    DeferGuarded([this, id] { connections_.erase(id); });
    ResumeListeners();
}

void RaiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace ircd
