// The mask matcher on an arbitrary mask and text of up to a line's length each: its steps stay
// within a small multiple of (mask length + 1) x (text length + 1), and on short inputs it agrees
// with a slow matcher that walks the mask's characters directly.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "model/masks.h"
#include "shell/framing.h"

namespace {

using ircd::MaskMatch;
using ircd::fuzz::Require;

constexpr std::size_t kShort = 48;

// Whether a list body (between "[" and "]", its "!" removed) holds c. Read left to right, an
// entry is a character, or a character, "-" and a character for the range between them; a "-"
// that opens the list is a character.
bool ListHolds(std::string_view body, unsigned char c) {
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto first = static_cast<unsigned char>(body[i]);
        if ((i > 0 || first != '-') && i + 2 < body.size() && body[i + 1] == '-') {
            const auto last = static_cast<unsigned char>(body[i + 2]);
            if (first <= c && c <= last) return true;
            i += 2;
        } else if (first == c) {
            return true;
        }
    }
    return false;
}

// Matches mask[m..] against text[t..], trying every length for a star; `memo` keeps each pair's
// answer (0 unknown, 1 no, 2 yes) so that runs of stars stay affordable.
class SlowMatcher {
  public:
    SlowMatcher(std::string_view mask, std::string_view text)
        : mask_(mask), text_(text), memo_((mask.size() + 1) * (text.size() + 1), 0) {}

    // A "[" without a later "]", or a list with nothing in it, spoils the whole mask.
    bool WellFormed() const {
        for (std::size_t m = 0; m < mask_.size(); ++m) {
            if (mask_[m] != '[') continue;
            const auto close = mask_.find(']', m + 1);
            if (close == std::string_view::npos) return false;
            const std::string_view body = mask_.substr(m + 1, close - m - 1);
            if (body.empty() || body == "!") return false;
            m = close;
        }
        return true;
    }

    bool Matches(std::size_t m, std::size_t t) {
        char& known = memo_[m * (text_.size() + 1) + t];
        if (known == 0) known = Compute(m, t) ? 2 : 1;
        return known == 2;
    }

  private:
    bool Compute(std::size_t m, std::size_t t) {
        if (m == mask_.size()) return t == text_.size();
        const char k = mask_[m];
        if (k == '*') {
            for (std::size_t take = t; take <= text_.size(); ++take) {
                if (Matches(m + 1, take)) return true;
            }
            return false;
        }
        if (t == text_.size()) return false;
        const auto c = static_cast<unsigned char>(text_[t]);
        if (k == '[') {
            const auto close = mask_.find(']', m + 1);
            std::string_view body = mask_.substr(m + 1, close - m - 1);
            const bool negated = body.front() == '!';
            if (negated) body.remove_prefix(1);
            return ListHolds(body, c) != negated && Matches(close + 1, t + 1);
        }
        const bool one = k == '?' || (k == '#' && c >= '0' && c <= '9') ||
                         (k != '#' && static_cast<unsigned char>(k) == c);
        return one && Matches(m + 1, t + 1);
    }

    std::string_view mask_, text_;
    std::vector<char> memo_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kCap = ircd::LineFramer::kMaxLine;
    FuzzedDataProvider input(data, size);
    const auto mask_length = input.ConsumeIntegralInRange<std::size_t>(0, kCap);
    const std::string mask = input.ConsumeBytesAsString(mask_length);
    std::string text = input.ConsumeRemainingBytesAsString();
    if (text.size() > kCap) text.resize(kCap);

    std::size_t steps = 0;
    const MaskMatch result = ircd::MatchMask(mask, text, steps);
    // The quick match may spend 4 x (mask + text) steps before it hands over to the all-positions
    // match, whose rows cost a mask length per distinct byte and whose passes a word per 64
    // tokens per character: together at most twice the pairs, plus that budget.
    const std::size_t pairs = (mask.size() + 1) * (text.size() + 1);
    Require(steps <= 2 * pairs + 4 * (mask.size() + text.size()), "steps within the bound");

    if (mask.size() <= kShort && text.size() <= kShort) {
        SlowMatcher slow(mask, text);
        const MaskMatch expected = !slow.WellFormed()   ? MaskMatch::IllFormed
                                   : slow.Matches(0, 0) ? MaskMatch::Match
                                                        : MaskMatch::NoMatch;
        Require(result == expected, "the slow matcher's answer");
    }
    return 0;
}
