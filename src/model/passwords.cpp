#include "model/passwords.h"

namespace ircd {

bool PasswordMatches(std::string_view given, std::string_view configured) {
    if (configured.empty()) return false;
    // Every given character is compared with some configured one, whatever the lengths, and
    // the differences are only gathered, never acted on early.
    unsigned diff = given.size() == configured.size() ? 0u : 1u;
    for (std::size_t i = 0; i < given.size(); ++i) {
        diff |= static_cast<unsigned char>(given[i]) ^
                static_cast<unsigned char>(configured[i % configured.size()]);
    }
    return diff == 0;
}

}  // namespace ircd
