// LoadConfig and LoadMotd on arbitrary file contents: no crash, the operator and ban lists stay
// aligned, no password reaches a log line, and the message of the day is the file's lines
// joined by CR LF.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "model/text.h"
#include "shell/config.h"
#include "support/world.h"

namespace {

using ircd::fuzz::Require;

// Passwords no ordinary file holds, wrapped around the input so that each load has an operator
// and die and restart passwords to keep out of the log.
const std::string kOperPassword = "\x01oper-pass\x02";
const std::string kDiePassword =
    "\x01"
    "die-pass\x02";
const std::string kRestartPassword = "\x01restart-pass\x02";

class NoActions : public ircd::ConfigActions {
  public:
    void StartStopToggle() override {}
    void EnforceServerBans() override {}
};

void RequireAligned(const ircd::ServerState& state) {
    const auto& w = state.window;
    Require(w.List_SOP.size() == w.List_SOA.size() && w.List_SO.size() == w.List_SOA.size() &&
                w.List_SOM.size() == w.List_SOA.size(),
            "the four operator lists aligned");
    for (const auto* bans : {&state.config.Klines, &state.config.Excepts, &state.config.Akills}) {
        Require(bans->Masks.size() == bans->Reasons.size(), "ban masks and reasons aligned");
    }
}

// One world per process (building one costs far more than a load); each use starts from the
// parts a load reads or writes as a new world has them.
ircd::test::World& FreshWorld() {
    static ircd::test::World world;
    world->config = ircd::ServerConfig{};
    world->window = ircd::WindowModel{};
    world.files.files.clear();
    return world;
}

void LoadConfig(ircd::test::World& world, const std::string& file) {
    world.files.files[world->texts.ConfPath] = file;
    NoActions actions;
    ircd::LoadConfig(*world, actions);
    RequireAligned(*world);
}

// The lines as the loader reads them: a final line end (CR LF or LF) ends the last line, every
// other line end becomes CR LF; a CR not before an LF is text.
std::string ExpectedMotd(std::string_view file) {
    if (file.ends_with('\n')) {
        file.remove_suffix(1);
        if (file.ends_with('\r')) file.remove_suffix(1);
    }
    std::string motd;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
        if (file[i] == '\n') {
            motd += "\r\n";
        } else {
            motd += file[i];
        }
    }
    return motd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    LoadConfig(FreshWorld(), file);
    {
        auto& world = FreshWorld();
        const std::string oper = "O:*@op.example:" + kOperPassword + ":Op:oa:\r\n";
        LoadConfig(world, "M:irc.example:u:Fuzzing:6667\r\n" + oper + file + "\r\n" + oper +
                              "X:" + kDiePassword + ":" + kRestartPassword + "\r\n");
        Require(world->config.DiePassword == kDiePassword &&
                    world->window.List_SOP.back() == kOperPassword,
                "the passwords of the last lines loaded");
        for (const std::string& secret : {kOperPassword, kDiePassword, kRestartPassword}) {
            // An input that writes the password into a logged field may show it there.
            if (ircd::Contains(file, secret)) continue;
            Require(!ircd::Contains(world->window.txt_Log, secret), "no password in the log");
            for (const auto& [path, content] : world.files.files) {
                if (path == world->texts.ConfPath) continue;
                Require(!ircd::Contains(content, secret), "no password in a file but ircd.conf");
            }
        }
    }
    {
        auto& world = FreshWorld();
        world.files.files[world->texts.MotdPath] = file;
        ircd::LoadMotd(*world);
        Require(world->window.txt_CMOTD == ExpectedMotd(file), "the motd's lines");
    }
    return 0;
}
