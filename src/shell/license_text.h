#pragma once

#include <string_view>

namespace ircd {

// The licence text that LICENSE sends: lines ending with CR LF, built in from
// resources/license.txt.
std::string_view LicenseText();

}  // namespace ircd
