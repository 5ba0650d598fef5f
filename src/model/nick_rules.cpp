/*
 * Judges a nick by its characters alone, without looking at the connection table.
 */
#include "model/nick_rules.h"

namespace ircd {

bool IsValidNick(std::string_view text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
    for (char c : text) {
        const auto code = static_cast<unsigned char>(c);
        const bool ok = (code >= 65 && code <= 125) || code == 45 || (code >= 48 && code <= 57);
        if (!ok) return false;
    }
    return true;
}

bool ContainsForbiddenWords(std::string_view) {
    return false;
}

}  // namespace ircd
