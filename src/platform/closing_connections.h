#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/event_loop.h"

namespace ircd {

struct ClientConnection;

// Connections detached from their index that still deliver their last text. Each is looked at
// on a grid of fixed steps, so that any number of them costs a few wake-ups a second; a look
// notes how far its peer has taken the text, and its time is up once the peer has taken nothing
// for the linger time, or at the limit however it reads.
class ClosingConnections {
  public:
    using Clock = std::chrono::steady_clock;
    // Since when it closes, and when its peer was last seen to take text, having taken
    // `delivered` then. Kept here rather than in every connection's record, since few
    // connections are ever closing at once.
    struct Closing {
        ClientConnection* connection = nullptr;
        Clock::time_point since{};
        Clock::time_point last_taken{};
        std::uint64_t delivered = 0;
    };
    using ByNextLook = std::multimap<Clock::time_point, Closing>;
    using Entry = ByNextLook::iterator;
    enum class Verdict { kWait, kOrderly, kReset };
    // The owner's look at a connection whose turn has come: it ends with Judge, or with the
    // connection taken out by End.
    using Look = std::function<void(ClientConnection& connection, Clock::time_point now)>;

    // How often a closing connection that owes text is written to: the kernel raises EPOLLOUT
    // only once a third of its buffer is free, which a slow reader may take seconds to free. No
    // event tells either when a peer that shut its side has taken everything. The looks fall on
    // a grid of this step, so that any number of closing connections costs four wake-ups a
    // second.
    static constexpr std::chrono::milliseconds kLookStep{250};
    // When a connection looked at `now` is looked at next: the first point of the grid after it.
    static Clock::time_point NextLook(Clock::time_point now);

    ClosingConnections(EventLoop& loop, Look look);
    ~ClosingConnections();
    ClosingConnections(const ClosingConnections&) = delete;
    ClosingConnections& operator=(const ClosingConnections&) = delete;

    // The connection begins to close now; its entry is closing_entry.
    void Begin(ClientConnection& connection, Clock::time_point now);
    void End(ClientConnection& connection);
    // Notes the peer's progress and says whether the connection's time is up: a reset when the
    // peer still owes, a normal close when it has taken everything, and for one shut both ways
    // as soon as JudgeBothShut tells. While it waits, its next look is set.
    Verdict Judge(ClientConnection& connection, Clock::time_point now);
    // For a connection shut both ways: a normal close once its peer has acknowledged
    // everything, a reset once the kernel has ended the connection, else wait for the looks.
    static Verdict JudgeBothShut(const ClientConnection& connection);
    std::size_t Count() const { return by_next_look_.size(); }

    void SetLingerTime(std::chrono::milliseconds d) { linger_ = d; }
    void SetLingerLimit(std::chrono::milliseconds d) { linger_limit_ = d; }

  private:
    void Arm();
    void LookAtDue();

    EventLoop& loop_;
    Look look_;
    // Closing connections by when they are looked at next.
    ByNextLook by_next_look_;
    EventLoop::TimerId timer_ = 0;
    Clock::time_point timer_due_{};
    std::chrono::milliseconds linger_{5000};
    // Long enough for a reader of 50 KB/s to take a full queue and the kernel's buffer behind
    // it; every closing connection goes within it, however slowly its peer reads.
    std::chrono::milliseconds linger_limit_{30000};
};

}  // namespace ircd
