#include "platform/socket_control.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "platform/unique_fd.h"

namespace ircd {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kAcceptPause{1000};
// Blocks kept for reuse once their queues have sent them. None under AddressSanitizer, so that
// a block used after its last queue let it go is caught.
#if defined(__SANITIZE_ADDRESS__)
#define IRCD_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IRCD_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef IRCD_ADDRESS_SANITIZER
constexpr std::size_t kSpareBlocks = 0;
#else
constexpr std::size_t kSpareBlocks = 8;
#endif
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

// Text that queues refer to: written once, never changed where written, freed with the last
// reference. A shared block gathers the texts of many writes, for one client or many, one after
// the other; a private one holds what a single queue owes.
struct SocketControl::Block {
    std::uint32_t refs = 0;
    std::uint32_t used = 0;
    std::uint32_t capacity = 0;
    bool shared = false;

    char* data() { return reinterpret_cast<char*>(this + 1); }
    std::size_t Room() const { return capacity - used; }
};

struct SocketControl::Client {
    // What a delivery touches comes first.
    struct Piece {
        Block* block = nullptr;
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };
    // Text still to send: pieces[head..] and then `last` (when it has a block), each a range of
    // a block. The last piece is kept here, since most texts only lengthen it; the sent front of
    // `pieces` is dropped once it is the larger part, so sending costs no more than linear time.
    Piece last;
    std::size_t owed = 0;
    bool dirty = false;
    bool want_write = false;
    bool exceeded = false;
    bool broken = false;
    int index = 0;
    ClientId id = 0;
    std::size_t shared_pieces = 0;
    std::vector<Piece> pieces;
    std::size_t head = 0;

    UniqueFd fd;
    EventLoop::WatchId watch = 0;
    std::uint32_t watched = 0;
    std::string peer_address;
    std::string local_address;
    std::int32_t local_port = 0;
    // The owner has been told (or will be) that the peer is gone; no more events for it.
    bool lost = false;
    bool read_eof = false;
    bool read_paused = false;
    bool closing = false;
    bool shut = false;
    bool finished = false;
    bool has_deadline = false;
    Deadlines::iterator deadline;

    std::size_t Queued() const { return owed; }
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
    : loop_(loop),
      events_(std::move(events)),
      read_buffer_(new char[kReadChunk]),
      pieces_out_(new ::iovec[IOV_MAX]) {}

SocketControl::~SocketControl() {
    if (reaper_) loop_.CancelTimer(reaper_);
    for (auto& [index, listener] : listeners_) CloseListener(index);
    for (auto& [id, client] : connections_) {
        if (client->watch) loop_.Unwatch(client->watch);
        ReleaseQueue(*client);
    }
    for (void* spare : spare_blocks_) ::munmap(spare, kSharedBlock);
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
    const Client* c = Attached(index);
    if (!c || c->broken) return;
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
    Block* block = shared_block_;
    if (block == nullptr || block->Room() < text.size()) {
        block = NewBlock(text.size(), true);
        shared_bytes_ += block->capacity;
        // The old block lives on in the queues that refer to it.
        shared_block_ = block;
    }
    const std::uint32_t begin = block->used;
    std::memcpy(block->data() + begin, text.data(), text.size());
    block->used += static_cast<std::uint32_t>(text.size());
    const std::uint32_t end = block->used;
    // Held while the queues take it, since a compaction may drop every other reference.
    ++block->refs;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        // The clients lie all over the heap; asking for one a few steps ahead hides the wait.
        if (i + kLookAhead < indexes.size()) {
            if (const Client* ahead = Attached(indexes[i + kLookAhead])) {
                __builtin_prefetch(ahead);
                __builtin_prefetch(&ahead->id);
            }
        }
        Client* c = Attached(indexes[i]);
        if (!c || c->broken) continue;
        Enqueue(*c, block, begin, end);
        AfterEnqueue(*c);
        if (c->want_write && c->shared_pieces * kSharedBlock > 4 * c->owed + 8 * kSharedBlock)
            Compact(*c);
    }
    DropReference(block);
}

[[gnu::always_inline]] inline void SocketControl::Enqueue(Client& c, Block* block,
                                                          std::uint32_t begin, std::uint32_t end) {
    c.owed += end - begin;
    if (c.last.block == block && c.last.end == begin) {
        c.last.end = end;
        return;
    }
    if (c.last.block != nullptr) c.pieces.push_back(c.last);
    c.last = {block, begin, end};
    ++block->refs;
    if (block->shared) ++c.shared_pieces;
}

[[gnu::always_inline]] inline void SocketControl::AfterEnqueue(Client& c) {
    MarkDirty(c);
    if (!c.exceeded && c.Queued() > send_queue_cap_) ReportExceeded(c);
}

void SocketControl::ReportExceeded(Client& c) {
    c.exceeded = true;
    const int index = c.index;
    const ClientId id = c.id;
    DeferGuarded([this, index, id] {
        const Client* now = Attached(index);
        if (now == nullptr || now->id != id) return;
        if (events_.onSendQueueExceeded) events_.onSendQueueExceeded(index);
    });
}

// Each block is pages of its own, so that the memory of drained queues goes back to the system
// at once instead of leaving holes in the heap; a few spare ones save the system calls.
SocketControl::Block* SocketControl::NewBlock(std::size_t text_size, bool shared) {
    std::size_t bytes = kSharedBlock;
    if (text_size + sizeof(Block) > kSharedBlock) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        bytes = (text_size + sizeof(Block) + page - 1) / page * page;
    }
    void* memory = nullptr;
    if (bytes == kSharedBlock && !spare_blocks_.empty()) {
        memory = spare_blocks_.back();
        spare_blocks_.pop_back();
    } else {
        memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
    }
    auto* block = new (memory) Block;
    block->capacity = static_cast<std::uint32_t>(bytes - sizeof(Block));
    block->shared = shared;
    return block;
}

