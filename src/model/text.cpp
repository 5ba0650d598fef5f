/*
 * Compares, cuts and converts text byte by byte, changing case for ASCII letters only. The cutting
 * functions return views into the caller's characters, which must outlive the results, while
 * ToLower, ToUpper and Decimal return strings of their own. ParseInteger reports bad input through
 * its result instead of throwing.
 */
#include "model/text.h"

#include <charconv>

namespace ircd {

std::string ToLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

std::string ToUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiUpper(c);
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool Contains(std::string_view text, char c) {
    return text.find(c) != std::string_view::npos;
}

std::string_view FromChar(std::string_view text, std::size_t position) {
    // Position 0 is treated as 1, which also keeps the subtractions below from wrapping round to a
    // huge index.
    if (position == 0) position = 1;
    if (position - 1 >= text.size()) return {};
    return text.substr(position - 1);
}

std::string_view Before(std::string_view text, char sep) {
    const auto at = text.find(sep);
    return at == std::string_view::npos ? text : text.substr(0, at);
}

std::string_view After(std::string_view text, char sep) {
    const auto at = text.find(sep);
    return at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
}

std::string_view DropLast(std::string_view text, std::size_t count) {
    return count >= text.size() ? std::string_view{} : text.substr(0, text.size() - count);
}

std::string_view DropColon(std::string_view text) {
    if (!text.empty() && text.front() == ':') text.remove_prefix(1);
    return text;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Only one blank is consumed per call, so a double blank yields an empty word: "a", blank, blank,
// "b" comes out as "a", "", "b".
std::string_view CutWord(std::string_view& rest) {
    const auto at = rest.find(' ');
    if (at == std::string_view::npos) {
        std::string_view word = rest;
        rest = {};
        return word;
    }
    std::string_view word = rest.substr(0, at);
    rest = rest.substr(at + 1);
    return word;
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto at = text.find(sep);
        // Without a further separator, at is npos and substr takes the whole remainder as the last
        // element. A trailing separator therefore adds an empty one.
        out.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return out;
        text.remove_prefix(at + 1);
    }
}

std::string Decimal(std::int64_t value) {
    return std::to_string(value);
}

bool ParseInteger(std::string_view text, std::int64_t& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a leading "-" but not a "+", so the plus is skipped by hand.
    if (*first == '+') {
        ++first;
        // One sign at most: from_chars would take a "-" after the "+".
        if (first != last && *first == '-') return false;
    }
    if (first == last) return false;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // from_chars stops at the first character that is no digit, so "12x" fails only on the ptr
    // test, with value already set to 12. Callers must not use value after a false result.
    return ec == std::errc() && ptr == last;
}

}  // namespace ircd
