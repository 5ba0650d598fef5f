#pragma once

#include <string_view>

namespace ircd {

// Whether a text may serve as a nick or a user ID: no leading digit, and only letters, digits,
// "-" and the characters [ \ ] ^ _ ` { | }. No length limit.
bool IsValidNick(std::string_view text);

// The forbidden-word test of nicks, user IDs and new channel names; this server forbids no word.
bool ContainsForbiddenWords(std::string_view text);

}  // namespace ircd
