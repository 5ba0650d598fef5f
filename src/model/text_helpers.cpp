/*
 * Strips and detects colour codes, looks up modes on a connection and replaces text once.
 * StripColorCodes copies the stretches between codes and lets StartsWithForm, run over
 * kColorForms, decide how many characters after each code belong to it.
 */
#include "model/text_helpers.h"

#include <array>

#include "model/text.h"

namespace ircd {

namespace {

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Does `text` begin with `form`, where '#' stands for one digit?
bool StartsWithForm(std::string_view text, std::string_view form) {
    if (text.size() < form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] == '#' ? !IsDigit(text[i]) : text[i] != form[i]) return false;
    }
    return true;
}

// Longest form first within each foreground width, so "12,34" goes whole.
constexpr std::array<std::string_view, 6> kColorForms{"##,##", "##,#", "##", "#,##", "#,#", "#"};

}  // namespace

std::string StripColorCodes(std::string_view text, bool enabled) {
    if (!enabled) return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::string_view rest = text;
    for (auto at = rest.find(kColorCode); at != std::string_view::npos;
         at = rest.find(kColorCode)) {
        result.append(rest.substr(0, at));
        rest.remove_prefix(at + 1);
        // The first form that fits wins, so "4,12hi" loses "4,12" by "#,##", and "123" loses only
        // "12". When none fits, just the code character is dropped.
        for (std::string_view form : kColorForms) {
            if (StartsWithForm(rest, form)) {
                rest.remove_prefix(form.size());
                break;
            }
        }
    }
    result.append(rest);
    return result;
}

bool HasColorCodes(std::string_view text) {
    return Contains(text, kColorCode);
}

bool HasUserMode(const ServerState& state, Slot slot, std::string_view mode) {
    // The slot must be checked before it is used as an index into conns.
    if (!IsClientSlot(slot)) return false;
    // This is a substring search, so a mode of several letters must stand in UserModes as one
    // unbroken run.
    return Contains(state.conns[slot].UserModes, mode);
}

std::string ReplaceFirst(std::string_view text, std::string_view find, std::string_view repl) {
    // An empty find matches at position 0, which puts repl in front of the text.
    const auto at = text.find(find);
    if (at == std::string_view::npos) return std::string(text);
    std::string result;
    result.reserve(text.size() - find.size() + repl.size());
    result.append(text.substr(0, at));
    result.append(repl);
    result.append(text.substr(at + find.size()));
    return result;
}

}  // namespace ircd
