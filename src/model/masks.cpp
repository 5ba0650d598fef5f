#include "model/masks.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

namespace ircd {

namespace {

// One mask element. Every kind but kStar stands for exactly one character of the text.
struct Token {
    enum Kind { kStar, kAny, kDigit, kLiteral, kList };

    explicit Token(Kind kind_, char literal_ = 0) : kind(kind_), literal(literal_) {}

    Kind kind;
    char literal;
    std::bitset<256> list;  // kList: the characters it accepts, negation applied

    bool Accepts(char c) const {
        const auto byte = static_cast<unsigned char>(c);
        switch (kind) {
            case kAny:
                return true;
            case kDigit:
                return c >= '0' && c <= '9';
            case kLiteral:
                return c == literal;
            case kList:
                return list.test(byte);
            case kStar:
                break;
        }
        return false;
    }
};

// The list between "[" and "]", without either bracket.
std::optional<Token> ParseList(std::string_view body) {
    Token token(Token::kList);
    const bool negated = !body.empty() && body.front() == '!';
    if (negated) body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
    for (std::size_t i = 0; i < body.size();) {
        const auto first = static_cast<unsigned char>(body[i]);
        // A "-" at the start of the list, or one with nothing after it, is a literal "-".
        const bool may_open_range = body[i] != '-' || i != 0;
        if (may_open_range && i + 2 < body.size() && body[i + 1] == '-') {
            // A range written backwards (z-a) accepts no character.
            const auto last = static_cast<unsigned char>(body[i + 2]);
            for (unsigned c = first; c <= last; ++c) token.list.set(c);
            i += 3;
        } else {
            token.list.set(first);
            ++i;
        }
    }
    if (negated) token.list.flip();
    return token;
}

std::optional<std::vector<Token>> ParseMask(std::string_view mask) {
    std::vector<Token> tokens;
    tokens.reserve(mask.size());
    for (std::size_t i = 0; i < mask.size(); ++i) {
        switch (mask[i]) {
            case '*':
                // A run of stars is one star.
                if (tokens.empty() || tokens.back().kind != Token::kStar) {
                    tokens.push_back(Token(Token::kStar));
                }
                break;
            case '?':
                tokens.push_back(Token(Token::kAny));
                break;
            case '#':
                tokens.push_back(Token(Token::kDigit));
                break;
            case '[': {
                // The list ends at its first "]", so a "]" cannot be a member.
                const auto close = mask.find(']', i + 1);
                if (close == std::string_view::npos) return std::nullopt;
                auto token = ParseList(mask.substr(i + 1, close - i - 1));
                if (!token) return std::nullopt;
                tokens.push_back(*token);
                i = close;
                break;
            }
            default:
                tokens.push_back(Token(Token::kLiteral, mask[i]));
                break;
        }
    }
    return tokens;
}

// Greedy match with a return to the last star only: each token takes one character, so a later
// star can always absorb what an earlier one would, and no deeper backtracking is needed. Fast
// for the masks people write, but a return costs up to mask length, so crafted bans against a
// long nick would cost seconds per JOIN: it gives up after `budget` steps.
std::optional<bool> ReturningMatch(const std::vector<Token>& tokens, std::string_view text,
                                   std::size_t budget, std::size_t& steps) {
    std::size_t t = 0, m = 0;
    std::optional<std::size_t> star_token;
    std::size_t star_text = 0;
    for (; t < text.size(); ++steps) {
        if (steps == budget) return std::nullopt;
        if (m < tokens.size() && tokens[m].kind == Token::kStar) {
            star_token = m++;
            star_text = t;
        } else if (m < tokens.size() && tokens[m].Accepts(text[t])) {
            ++m;
            ++t;
        } else if (star_token) {
            m = *star_token + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (m < tokens.size() && tokens[m].kind == Token::kStar) ++m;
    return m == tokens.size();
}

// All match positions advance together: bit j is set while the first j tokens can have matched
// the text read so far, 64 to a word; a star keeps its bit on every character and hands it on
// to the next token. Each character costs mask length / 64 steps, whatever the mask.
bool ParallelMatch(const std::vector<Token>& tokens, std::string_view text, std::size_t& steps) {
    const std::size_t count = tokens.size();
    const std::size_t words = count / 64 + 1;
    std::vector<std::uint64_t> stars(words, 0), state(words, 0);
    for (std::size_t j = 0; j < count; ++j)
        if (tokens[j].kind == Token::kStar) stars[j / 64] |= std::uint64_t{1} << (j % 64);
    // Runs of stars are one star, so the token after a star is never one: a single pass hands
    // every bit on as far as it goes.
    const auto pass_stars = [&] {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < words; ++i) {
            const std::uint64_t at_star = state[i] & stars[i];
            state[i] |= (at_star << 1) | carry;
            carry = at_star >> 63;
        }
    };
    state[0] = 1;
    pass_stars();

    // Per byte of the text, the tokens that take it; built when the byte first occurs.
    std::array<std::int32_t, 256> row_of;
    row_of.fill(-1);
    std::vector<std::uint64_t> rows;
    std::size_t read = 0;
    while (read < text.size()) {
        const char c = text[read++];
        const auto byte = static_cast<unsigned char>(c);
        if (row_of[byte] < 0) {
            row_of[byte] = static_cast<std::int32_t>(rows.size() / words);
            rows.resize(rows.size() + words, 0);
            std::uint64_t* row = &rows[rows.size() - words];
            for (std::size_t j = 0; j < count; ++j)
                if (tokens[j].Accepts(c)) row[j / 64] |= std::uint64_t{1} << (j % 64);
        }
        const std::uint64_t* row = &rows[static_cast<std::size_t>(row_of[byte]) * words];
        std::uint64_t carry = 0, any = 0;
        for (std::size_t i = 0; i < words; ++i) {
            const std::uint64_t taken = state[i] & row[i];
            state[i] = (taken << 1) | carry | (state[i] & stars[i]);
            carry = taken >> 63;
            any |= state[i];
        }
        if (any == 0) break;  // no position left: the state stays empty
        pass_stars();
    }
    // Counted once here: a word per pass over the state, a token and a word per row.
    steps += words + read * 2 * words + rows.size() / words * (count + words);
    return (state[count / 64] >> (count % 64)) & 1;
}

}  // namespace

MaskMatch MatchMask(std::string_view mask, std::string_view text) {
    std::size_t steps = 0;
    return MatchMask(mask, text, steps);
}

MaskMatch MatchMask(std::string_view mask, std::string_view text, std::size_t& steps) {
    steps = 0;
    const auto parsed = ParseMask(mask);
    if (!parsed) return MaskMatch::IllFormed;
    const std::vector<Token>& tokens = *parsed;
    const std::optional<bool> quick =
        ReturningMatch(tokens, text, 4 * (text.size() + tokens.size()), steps);
    const bool matched = quick ? *quick : ParallelMatch(tokens, text, steps);
    return matched ? MaskMatch::Match : MaskMatch::NoMatch;
}

}  // namespace ircd
