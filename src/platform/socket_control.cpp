#include "platform/socket_control.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/socket_helpers.h"

namespace ircd {

namespace {

// How many clients ahead a shared write fetches.
constexpr std::size_t kLookAhead = 8;

}  // namespace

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
void SocketControl::Tell(const ClientConnection& client, When when, Fn fn) {
    const int index = client.index;
    if (when == When::kNow) {
        fn(index);
        return;
    }
    const ClientConnection::Id id = client.id;
    auto task = [this, index, id, fn = std::move(fn)]() mutable {
        const ClientConnection* now = Attached(index);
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
      listeners_(loop, Listeners::Events{events_.onAccept, events_.onListenerError},
                 [this](EventLoop::Task task) { DeferGuarded(std::move(task)); }),
      closing_(loop, [this](ClientConnection& c, Clock::time_point now) { LookAtClosing(c, now); }),
      read_buffer_(new char[kReadChunk]),
      pieces_out_(new ::iovec[IOV_MAX]) {}

SocketControl::~SocketControl() {
    for (auto& [id, client] : connections_) {
        client->StopWatching(loop_);
        client->queue.Release(blocks_);
    }
}

bool SocketControl::SetListenerPort(int listener, std::string_view port) {
    return listeners_.SetPort(listener, port);
}

std::int32_t SocketControl::ListenerPort(int listener) const {
    return listeners_.Port(listener);
}

bool SocketControl::Listen(int listener) {
    return listeners_.Listen(listener);
}

void SocketControl::CloseListener(int listener) {
    listeners_.Close(listener);
}

void SocketControl::UnloadListener(int listener) {
    listeners_.Unload(listener);
}

bool SocketControl::IsListening(int listener) const {
    return listeners_.IsListening(listener);
}

std::vector<int> SocketControl::OpenListeners() const {
    return listeners_.Open();
}

bool SocketControl::AcceptClient(int index, int handle) {
    if (!listeners_.IsPending(handle) || index < 0 || Attached(index)) return false;
    auto client = std::make_unique<ClientConnection>();
    ClientConnection* c = client.get();
    c->id = next_id_++;
    c->index = index;
    if (!c->Open(handle, send_buffer_, kReceiveBuffer, loop_,
                 [this, c](std::uint32_t ev) { OnClientEvent(*c, ev); }))
        return false;
    c->fd = listeners_.TakePending(handle);
    if (static_cast<std::size_t>(index) >= attached_.size()) attached_.resize(index + 1, nullptr);
    attached_[index] = c;
    connections_[c->id] = std::move(client);
    return true;
}

void SocketControl::CloseHandle(int handle) {
    listeners_.ClosePending(handle);
}

[[gnu::always_inline]] inline ClientConnection* SocketControl::Attached(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= attached_.size()) return nullptr;
    return attached_[index];
}

bool SocketControl::IsLoaded(int index) const {
    return Attached(index) != nullptr;
}

int SocketControl::State(int index) const {
    const ClientConnection* c = Attached(index);
    return c && c->life == Life::kOpen ? kStateOpen : kStateClosed;
}

std::string SocketControl::PeerAddress(int index) const {
    const ClientConnection* c = Attached(index);
    return c ? c->peer_address : std::string();
}

std::string SocketControl::LocalAddress(int index) const {
    const ClientConnection* c = Attached(index);
    return c ? c->local_address : std::string();
}

std::int32_t SocketControl::LocalPort(int index) const {
    const ClientConnection* c = Attached(index);
    return c ? c->local_port : 0;
}

std::size_t SocketControl::QueuedBytes(int index) const {
    const ClientConnection* c = Attached(index);
    return c ? c->queue.Owed() : 0;
}

void SocketControl::PauseReading(int index) {
    ClientConnection* c = Attached(index);
    if (c == nullptr || c->read_paused) return;
    c->read_paused = true;
    c->Watch(loop_);
}

void SocketControl::ResumeReading(int index) {
    ClientConnection* c = Attached(index);
    if (c == nullptr || !c->read_paused) return;
    c->read_paused = false;
    c->Watch(loop_);
}

std::size_t SocketControl::ClosingCount() const {
    return closing_.Count();
}

bool SocketControl::Backlogged(int index) const {
    const ClientConnection* c = Attached(index);
    if (c == nullptr) return false;
    return c->life != Life::kOpen || c->queue.Owed() > limits_.HighWater();
}

bool SocketControl::Drained(int index) const {
    const ClientConnection* c = Attached(index);
    return c == nullptr || c->queue.Owed() <= limits_.LowWater();
}

void SocketControl::NotifyWhenDrained(int index) {
    ClientConnection* c = Attached(index);
    if (c == nullptr || c->life != Life::kOpen) return;
    c->drain_watch = true;
    TellIfDrained(*c);
}

void SocketControl::TellIfDrained(ClientConnection& c) {
    if (!c.drain_watch || !Drained(c.index)) return;
    c.drain_watch = false;
    Tell(c, When::kAsTask, [this](int at) {
        if (events_.onDrained) events_.onDrained(at);
    });
}

std::uint64_t SocketControl::BytesDelivered(int index) const {
    const ClientConnection* c = Attached(index);
    return c ? c->Delivered() : 0;
}

void SocketControl::Write(int index, std::string_view text) {
    const ClientConnection* c = Attached(index);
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
            if (const ClientConnection* ahead = Attached(indexes[i + kLookAhead])) {
                __builtin_prefetch(ahead);
                ahead->queue.Prefetch();
            }
        }
        ClientConnection* c = Attached(indexes[i]);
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

void SocketControl::JudgeOverCap(ClientConnection& c) {
    // The cap is for what the peer has not taken: a burst that its socket takes now is no
    // reason to end a connection that keeps up.
    if (!FlushClient(c) || c.queue.Owed() <= limits_.cap) return;
    Drop(c, Cause::kOverCap, When::kAfterEvent);
}

[[gnu::always_inline]] inline void SocketControl::MarkDirty(ClientConnection& client) {
    if (client.dirty) return;
    client.dirty = true;
    dirty_.push_back(&client);
}

void SocketControl::FlushAll() {
    std::vector<ClientConnection*> clients;
    clients.swap(dirty_);
    for (ClientConnection* client : clients) {
        ClientConnection& c = *client;
        c.dirty = false;
        if (c.life == Life::kFinished || c.life == Life::kDropped) continue;
        // A connection waiting for EPOLLOUT has a full kernel buffer; its event writes next.
        if (!c.want_write && !FlushClient(c)) continue;
        if (c.life == Life::kClosing && c.queue.Empty()) EndSending(c);
    }
    clients.clear();
    if (dirty_.empty()) dirty_.swap(clients);
}

bool SocketControl::FlushClient(ClientConnection& c) {
    if (c.life == Life::kDropped || c.life == Life::kFinished) return false;
    if (c.Send(blocks_, pieces_out_.get(), send_calls_, loop_) != 0) {
        // Inside a write of the owner's, which must not hear of the end before it returns.
        Broken(c, When::kAfterEvent);
        return false;
    }
    TellIfDrained(c);
    return true;
}

void SocketControl::OnClientEvent(ClientConnection& c, std::uint32_t events) {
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

void SocketControl::ReadClient(ClientConnection& c) {
    // One chunk per event: level-triggered epoll brings the rest, and other connections get
    // their turn in between.
    const ssize_t n = c.Read(read_buffer_.get(), kReadChunk);
    if (n > 0) {
        // A closing connection's input is read only so that closing does not reset it.
        if (c.life == Life::kOpen && events_.onRead)
            events_.onRead(c.index, std::string_view(read_buffer_.get(), static_cast<size_t>(n)));
        return;
    }
    if (n < 0 && TransientError(errno)) return;
    if (n < 0) {
        Broken(c, When::kNow);
        return;
    }
    c.read_eof = true;
    if (c.life == Life::kShut) {
        BothShut(c);
        return;
    }
    c.Watch(loop_);
    if (c.life != Life::kOpen) return;
    c.life = Life::kLost;
    if (events_.onDisconnect) events_.onDisconnect(c.index);
}

void SocketControl::Broken(ClientConnection& c, When tell) {
    switch (c.life) {
        case Life::kOpen:
        case Life::kLost:
            Drop(c, Cause::kBroken, tell);
            return;
        case Life::kClosing:
        case Life::kShut:
            FinishClosing(c, Close::kReset);
            return;
        case Life::kDropped:
        case Life::kFinished:
            return;
    }
}

void SocketControl::Drop(ClientConnection& c, Cause cause, When tell) {
    const bool told = c.life != Life::kOpen;
    c.life = Life::kDropped;
    c.queue.Release(blocks_);
    c.want_write = false;
    c.drain_watch = false;
    c.StopWatching(loop_);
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

void SocketControl::ResetSocket(ClientConnection& c) {
    if (c.Reset()) listeners_.Resume();
}

void SocketControl::Disconnect(int index) {
    ClientConnection* attached = Attached(index);
    if (attached == nullptr) return;
    ClientConnection& c = *attached;
    attached_[index] = nullptr;
    // What a dropped connection owed is gone already; it has nothing to linger for.
    if (c.life == Life::kDropped) {
        FinishClosing(c, Close::kReset);
        return;
    }
    c.life = Life::kClosing;
    c.drain_watch = false;
    closing_.Begin(c, Clock::now());
    // The flush sends what is left and then shuts the connection down.
    MarkDirty(c);
}

void SocketControl::EndSending(ClientConnection& c) {
    if (c.life == Life::kClosing) {
        c.life = Life::kShut;
        if (::shutdown(c.fd.get(), SHUT_WR) != 0) {
            FinishClosing(c, Close::kReset);
            return;
        }
    }
    if (c.read_eof) BothShut(c);
}

void SocketControl::BothShut(ClientConnection& c) {
    if (Settle(c, ClosingConnections::JudgeBothShut(c))) return;
    // Shut both ways, the socket reports EPOLLHUP at every wait, whatever it is watched for:
    // only the looks can tell when the peer has taken everything.
    c.StopWatching(loop_);
}

void SocketControl::LookAtClosing(ClientConnection& c, Clock::time_point now) {
    if (c.life == Life::kClosing && !c.queue.Empty()) {
        if (!FlushClient(c)) return;
        if (c.queue.Empty()) {
            EndSending(c);
            if (c.life == Life::kFinished) return;
        }
    }
    Settle(c, closing_.Judge(c, now));
}

bool SocketControl::Settle(ClientConnection& c, ClosingConnections::Verdict verdict) {
    if (verdict == ClosingConnections::Verdict::kWait) return false;
    FinishClosing(c,
                  verdict == ClosingConnections::Verdict::kReset ? Close::kReset : Close::kOrderly);
    return true;
}

void SocketControl::FinishClosing(ClientConnection& c, Close how) {
    if (c.life == Life::kFinished) return;
    if (c.Detached()) closing_.End(c);
    c.life = Life::kFinished;
    c.StopWatching(loop_);
    if (how == Close::kReset) ResetSocket(c);
    c.fd.reset();
    c.queue.Release(blocks_);
    // Handlers up the stack may still hold the record; it goes once they have returned.
    const ClientConnection::Id id = c.id;
    DeferGuarded([this, id] {
        auto it = connections_.find(id);
        if (it == connections_.end()) return;
        if (it->second->dirty) std::erase(dirty_, it->second.get());
        connections_.erase(it);
    });
    listeners_.Resume();
}

void RaiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace ircd
