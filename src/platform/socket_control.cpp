#include "platform/socket_control.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/unique_fd.h"

namespace ircd {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kAcceptPause{1000};
// How often a closing connection that owes text is written to: the kernel raises EPOLLOUT only
// once a third of its buffer is free, which a slow reader may take seconds to free. The looks
// fall on a grid of this step, so that any number of closing connections costs four wake-ups a
// second.
constexpr std::chrono::milliseconds kClosingPoll{250};

Clock::time_point OnClosingGrid(Clock::time_point t) {
    const auto step = std::chrono::duration_cast<Clock::duration>(kClosingPoll);
    return Clock::time_point((t.time_since_epoch() + step - Clock::duration(1)) / step * step);
}
// How many clients ahead a shared write fetches.
constexpr std::size_t kLookAhead = 8;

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

// What the kernel holds that the peer has not acknowledged; 0 when it cannot tell.
std::uint64_t Unacknowledged(const UniqueFd& fd) {
    int bytes = 0;
    if (!fd || ::ioctl(fd.get(), SIOCOUTQ, &bytes) != 0 || bytes < 0) return 0;
    return static_cast<std::uint64_t>(bytes);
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
    // Lost: the peer closed, its last lines still go. Dropped: the socket failed or passed the
    // cap, nothing more goes. The owner hears of either once; closing and shut are detached.
    enum class Life : std::uint8_t { kOpen, kLost, kDropped, kClosing, kShut, kFinished };

    // What a shared write reads of every client it reaches lies first, close together, so that
    // each client costs it as few cache lines as can be.
    Life life = Life::kOpen;
    bool dirty = false;
    // The kernel's buffer is full: the connection waits for EPOLLOUT.
    bool want_write = false;
    // onDrained is wanted once the queue falls to the low-water mark.
    bool drain_watch = false;
    int index = 0;
    ClientId id = 0;
    SendQueue queue;
    // Bytes the kernel has taken from the queue.
    std::uint64_t handed = 0;

    UniqueFd fd;
    EventLoop::WatchId watch = 0;
    std::uint32_t watched = 0;
    std::string peer_address;
    std::string local_address;
    std::int32_t local_port = 0;
    bool read_eof = false;
    bool read_paused = false;
    // Its entry in closing_, while closing or shut.
    Deadlines::iterator deadline;

    bool AcceptsText() const { return life == Life::kOpen || life == Life::kLost; }
    bool Detached() const { return life == Life::kClosing || life == Life::kShut; }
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

template <typename Fn>
void SocketControl::Tell(const Client& client, When when, Fn fn) {
    const int index = client.index;
    if (when == When::kNow) {
        fn(index);
        return;
    }
    const ClientId id = client.id;
    auto task = [this, index, id, fn = std::move(fn)]() mutable {
        const Client* now = Attached(index);
        if (now == nullptr || now->id != id) return;
        fn(index);
    };
    if (when == When::kAfterEvent) {
        DeferGuarded(std::move(task));
        return;
    }
    loop_.Post([alive = std::weak_ptr<char>(alive_), task = std::move(task)]() mutable {
        if (!alive.expired()) task();
    });
}

SocketControl::SocketControl(EventLoop& loop, Events events)
    : loop_(loop),
      events_(std::move(events)),
      read_buffer_(new char[kReadChunk]),
      pieces_out_(new ::iovec[IOV_MAX]) {}

SocketControl::~SocketControl() {
    if (reaper_) loop_.CancelTimer(reaper_);
    for (auto& [index, listener] : listeners_) CloseListener(index);
    for (auto& [id, client] : connections_) {
        if (client->watch) loop_.Unwatch(client->watch);
        client->queue.Release(blocks_);
    }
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

    if (send_buffer_ > 0)
        ::setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &send_buffer_, sizeof send_buffer_);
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

[[gnu::always_inline]] inline SocketControl::Client* SocketControl::Attached(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= attached_.size()) return nullptr;
    return attached_[index];
}

bool SocketControl::IsLoaded(int index) const {
    return Attached(index) != nullptr;
}

int SocketControl::State(int index) const {
    const Client* c = Attached(index);
    return c && c->life == Client::Life::kOpen ? kStateOpen : kStateClosed;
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
    return c ? c->queue.Owed() : 0;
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

bool SocketControl::Backlogged(int index) const {
    const Client* c = Attached(index);
    if (c == nullptr) return false;
    return c->life != Client::Life::kOpen || c->queue.Owed() > limits_.HighWater();
}

void SocketControl::NotifyWhenDrained(int index) {
    Client* c = Attached(index);
    if (c == nullptr || c->life != Client::Life::kOpen) return;
    c->drain_watch = true;
    TellIfDrained(*c);
}

void SocketControl::TellIfDrained(Client& c) {
    if (!c.drain_watch || c.queue.Owed() > limits_.LowWater()) return;
    c.drain_watch = false;
    Tell(c, When::kAsTask, [this](int at) {
        if (events_.onDrained) events_.onDrained(at);
    });
}

std::uint64_t SocketControl::BytesDelivered(int index) const {
    const Client* c = Attached(index);
    return c ? Delivered(*c) : 0;
}

std::uint64_t SocketControl::Delivered(const Client& c) const {
    if (!c.fd) return 0;
    // What the kernel took less what it still holds unacknowledged.
    return c.handed - std::min(c.handed, Unacknowledged(c.fd));
}

void SocketControl::Write(int index, std::string_view text) {
    const Client* c = Attached(index);
    if (!c || !c->AcceptsText()) return;
    // A client's own text goes with the shared ones: a burst of replies to many clients then
    // costs a few blocks, not one per client, and a client's replies in a row form one piece.
    WriteSharedTo(std::span<const int>(&index, 1), text);
}

void SocketControl::WriteShared(std::span<const int> indexes, std::string_view text) {
    WriteSharedTo(indexes, text);
}

void SocketControl::WriteShared(std::span<const std::int16_t> indexes, std::string_view text) {
    WriteSharedTo(indexes, text);
}

template <typename Index>
void SocketControl::WriteSharedTo(std::span<const Index> indexes, std::string_view text) {
    if (text.empty() || indexes.empty()) return;
    const SendBlocks::Text placed = blocks_.AddShared(text);
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        // The clients lie all over the heap; asking for one a few steps ahead hides the wait.
        if (i + kLookAhead < indexes.size()) {
            if (const Client* ahead = Attached(indexes[i + kLookAhead])) {
                __builtin_prefetch(ahead);
                ahead->queue.Prefetch();
            }
        }
        Client* c = Attached(indexes[i]);
        if (!c || !c->AcceptsText()) continue;
        c->queue.Append(placed.block, placed.begin, placed.end);
        MarkDirty(*c);
        if (c->queue.Owed() > limits_.cap)
            JudgeOverCap(*c);
        else if (c->want_write && c->queue.WorthCompacting())
            c->queue.Compact(blocks_);
    }
    blocks_.Drop(placed.block);
}

void SocketControl::JudgeOverCap(Client& c) {
    // The cap is for what the peer has not taken: a burst that its socket takes now is no
    // reason to end a connection that keeps up.
    if (!FlushClient(c) || c.queue.Owed() <= limits_.cap) return;
    Drop(c, Cause::kOverCap, When::kAfterEvent);
}

[[gnu::always_inline]] inline void SocketControl::MarkDirty(Client& client) {
    if (client.dirty) return;
    client.dirty = true;
    dirty_.push_back(&client);
}

void SocketControl::FlushAll() {
    std::vector<Client*> clients;
    clients.swap(dirty_);
    for (Client* client : clients) {
        Client& c = *client;
        c.dirty = false;
        if (c.life == Client::Life::kFinished || c.life == Client::Life::kDropped) continue;
        // A connection waiting for EPOLLOUT has a full kernel buffer; its event writes next.
        if (!c.want_write && !FlushClient(c)) continue;
        if (c.life == Client::Life::kClosing && c.queue.Empty()) EndSending(c);
    }
    clients.clear();
    if (dirty_.empty()) dirty_.swap(clients);
}

bool SocketControl::FlushClient(Client& c) {
    if (c.life == Client::Life::kDropped || c.life == Client::Life::kFinished) return false;
    const std::size_t owed = c.queue.Owed();
    const int failed = c.queue.WriteTo(c.fd.get(), pieces_out_.get(), send_calls_, blocks_);
    c.handed += owed - c.queue.Owed();
    if (failed != 0) {
        // Inside a write of the owner's, which must not hear of the end before it returns.
        Broken(c, When::kAfterEvent);
        return false;
    }
    c.want_write = !c.queue.Empty();
    WatchEvents(c);
    TellIfDrained(c);
    return true;
}

void SocketControl::WatchEvents(Client& c) {
    if (!c.watch) return;
    const std::uint32_t wanted =
        (c.read_eof || (c.read_paused && !c.Detached()) ? 0u : std::uint32_t{EPOLLIN}) |
        (c.want_write ? std::uint32_t{EPOLLOUT} : 0u);
    if (wanted == c.watched) return;
    loop_.Modify(c.watch, wanted);
    c.watched = wanted;
}

void SocketControl::OnClientEvent(Client& c, std::uint32_t events) {
    using Life = Client::Life;
    if (c.life == Life::kFinished || c.life == Life::kDropped) return;
    if (events & EPOLLOUT) {
        if (!FlushClient(c)) return;
        if (c.queue.Empty()) {
            if (c.life == Life::kClosing) {
                EndSending(c);
                if (c.life == Life::kFinished) return;
            } else if (c.life == Life::kOpen && events_.onWriteReady) {
                events_.onWriteReady(c.index);
                if (c.life == Life::kFinished || c.life == Life::kDropped) return;
            }
        }
    }
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        if (!c.read_eof)
            ReadClient(c);
        else if (events & (EPOLLHUP | EPOLLERR))
            Broken(c, When::kNow);
    }
}

