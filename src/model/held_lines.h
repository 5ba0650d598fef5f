#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/boxed.h"

namespace ircd {

// A connection's lines that wait their turn, oldest first. They are kept as one text, each line
// followed by '\n', so that holding them costs about the bytes that were read, not an object a
// line; a connection that holds none pays one pointer. A line holds no LF: the framer cuts there.
class HeldLines {
  public:
    void Push(std::string_view line);
    // Cuts the oldest line out; empty when none is held. The last one takes the memory with it.
    std::string Pop();
    // Gives back what lines handed over and the text's growth left unused, once a read's lines
    // are in: they may wait long, behind a reply that a slow client takes.
    void Fit();

    std::size_t Count() const { return held_ ? held_->count : 0; }
    bool Empty() const { return !held_; }
    // The bytes the text takes in memory.
    std::size_t Footprint() const { return held_ ? held_->text.capacity() : 0; }

  private:
    struct Held {
        std::string text;
        std::size_t next = 0;  // where the oldest line starts
        std::size_t count = 0;
    };
    Boxed<Held> held_;
};

}  // namespace ircd
