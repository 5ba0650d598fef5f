#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace ircd {

// A connection's lines that wait their turn, oldest first. They are kept as one text, each line
// followed by '\n', so that holding them costs about the bytes that were read, not an object a
// line. A line holds no LF: the framer cuts there.
class HeldLines {
  public:
    HeldLines() = default;
    HeldLines(const HeldLines&) = default;
    HeldLines& operator=(const HeldLines&) = default;
    // A move swaps, so that the text given up goes with the other: a string that a short one is
    // moved onto keeps its buffer, and a cleared record would go on holding the lines' memory.
    // The one moved from is left empty or with what this held, whole either way.
    HeldLines(HeldLines&& other) noexcept { *this = std::move(other); }
    HeldLines& operator=(HeldLines&& other) noexcept {
        text_.swap(other.text_);
        std::swap(next_, other.next_);
        std::swap(count_, other.count_);
        return *this;
    }

    void Push(std::string_view line);
    // Cuts the oldest line out; empty when none is held. The last one takes the memory with it.
    std::string Pop();

    std::size_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    // The bytes the text takes in memory.
    std::size_t Footprint() const { return text_.capacity(); }

  private:
    std::string text_;
    std::size_t next_ = 0;  // where the oldest line starts
    std::size_t count_ = 0;
};

}  // namespace ircd
