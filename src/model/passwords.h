#pragma once

#include <string_view>

namespace ircd {

// Compares a password given by a client with a configured one, exactly and in a time that
// depends only on the given text's length, so that response times tell nothing about the
// configured one. An empty configured password never matches.
bool PasswordMatches(std::string_view given, std::string_view configured);

}  // namespace ircd
