#include "platform/closing_connections.h"

#include <algorithm>
#include <utility>

#include "platform/client_connection.h"
#include "platform/socket_helpers.h"

namespace ircd {

namespace {

using Clock = ClosingConnections::Clock;

// The first point of the grid at `t` or after it.
Clock::time_point OnGrid(Clock::time_point t) {
    const auto step = std::chrono::duration_cast<Clock::duration>(ClosingConnections::kLookStep);
    return Clock::time_point((t.time_since_epoch() + step - Clock::duration(1)) / step * step);
}

}  // namespace

Clock::time_point ClosingConnections::NextLook(Clock::time_point now) {
    // A look made just after its point sets the next one a step later, not two.
    return OnGrid(now + Clock::duration(1));
}

ClosingConnections::ClosingConnections(EventLoop& loop, Look look)
    : loop_(loop), look_(std::move(look)) {}

ClosingConnections::~ClosingConnections() {
    if (timer_) loop_.CancelTimer(timer_);
}

void ClosingConnections::Begin(ClientConnection& c, Clock::time_point now) {
    c.closing_entry =
        by_next_look_.emplace(OnGrid(now + std::min<Clock::duration>(kLookStep, linger_)),
                              Closing{&c, now, now, c.Delivered()});
    Arm();
}

void ClosingConnections::End(ClientConnection& c) {
    by_next_look_.erase(c.closing_entry);
}

ClosingConnections::Verdict ClosingConnections::Judge(ClientConnection& c, Clock::time_point now) {
    // Its queue only shrinks now, so a peer that keeps taking text is near its last line.
    Closing closing = c.closing_entry->second;
    const std::uint64_t delivered = c.Delivered();
    if (delivered != closing.delivered) {
        closing.delivered = delivered;
        closing.last_taken = now;
    }
    if (c.BothShut()) {
        const Verdict verdict = JudgeBothShut(c);
        if (verdict != Verdict::kWait) return verdict;
    }
    const Clock::time_point end =
        std::min(closing.last_taken + linger_, closing.since + linger_limit_);
    if (now >= end) {
        // A peer that stopped taking text loses what it has not taken; a reset frees it at
        // once, where a close would leave it to the kernel's probes for minutes.
        const bool owes = !c.queue.Empty() || Unacknowledged(c.fd.get()) > 0;
        return owes ? Verdict::kReset : Verdict::kOrderly;
    }
    // The grid's point at or after `end` comes no sooner than the next one.
    by_next_look_.erase(c.closing_entry);
    c.closing_entry = by_next_look_.emplace(NextLook(now), closing);
    return Verdict::kWait;
}

ClosingConnections::Verdict ClosingConnections::JudgeBothShut(const ClientConnection& c) {
    // A peer that has shut its side may still be taking what the kernel holds, or may never
    // take it: a close now would leave the rest to the kernel's probes for minutes.
    if (Unacknowledged(c.fd.get()) == 0) return Verdict::kOrderly;
    // Reset by the peer: the kernel holds nothing for it any more.
    if (ConnectionEnded(c.fd.get())) return Verdict::kReset;
    return Verdict::kWait;
}

void ClosingConnections::Arm() {
    if (by_next_look_.empty()) return;
    const Clock::time_point due = by_next_look_.begin()->first;
    if (timer_ && timer_due_ <= due) return;
    if (timer_) loop_.CancelTimer(timer_);
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
    if (wait < std::chrono::milliseconds(1)) wait = std::chrono::milliseconds(1);
    timer_due_ = due;
    timer_ = loop_.AddTimer(
        wait,
        [this] {
            timer_ = 0;
            LookAtDue();
        },
        false);
}

void ClosingConnections::LookAtDue() {
    const Clock::time_point now = Clock::now();
    // Each look either sets the connection's next one, later than now, or takes it out.
    while (!by_next_look_.empty() && by_next_look_.begin()->first <= now)
        look_(*by_next_look_.begin()->second.connection, now);
    Arm();
}

}  // namespace ircd
