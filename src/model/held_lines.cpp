#include "model/held_lines.h"

namespace ircd {

void HeldLines::Push(std::string_view line) {
    // Lines handed over already are dropped first, so that the text holds only the waiting ones.
    if (next_ != 0) {
        text_.erase(0, next_);
        next_ = 0;
    }
    text_.append(line);
    text_ += '\n';
    ++count_;
}

std::string HeldLines::Pop() {
    if (count_ == 0) return {};
    const auto end = text_.find('\n', next_);
    std::string line = text_.substr(next_, end - next_);
    next_ = end + 1;
    if (--count_ == 0) {
        std::string().swap(text_);
        next_ = 0;
    }
    return line;
}

}  // namespace ircd
