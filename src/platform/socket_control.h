#pragma once

#include <sys/uio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/client_connection.h"
#include "platform/closing_connections.h"
#include "platform/event_loop.h"
#include "platform/listeners.h"
#include "platform/send_queue.h"

namespace ircd {

// Listening and connected TCP sockets over non-blocking POSIX calls, addressed by element
// numbers the owner chooses (listeners 0..n, clients by any positive index). Events reach the
// owner through the callbacks below, always on the loop's thread. It holds the listeners, the
// connections and those closing, and says when the owner hears of each.
class SocketControl {
  public:
    struct Events {
        // A connection is pending on a listener; `handle` is the accepted descriptor, which the
        // owner gives to AcceptClient or hands back to CloseHandle.
        std::function<void(int listener, int handle)> onAccept;
        std::function<void(int index, std::string_view data)> onRead;
        std::function<void(int index)> onWriteReady;
        // The peer closed or reset the connection.
        std::function<void(int index)> onDisconnect;
        // A listener could not listen. `code` is kAddressInUse for a port already in use, else the
        // system's error number.
        std::function<void(int listener, int code, const std::string& description)> onListenerError;
        // A client owed more than the cap even after a write of what its socket took; delivered
        // once, after the current event. Nothing more is queued for it, and it is not read.
        std::function<void(int index)> onSendQueueExceeded;
        // A client that NotifyWhenDrained named owes no more than the low-water mark; delivered
        // once, as a task of its own, so that other connections' events come in between.
        std::function<void(int index)> onDrained;
    };

    static constexpr int kAddressInUse = Listeners::kAddressInUse;
    static constexpr int kStateOpen = 6;
    static constexpr int kStateClosed = 0;
    static constexpr std::size_t kReadChunk = 32 * 1024;
    // The kernel's send buffer of an accepted socket, as asked of it (Linux keeps twice this
    // for its bookkeeping, so a peer that never reads holds at most about 128 KiB of text there).
    // Left to itself the kernel grows it to megabytes per connection, a queue beside ours that
    // the cap cannot see. The price: at most that much is in flight to one client, some 1.3 MB/s
    // over a 100 ms round trip, plenty for IRC.
    static constexpr int kSendBuffer = 64 * 1024;
    // The kernel's receive buffer of an accepted socket, likewise doubled: while a client's
    // lines wait, what it sends next stays there unread, so this is what a waiting client's
    // input costs. Left to itself the kernel grows it to megabytes for a client that sent fast
    // before. The price: at most that much is in flight from one client, which IRC never needs.
    static constexpr int kReceiveBuffer = 64 * 1024;

    SocketControl(EventLoop& loop, Events events);
    ~SocketControl();
    SocketControl(const SocketControl&) = delete;
    SocketControl& operator=(const SocketControl&) = delete;

    // Listeners: IPv4, all addresses, SO_REUSEADDR. SetListenerPort takes a decimal port; port 0
    // lets the system choose, and ListenerPort reports the chosen one while listening. Listen
    // returns false only when the port text was not a port number; any other failure is
    // delivered later through onListenerError.
    bool SetListenerPort(int listener, std::string_view port);
    std::int32_t ListenerPort(int listener) const;
    bool Listen(int listener);
    // Closes the listener's socket; its port setting stays.
    void CloseListener(int listener);
    // Forgets the listener entirely.
    void UnloadListener(int listener);
    bool IsListening(int listener) const;
    std::vector<int> OpenListeners() const;

    // Clients. Only a handle that onAccept is delivering can be accepted or closed; one the owner
    // neither accepts nor closes is closed when onAccept returns.
    bool AcceptClient(int index, int handle);
    void CloseHandle(int handle);
    bool IsLoaded(int index) const;
    int State(int index) const;
    // Queues text; written when the loop flushes. Text that takes a queue past the cap is
    // written at once, and a connection that still owes more than the cap then is dropped: its
    // queue is let go, nothing more is queued for it, it is not read, and onSendQueueExceeded
    // follows.
    void Write(int index, std::string_view text);
    // Queues the same text for each index: one copy, shared by the queues, which hold
    // references to it. A block of such texts goes once the last queue has sent its part.
    void WriteShared(std::span<const int> indexes, std::string_view text);
    void WriteShared(std::span<const std::int16_t> indexes, std::string_view text);
    // Detaches the connection from its index: what was queued is still sent, then the socket is
    // shut down and closed. It waits for its peer as long as the peer keeps taking text, until
    // the peer has taken nothing for the linger time, and never longer than the limit; what
    // the peer has not taken then is thrown away with a reset. A dropped connection is closed at
    // once, with a reset. The index is free at once.
    void Disconnect(int index);
    std::string PeerAddress(int index) const;
    std::string LocalAddress(int index) const;
    std::int32_t LocalPort(int index) const;
    std::size_t QueuedBytes(int index) const;
    // Stops delivering the connection's data until ResumeReading; the peer is held back by TCP.
    void PauseReading(int index);
    void ResumeReading(int index);
    // Whether a long reply should wait before it adds more: the connection owes more than the
    // high-water mark, or it is ending. False for an index without a connection.
    bool Backlogged(int index) const;
    // Whether the connection owes no more than the low-water mark; true for an index without a
    // connection.
    bool Drained(int index) const;
    // Asks for onDrained once Drained holds.
    void NotifyWhenDrained(int index);
    // How much of what was written to the connection its peer has taken so far. It moves
    // while the peer reads, however much the kernel's buffers between the two still hold.
    std::uint64_t BytesDelivered(int index) const;