void SocketControl::ReadClient(Client& c) {
    // One chunk per event: level-triggered epoll brings the rest, and other connections get
    // their turn in between.
    const ssize_t n = ::recv(c.fd.get(), read_buffer_.get(), kReadChunk, MSG_DONTWAIT);
    if (n > 0) {
        // A closing connection's input is read only so that closing does not reset it.
        if (c.life == Client::Life::kOpen && events_.onRead)
            events_.onRead(c.index, std::string_view(read_buffer_.get(), static_cast<size_t>(n)));
        return;
    }
    if (n < 0 && TransientError(errno)) return;
    if (n < 0) {
        Broken(c, When::kNow);
        return;
    }
    c.read_eof = true;
    WatchEvents(c);
    if (c.Detached()) {
        if (c.life == Client::Life::kShut) FinishClosing(c, Close::kOrderly);
        return;
    }
    if (c.life != Client::Life::kOpen) return;
    c.life = Client::Life::kLost;
    if (events_.onDisconnect) events_.onDisconnect(c.index);
}

void SocketControl::Broken(Client& c, When tell) {
    switch (c.life) {
        case Client::Life::kOpen:
        case Client::Life::kLost:
            Drop(c, Cause::kBroken, tell);
            return;
        case Client::Life::kClosing:
        case Client::Life::kShut:
            FinishClosing(c, Close::kReset);
            return;
        case Client::Life::kDropped:
        case Client::Life::kFinished:
            return;
    }
}

