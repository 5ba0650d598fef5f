/*
 * Feed goes byte by byte; the members carry an unfinished line or CR LF pair over to the next
 * call.
 */
#include "shell/framing.h"

namespace ircd {

void LineFramer::Reset() {
    // Unlike clear(), the swap also gives up the old buffer.
    std::string().swap(partial_);
    after_cr_ = false;
    discarding_ = false;
}

void LineFramer::Feed(std::string_view data, std::vector<std::string>& lines) {
    for (char c : data) {
        // Dropped before anything else sees it, so it cannot part a CR from its LF.
        if (c == '\0') continue;
        if (c == '\n' && after_cr_) {
            after_cr_ = false;
            continue;
        }
        after_cr_ = false;
        if (c == '\r' || c == '\n') {
            if (!discarding_) lines.push_back(std::move(partial_));
            partial_.clear();
            discarding_ = false;
            after_cr_ = c == '\r';
            continue;
        }
        if (discarding_) continue;
        partial_ += c;
        // A line of exactly 8192 bytes is delivered here; its terminator then adds no empty line.
        if (partial_.size() == kMaxLine) {
            lines.push_back(std::move(partial_));
            partial_.clear();
            discarding_ = true;
        }
    }
}

}  // namespace ircd
