#include "shell/window_mode.h"

#include <cstdlib>
#include <cstring>

namespace ircd {

namespace {
std::string_view Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}
}  // namespace

DisplayEnvironment DisplayEnvironment::FromProcess() {
    return {Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"), Variable("QT_QPA_PLATFORM")};
}

bool WindowModeWanted(int argc, char** argv, const DisplayEnvironment& environment) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && std::strcmp(argv[i], "--headless") == 0) return false;
    }
    return !environment.display.empty() || !environment.waylandDisplay.empty() ||
           !environment.qtPlatform.empty();
}

}  // namespace ircd