    // Sends what is queued, one write per connection (of up to IOV_MAX pieces); called by the
    // loop before it waits.
    void FlushAll();

    void SetSendQueueCap(std::size_t bytes) { limits_.cap = bytes; }
    const SendLimits& limits() const { return limits_; }
    // How long a closing connection waits for a peer that takes nothing, and how long at most
    // for one that keeps taking its last text.
    void SetLingerTime(std::chrono::milliseconds d) { closing_.SetLingerTime(d); }
    void SetLingerLimit(std::chrono::milliseconds d) { closing_.SetLingerLimit(d); }
    // For sockets accepted from now on; 0 leaves the size to the kernel.
    void SetSendBuffer(int bytes) { send_buffer_ = bytes; }
    // Connections detached by Disconnect that are still delivering their last text.
    std::size_t ClosingCount() const;

    // Send calls made so far, so tests can see that queued text goes out in one call.
    std::uint64_t SendCalls() const { return send_calls_; }
    // Bytes held by blocks of shared text that some queue still refers to.
    std::size_t SharedBlockBytes() const { return blocks_.SharedBytes(); }

    static constexpr std::size_t kSharedBlock = SendBlocks::kBlockSize;

  private:
    using Clock = std::chrono::steady_clock;
    using Life = ClientConnection::Life;
    // When the owner hears of a connection: inside the current call, after the current event,
    // or as a task of its own behind other connections' events.
    enum class When { kNow, kAfterEvent, kAsTask };
    // Why a connection stops taking text; it decides which event its owner gets.
    enum class Cause { kBroken, kOverCap };
    // How a socket is closed: with its last text still going out, or at once with a reset,
    // which frees what the kernel holds for it.
    enum class Close { kOrderly, kReset };

    ClientConnection* Attached(int index) const;
    void MarkDirty(ClientConnection& client);
    template <typename Index>
    void WriteSharedTo(std::span<const Index> indexes, std::string_view text);
    void JudgeOverCap(ClientConnection& client);
    // onDrained, once, when it is wanted and the queue has fallen to the low-water mark.
    void TellIfDrained(ClientConnection& client);
    // Returns false when the connection broke.
    bool FlushClient(ClientConnection& client);
    void OnClientEvent(ClientConnection& client, std::uint32_t events);
    void ReadClient(ClientConnection& client);
    // The socket failed: an open connection is dropped, a closing one closed.
    void Broken(ClientConnection& client, When tell);
    // Lets the queue go, stops watching and resets the socket; the owner is told unless it was
    // told already.
    void Drop(ClientConnection& client, Cause cause, When tell);
    // Closes the socket so that the kernel throws away what it holds for the peer.
    void ResetSocket(ClientConnection& client);
    // A closing connection's queue is empty: its sending side ends, and once the peer has
    // closed its side too, BothShut follows.
    void EndSending(ClientConnection& client);
    // Closes a connection shut both ways whose peer has taken everything; otherwise leaves it
    // to the looks, unwatched.
    void BothShut(ClientConnection& client);
    // Writes what a closing connection owes, then lets the closing connections judge it.
    void LookAtClosing(ClientConnection& client, Clock::time_point now);
    // Closes the connection as the verdict says; false when it is to wait.
    bool Settle(ClientConnection& client, ClosingConnections::Verdict verdict);
    void FinishClosing(ClientConnection& client, Close how);
    // Runs fn for the connection still attached under (index, id), at the time `when` says.
    template <typename Fn>
    void Tell(const ClientConnection& client, When when, Fn fn);
    template <typename Fn>
    void DeferGuarded(Fn fn);

    EventLoop& loop_;
    Events events_;
    SendBlocks blocks_;
    SendLimits limits_;
    Listeners listeners_;
    // Every connection, attached to an index or closing, by an id that is never reused, so
    // deferred work can tell whether its connection still exists.
    std::unordered_map<ClientConnection::Id, std::unique_ptr<ClientConnection>> connections_;
    // The connection each element holds, by element number; nullptr for none.
    std::vector<ClientConnection*> attached_;
    // Connections with text to send, in the order they got it; one that goes is taken out.
    std::vector<ClientConnection*> dirty_;
    ClosingConnections closing_;
    std::unique_ptr<char[]> read_buffer_;
    ClientConnection::Id next_id_ = 1;
    int send_buffer_ = kSendBuffer;
    std::uint64_t send_calls_ = 0;
    std::unique_ptr<::iovec[]> pieces_out_;
    // Deferred tasks hold a weak reference, so they do nothing once this object is gone.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// Raises the open-file limit to its hard limit.
void RaiseFileLimit();

}  // namespace ircd
