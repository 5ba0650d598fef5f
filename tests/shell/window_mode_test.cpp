#include "shell/window_mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace ircd {
namespace {

TEST(WindowModeWanted, DisplayAndHeadlessFlag) {
    struct Case {
        std::vector<const char*> args;
        DisplayEnvironment environment;
        bool window;
    };
    const Case cases[] = {
        {{"ircd"}, {}, false},
        {{"ircd"}, {":0", "", ""}, true},
        {{"ircd"}, {"", "wayland-0", ""}, true},
        {{"ircd"}, {"", "", "offscreen"}, true},
        {{"ircd", "--headless"}, {":0", "wayland-0", "xcb"}, false},
        {{"ircd", "--plugin", "/x/libircd_plugin.so", "--headless"}, {":0", "", ""}, false},
        {{"ircd", "--plugin", "--headless-not"}, {":0", "", ""}, true},
        {{"ircd", "--headless"}, {}, false},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        EXPECT_EQ(WindowModeWanted(static_cast<int>(c.args.size()), argv.data(), c.environment),
                  c.window)
            << c.args.back() << " display '" << c.environment.display << "'";
    }
}

}  // namespace
}  // namespace ircd
