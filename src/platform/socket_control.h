#pragma once

#include <sys/uio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/event_loop.h"
#include "platform/unique_fd.h"

namespace ircd {

// Listening and connected TCP sockets over non-blocking POSIX calls, addressed by element
// numbers the owner chooses (listeners 0..n, clients by any positive index). Events reach the
// owner through the callbacks below, always on the loop's thread.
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
        // The send queue of a client passed its cap; delivered once, after the current event.
        std::function<void(int index)> onSendQueueExceeded;
    };

    static constexpr int kAddressInUse = 24048;
    static constexpr int kStateOpen = 6;
    static constexpr int kStateClosed = 0;
    static constexpr std::size_t kReadChunk = 32 * 1024;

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
    // Queues text; written when the loop flushes.
    void Write(int index, std::string_view text);
    // Queues the same text for each index: one copy, shared by the queues, which hold
    // references to it. A block of such texts goes once the last queue has sent its part.
    void WriteShared(std::span<const int> indexes, std::string_view text);
    void WriteShared(std::span<const std::int16_t> indexes, std::string_view text);
    // Detaches the connection from its index: what was queued is still sent, then the socket is
    // shut down and closed (at the latest after the linger deadline). The index is free at once.
    void Disconnect(int index);
    std::string PeerAddress(int index) const;
    std::string LocalAddress(int index) const;
    std::int32_t LocalPort(int index) const;
    std::size_t QueuedBytes(int index) const;
    // Stops delivering the connection's data until ResumeReading; the peer is held back by TCP.
    void PauseReading(int index);
    void ResumeReading(int index);

    // Sends what is queued, one write per connection (of up to IOV_MAX pieces); called by the
    // loop before it waits.
    void FlushAll();

    void SetSendQueueCap(std::size_t bytes) { send_queue_cap_ = bytes; }
    void SetLingerDeadline(std::chrono::milliseconds d) { linger_ = d; }
    // Connections detached by Disconnect that are still delivering their last text.
    std::size_t ClosingCount() const;

    // Send calls made so far, so tests can see that queued text goes out in one call.
    std::uint64_t SendCalls() const { return send_calls_; }
    // Bytes held by blocks of shared text that some queue still refers to.
    std::size_t SharedBlockBytes() const { return shared_bytes_; }

    // Text is gathered in blocks of this size (with their bookkeeping); a longer text gets a
    // block of its own.
    static constexpr std::size_t kSharedBlock = 16 * 1024;

  private:
    struct Listener;
    struct Client;
    struct Block;
    using ClientId = std::uint64_t;
    using Deadlines = std::multimap<std::chrono::steady_clock::time_point, ClientId>;

    void OnListenerReady(int listener);
    void PauseListener(int listener, Listener& l);
    void ResumeListeners();
    std::vector<UniqueFd>::iterator Pending(int handle);
    Client* Attached(int index) const;
    void MarkDirty(Client& client);
    template <typename Index>
    void WriteSharedTo(std::span<const Index> indexes, std::string_view text);
    // Appends text[begin, end) of the block to the client's queue, extending its last piece when
    // the text follows it in the block.
    void Enqueue(Client& client, Block* block, std::uint32_t begin, std::uint32_t end);
    void AfterEnqueue(Client& client);
    void ReportExceeded(Client& client);
    void Release(Client& client, Block* block);
    // Frees the block with its last reference.
    void DropReference(Block* block);
    void ReleaseQueue(Client& client);
    // Drops the first `n` queued bytes.
    void Consume(Client& client, std::size_t n);
    // Copies what a stalled client owes out of the shared blocks, so that a few bytes cannot
    // hold many blocks in memory.
    void Compact(Client& client);
    Block* NewBlock(std::size_t text_size, bool shared);
    void FreeBlock(Block* block);
    // Returns false when the connection broke.
    bool FlushClient(Client& client);
    void WatchEvents(Client& client);
    void OnClientEvent(Client& client, std::uint32_t events);
    void ReadClient(Client& client);
    void Broken(Client& client, bool defer_notice);
    void LostPeer(Client& client, bool deferred);
    void AfterDrained(Client& client);
    void ArmReaper();
    void ReapExpired();
    void FinishClosing(Client& client);
    template <typename Fn>
    void DeferGuarded(Fn fn);

    EventLoop& loop_;
    Events events_;
    std::map<int, std::unique_ptr<Listener>> listeners_;
    // Every connection, attached to an index or closing, by an id that is never reused, so
    // deferred work can tell whether its connection still exists.
    std::unordered_map<ClientId, std::unique_ptr<Client>> connections_;
    // The connection each element holds, by element number; nullptr for none.
    std::vector<Client*> attached_;
    // Connections with text to send, in the order they got it; one that goes is taken out.
    std::vector<Client*> dirty_;
    // Closing connections by the time they are closed at the latest.
    Deadlines closing_;
    std::vector<UniqueFd> pending_handles_;
    std::unique_ptr<char[]> read_buffer_;
    ClientId next_id_ = 1;
    EventLoop::TimerId reaper_ = 0;
    std::chrono::steady_clock::time_point reaper_due_{};
    std::size_t send_queue_cap_ = 1024 * 1024;
    std::chrono::milliseconds linger_{5000};
    std::uint64_t send_calls_ = 0;
    // Where the next shared text goes; it stays only as long as some queue refers to it.
    Block* shared_block_ = nullptr;
    std::size_t shared_bytes_ = 0;
    std::vector<void*> spare_blocks_;
    std::unique_ptr<::iovec[]> pieces_out_;
    // Deferred tasks hold a weak reference, so they do nothing once this object is gone.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// Raises the open-file limit to its hard limit.
void RaiseFileLimit();

}  // namespace ircd
