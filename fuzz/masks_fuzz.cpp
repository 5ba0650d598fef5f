// The mask matcher on an arbitrary mask and text of up to a line's length each: it finishes
// within its stated cost, and on short inputs it agrees with a slow matcher that walks the
// mask's characters directly.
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

// The quick match's budget of 4 x (text + mask) steps, then per character two passes over the
// state's mask / 64 words, and per distinct byte of the text a row of mask length. Short texts
// of many distinct bytes come to about twice (mask + 1) x (text + 1); long ones far less.
std::size_t CostBound(std::size_t mask, std::size_t text) {
    const std::size_t words = mask / 64 + 1;
    const std::size_t distinct = text < 256 ? text : 256;
    return 4 * (text + mask) + (2 * text + 1) * words + distinct * (mask + words);
}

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
    Require(steps <= CostBound(mask.size(), text.size()), "steps within the cost");

    if (mask.size() <= kShort && text.size() <= kShort) {
        SlowMatcher slow(mask, text);
        const MaskMatch expected = !slow.WellFormed()   ? MaskMatch::IllFormed
                                   : slow.Matches(0, 0) ? MaskMatch::Match
                                                        : MaskMatch::NoMatch;
        Require(result == expected, "the slow matcher's answer");
    }
    return 0;
}
