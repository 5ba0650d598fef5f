#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "model/types.h"

namespace ircd {

// What the records need of a slot's client socket. The shell adapts the socket layer to it;
// tests record the calls.
class ClientSockets {
  public:
    virtual ~ClientSockets() = default;
    // Queues text for sending; never waits, never fails towards the caller.
    virtual void Write(Slot slot, std::string_view text) = 0;
    // Queues the same text for each slot, in their order, as one Write each would; a socket
    // layer may keep a single copy for all of them.
    virtual void WriteToSlots(std::span<const Slot> to, std::string_view text) {
        for (Slot slot : to) Write(slot, text);
    }
    // Closes the connection once what was queued for it has gone out.
    virtual void Disconnect(Slot slot) = 0;
    // Releases the slot's socket; the slot can then take a new connection.
    virtual void Unload(Slot slot) = 0;
    // Holds the slot's incoming data back (the peer waits) until ResumeReading.
    virtual void PauseReading(Slot slot) = 0;
    virtual void ResumeReading(Slot slot) = 0;
    // The socket's state; kSocketOpen while the connection is not closed yet.
    virtual int State(Slot slot) const = 0;
    // A client's lines and long replies pace themselves by the next four, which have no
    // defaults: a socket layer that left one out would let a LIST or a pipelining client fill
    // its queue at once, or never let them go on.
    // Whether a long reply should wait before it adds more: the slot's queue is past its
    // high-water mark, or the connection is ending.
    virtual bool Backlogged(Slot slot) const = 0;
    // Whether the slot's queue owes no more than its low-water mark; a client's further lines
    // wait while it owes more.
    virtual bool Drained(Slot slot) const = 0;
    // Asks to be told, through the owner of the sockets, once the slot's queue has drained to
    // its low-water mark.
    virtual void NotifyWhenDrained(Slot slot) = 0;
    // How much of what was sent to the slot its peer has taken; it moves while the peer reads.
    virtual std::uint64_t BytesDelivered(Slot slot) const = 0;
};

inline constexpr int kSocketOpen = 6;
inline constexpr int kSocketClosed = 0;

}  // namespace ircd
