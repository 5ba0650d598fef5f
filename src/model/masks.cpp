#include "model/masks.h"

#include <bitset>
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

    // Greedy match with a return to the last star only: each token takes one character, so a
    // later star can always absorb what an earlier one would, and no deeper backtracking is
    // needed. At most tokens x text steps.
    std::size_t t = 0, m = 0;
    std::optional<std::size_t> star_token;
    std::size_t star_text = 0;
    std::size_t turns = 0;
    while (t < text.size()) {
        ++turns;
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
            steps = turns;
            return MaskMatch::NoMatch;
        }
    }
    while (m < tokens.size() && tokens[m].kind == Token::kStar) {
        ++turns;
        ++m;
    }
    steps = turns;
    return m == tokens.size() ? MaskMatch::Match : MaskMatch::NoMatch;
}

}  // namespace ircd