void SocketControl::Drop(Client& c, Cause cause, When tell) {
    const bool told = c.life != Client::Life::kOpen;
    c.life = Client::Life::kDropped;
    c.queue.Release(blocks_);
    c.want_write = false;
    c.drain_watch = false;
    if (c.watch) loop_.Unwatch(c.watch);
    c.watch = 0;
    // Nothing more goes to it, so what the kernel still holds for it would only wait there for
    // a peer that does not read.
    ResetSocket(c);
    if (told) return;
    if (cause == Cause::kOverCap) {
        Tell(c, tell, [this](int at) {
            if (events_.onSendQueueExceeded) events_.onSendQueueExceeded(at);
        });
        return;
    }
    Tell(c, tell, [this](int at) {
        if (events_.onDisconnect) events_.onDisconnect(at);
    });
}

void SocketControl::ResetSocket(Client& c) {
    if (!c.fd) return;
    const linger reset{1, 0};
    ::setsockopt(c.fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    c.fd.reset();
    ResumeListeners();
}

void SocketControl::Disconnect(int index) {
    Client* attached = Attached(index);
    if (attached == nullptr) return;
    Client& c = *attached;
    attached_[index] = nullptr;
    // What a dropped connection owed is gone already; it has nothing to linger for.
    if (c.life == Client::Life::kDropped) {
        FinishClosing(c, Close::kReset);
        return;
    }
    c.life = Client::Life::kClosing;
    c.drain_watch = false;
    const Clock::time_point now = Clock::now();
    c.deadline =
        closing_.emplace(OnClosingGrid(now + std::min<Clock::duration>(kClosingPoll, linger_)),
                         Closing{c.id, now, now, Delivered(c)});
    ArmReaper();
    // The flush sends what is left and then shuts the connection down.
    MarkDirty(c);
}

void SocketControl::EndSending(Client& c) {
    if (c.life == Client::Life::kClosing) {
        c.life = Client::Life::kShut;
        if (::shutdown(c.fd.get(), SHUT_WR) != 0) {
            FinishClosing(c, Close::kReset);
            return;
        }
    }
    if (c.read_eof) FinishClosing(c, Close::kOrderly);
}

void SocketControl::LookAtClosing(Client& c, Clock::time_point now) {
    if (c.life == Client::Life::kClosing && !c.queue.Empty()) {
        if (!FlushClient(c)) return;
        if (c.queue.Empty()) {
            EndSending(c);
            if (c.life == Client::Life::kFinished) return;
        }
    }
    // Its queue only shrinks now, so a peer that keeps taking text is near its last line.
    Closing closing = c.deadline->second;
    const std::uint64_t delivered = Delivered(c);
    if (delivered != closing.delivered) {
        closing.delivered = delivered;
        closing.last_taken = now;
    }
    const Clock::time_point end =
        std::min(closing.last_taken + linger_, closing.since + linger_limit_);
    if (now >= end) {
        // A peer that stopped taking text loses what it has not taken; a reset frees it at
        // once, where a close would leave it to the kernel's probes for minutes.
        const bool owes = !c.queue.Empty() || Unacknowledged(c.fd) > 0;
        FinishClosing(c, owes ? Close::kReset : Close::kOrderly);
        return;
    }
    closing_.erase(c.deadline);
    c.deadline = closing_.emplace(OnClosingGrid(std::min(now + kClosingPoll, end)), closing);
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
        LookAtClosing(*connections_.at(closing_.begin()->second.id), now);
    ArmReaper();
}

void SocketControl::FinishClosing(Client& c, Close how) {
    if (c.life == Client::Life::kFinished) return;
    if (c.Detached()) closing_.erase(c.deadline);
    c.life = Client::Life::kFinished;
    if (c.watch) loop_.Unwatch(c.watch);
    c.watch = 0;
    if (how == Close::kReset) ResetSocket(c);
    c.fd.reset();
    c.queue.Release(blocks_);
    // Handlers up the stack may still hold the record; it goes once they have returned.
    const ClientId id = c.id;
    DeferGuarded([this, id] {
        auto it = connections_.find(id);
        if (it == connections_.end()) return;
        if (it->second->dirty) std::erase(dirty_, it->second.get());
        connections_.erase(it);
    });
    ResumeListeners();
}

void RaiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace ircd
