#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ircd {

// Cuts a connection's received bytes into lines. CR LF, a lone LF and a lone CR each end a line,
// in order of appearance, also when the CR and the LF of one pair arrive in different reads. An
// unterminated tail waits for the next read. NUL bytes are removed, and a line longer than
// kMaxLine is cut there, the rest up to its terminator discarded.
class LineFramer {
  public:
    static constexpr std::size_t kMaxLine = 8192;

    void Feed(std::string_view data, std::vector<std::string>& lines);
    void Reset();
    std::size_t pending() const { return partial_.size(); }

  private:
    std::string partial_;
    bool after_cr_ = false;    // the last terminator was a CR; a following LF belongs to it
    bool discarding_ = false;  // the current line passed kMaxLine
};

}  // namespace ircd
