#include "model/held_lines.h"

#include <cassert>

namespace ircd {

void HeldLines::Push(std::string_view line) {
    // A line with an LF in it would be handed over as two.
    assert(line.find('\n') == std::string_view::npos);
    if (!held_) held_ = Held{};
    Held& h = *held_;
    h.text.append(line);
    h.text += '\n';
    ++h.count;
}

void HeldLines::Fit() {
    if (!held_) return;
    Held& h = *held_;
    // Lines handed over already go too, so that the text holds only the waiting ones.
    h.text.erase(0, h.next);
    h.next = 0;
    h.text.shrink_to_fit();
}

std::string HeldLines::Pop() {
    if (!held_) return {};
    Held& h = *held_;
    const auto end = h.text.find('\n', h.next);
    std::string line = h.text.substr(h.next, end - h.next);
    h.next = end + 1;
    if (--h.count == 0) held_.reset();
    return line;
}

}  // namespace ircd