void SocketControl::FreeBlock(Block* block) {
    const std::size_t bytes = block->capacity + sizeof(Block);
    block->~Block();
    if (bytes == kSharedBlock && spare_blocks_.size() < kSpareBlocks) {
        spare_blocks_.push_back(block);
        return;
    }
    ::munmap(block, bytes);
}

void SocketControl::Release(Client& c, Block* block) {
    if (block->shared) --c.shared_pieces;
    DropReference(block);
}

void SocketControl::DropReference(Block* block) {
    if (--block->refs != 0) return;
    if (block->shared) {
        shared_bytes_ -= block->capacity;
        if (block == shared_block_) shared_block_ = nullptr;
    }
    FreeBlock(block);
}

void SocketControl::ReleaseQueue(Client& c) {
    for (std::size_t i = c.head; i < c.pieces.size(); ++i) Release(c, c.pieces[i].block);
    if (c.last.block != nullptr) Release(c, c.last.block);
    std::vector<Client::Piece>().swap(c.pieces);
    c.last = {};
    c.head = 0;
    c.owed = 0;
}

void SocketControl::Consume(Client& c, std::size_t n) {
    c.owed -= n;
    while (n > 0 && c.head < c.pieces.size()) {
        Client::Piece& piece = c.pieces[c.head];
        const std::size_t length = piece.end - piece.begin;
        if (n < length) {
            piece.begin += static_cast<std::uint32_t>(n);
            n = 0;
            break;
        }
        n -= length;
        Release(c, piece.block);
        ++c.head;
    }
    if (n > 0) {
        if (n < c.last.end - c.last.begin) {
            c.last.begin += static_cast<std::uint32_t>(n);
        } else {
            Release(c, c.last.block);
            c.last = {};
        }
    }
    if (c.head == c.pieces.size()) {
        // A drained queue gives its memory back.
        c.head = 0;
        std::vector<Client::Piece>().swap(c.pieces);
    } else if (c.head >= c.pieces.size() / 2) {
        c.pieces.erase(c.pieces.begin(), c.pieces.begin() + static_cast<std::ptrdiff_t>(c.head));
        c.head = 0;
    }
}

void SocketControl::Compact(Client& c) {
    Block* block = NewBlock(c.owed, false);
    const auto copy = [block](const Client::Piece& piece) {
        std::memcpy(block->data() + block->used, piece.block->data() + piece.begin,
                    piece.end - piece.begin);
        block->used += piece.end - piece.begin;
    };
    for (std::size_t i = c.head; i < c.pieces.size(); ++i) copy(c.pieces[i]);
    copy(c.last);
    const std::size_t owed = c.owed;
    ReleaseQueue(c);
    c.last = {block, 0, block->used};
    block->refs = 1;
    c.owed = owed;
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
        if (c.finished) continue;
        // A connection waiting for EPOLLOUT has a full kernel buffer; its event writes next.
        if (!c.want_write && !FlushClient(c)) continue;
        if (c.closing && c.Queued() == 0) AfterDrained(c);
    }
    clients.clear();
    if (dirty_.empty()) dirty_.swap(clients);
}

bool SocketControl::FlushClient(Client& c) {
    if (c.broken || c.finished) return false;
    // More pieces than one call takes go out in further calls while the kernel takes them all.
    while (c.Queued() > 0) {
        const std::size_t waiting = c.pieces.size() - c.head;
        const std::size_t count = std::min<std::size_t>(waiting, IOV_MAX - 1);
        std::size_t length = 0;
        const auto add = [&](std::size_t i, const Client::Piece& piece) {
            pieces_out_[i].iov_base = piece.block->data() + piece.begin;
            pieces_out_[i].iov_len = piece.end - piece.begin;
            length += piece.end - piece.begin;
        };
        for (std::size_t i = 0; i < count; ++i) add(i, c.pieces[c.head + i]);
        const bool with_last = count == waiting;
        if (with_last) add(count, c.last);
        msghdr message{};
        message.msg_iov = pieces_out_.get();
        message.msg_iovlen = count + (with_last ? 1 : 0);
        ++send_calls_;
        ssize_t n = ::sendmsg(c.fd.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (!Transient(errno)) {
                Broken(c, true);
                return false;
            }
            n = 0;
        }
        Consume(c, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < length) break;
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
    ReleaseQueue(c);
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
    ReleaseQueue(c);
    if (c.has_deadline) {
        closing_.erase(c.deadline);
        c.has_deadline = false;
    }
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
