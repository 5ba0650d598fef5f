#include "model/send.h"

#include <string>

#include "model/checked.h"
#include "model/text.h"

namespace ircd {

namespace {

// The longest line a client must accept, CR LF included; some read into a buffer of this size
// and take what follows as a line of its own.
constexpr std::size_t kMaxLine = 512;
constexpr std::size_t kMaxText = kMaxLine - kCrLf.size();

bool HasLongLine(std::string_view text) {
    if (text.size() <= kMaxText) return false;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find(kCrLf, start);
        const std::size_t length = (end == std::string_view::npos ? text.size() : end) - start;
        if (length > kMaxText) return true;
        if (end == std::string_view::npos) break;
        start = end + kCrLf.size();
    }
    return false;
}

// Each line longer than the limit keeps its first characters and its CR LF.
std::string CutLongLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find(kCrLf, start);
        const std::size_t length = (end == std::string_view::npos ? text.size() : end) - start;
        out += text.substr(start, length < kMaxText ? length : kMaxText);
        if (end == std::string_view::npos) break;
        out += kCrLf;
        start = end + kCrLf.size();
    }
    return out;
}

}  // namespace

void SendToSlot(ServerState& state, Slot slot, std::string_view text) {
    std::string cut;
    if (HasLongLine(text)) {
        cut = CutLongLines(text);
        text = cut;
    }
    CheckedAdd(state.counters.BytesSent, static_cast<std::int64_t>(text.size()));
    CheckedIncrement(state.counters.LinesSent);
    if (!IsClientSlot(slot) || state.conns[slot].SlotFree()) return;
    state.sockets.Write(slot, text);
}

}  // namespace ircd
