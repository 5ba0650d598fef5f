#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Byte-wise, locale-free text helpers and total cuts: none of them throws or reads past the end.
namespace ircd {

inline constexpr std::string_view kCrLf = "\r\n";

inline constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
inline constexpr char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Does `text` begin with `prefix`, comparing without regard to ASCII case?
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool Contains(std::string_view text, std::string_view part);
bool Contains(std::string_view text, char c);

// The text from the 1-based character `position` on; empty when the text is shorter.
std::string_view FromChar(std::string_view text, std::size_t position);
// The text before the first `sep`, or all of it when there is none.
std::string_view Before(std::string_view text, char sep);
// The text after the first `sep`, or empty when there is none.
std::string_view After(std::string_view text, char sep);
// The text without its last `count` characters (empty when it is shorter).
std::string_view DropLast(std::string_view text, std::size_t count = 1);
// The text without one leading ":", which introduces a trailing parameter; unchanged when it does
// not begin with one, since clients may send a one-word trailing parameter bare.
std::string_view DropColon(std::string_view text);
// The text without the blanks at either end.
std::string_view TrimBlanks(std::string_view text);
// Removes and returns the word before the first blank; `rest` becomes the text after that blank,
// or empty when there is none.
std::string_view CutWord(std::string_view& rest);

// The elements of a `sep` list, in order, empty ones included; one empty element for "".
std::vector<std::string_view> Split(std::string_view text, char sep);

// Decimal text of a number, without leading zeros or grouping.
std::string Decimal(std::int64_t value);
// Parses a whole decimal number (optional sign, digits only); false for anything else or out of
// the 64-bit range.
bool ParseInteger(std::string_view text, std::int64_t& value);

}  // namespace ircd
