#include "shell/config.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/log.h"
#include "model/text.h"

namespace ircd {

namespace {

constexpr std::string_view kConfName = "ircd.conf";

// Splits at CR LF or a lone LF (files written on Linux); a lone CR stays in its line. Text after
// the last line end is a line too; nothing after a final line end is not.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        if (lf == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// Cuts the next field, which must end at a ":"; false (and `rest` untouched) when none is left.
bool CutField(std::string_view& rest, std::string_view& field) {
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    field = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
    return true;
}

// Cuts N colon-ended fields from the text after the key; `rest` keeps what follows them.
// A line that lacks one of the ":" its fields need yields nothing at all, so no record is half
// set and the four operator lists stay aligned.
template <std::size_t N>
bool CutFields(std::string_view line, std::array<std::string_view, N>& fields,
               std::string_view& rest) {
    rest = line.substr(2);
    for (auto& field : fields) {
        if (!CutField(rest, field)) return false;
    }
    return true;
}

void AddBan(ServerBanList& list, std::string_view line) {
    std::array<std::string_view, 2> f;  // host, reason
    std::string_view user;
    if (!CutFields(line, f, user)) return;
    user = Before(user, ' ');
    list.Add(std::string(user) + "@" + std::string(f[0]), std::string(f[1]));
}

void ApplyLine(ServerState& state, std::string_view line) {
    auto& config = state.config;
    auto& window = state.window;
    if (line.empty() || line.starts_with('#')) return;

    std::string_view rest;
    if (line.starts_with("M:")) {
        std::array<std::string_view, 3> f;  // name, unused, description
        if (!CutFields(line, f, rest)) return;
        config.ConfServerName = f[0];
        config.ServerDescription = f[2];
        window.List_Ports.emplace_back(rest);
    } else if (line.starts_with("A:")) {
        std::array<std::string_view, 2> f;
        if (!CutFields(line, f, rest)) return;
        config.AdminLoc1 = f[0];
        config.AdminLoc2 = f[1];
        config.AdminContact = rest;
    } else if (line.starts_with("X:")) {
        std::array<std::string_view, 1> f;
        if (!CutFields(line, f, rest)) return;
        config.DiePassword = f[0];
        config.RestartPassword = rest;
    } else if (line.starts_with("K:")) {
        AddBan(config.Klines, line);
    } else if (line.starts_with("E:")) {
        AddBan(config.Excepts, line);
    } else if (line.starts_with("O:")) {
        std::array<std::string_view, 4> f;  // mask, password, name, flags
        if (!CutFields(line, f, rest)) return;
        window.List_SOA.emplace_back(f[0]);
        window.List_SOP.emplace_back(f[1]);
        window.List_SO.emplace_back(f[2]);
        window.List_SOM.emplace_back(f[3]);
    } else if (line.starts_with("P:")) {
        const std::string_view port = line.substr(line.rfind(':') + 1);
        auto& ports = window.List_Ports;
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.emplace_back(port);
    }
}

void Report(ServerState& state) {
    const auto& config = state.config;
    const auto& window = state.window;
    WriteLogDisplay(state, "Server Name set to '" + config.ConfServerName + "'");
    WriteLogDisplay(
        state, "Server Description set to '" + config.ServerDescription + "' [it's OK if nothing]");
    // Only whether each password is set: the passwords themselves never reach a log.
    WriteLogDisplay(
        state,
        std::string("Die / Restart Password: ") +
            (config.DiePassword.empty() ? "Die password not set" : "Die password set") + ", " +
            (config.RestartPassword.empty() ? "Restart password not set" : "Restart password set"));
    for (const auto& port : window.List_Ports) {
        WriteLogDisplay(state, "Bind to Port '" + port + "' listed");
    }
    WriteLogDisplay(state, Decimal(static_cast<std::int64_t>(config.Klines.Count())) +
                               " K-lines Found and Set");
    WriteLogDisplay(state, Decimal(static_cast<std::int64_t>(config.Excepts.Count())) +
                               " Ban Exceptions Found and Set");
    for (std::size_t i = 0; i < window.List_SO.size(); ++i) {
        WriteLogDisplay(state, "IRC Oper '" + window.List_SO[i] + "' Added with Flags '" +
                                   window.List_SOM[i] + "'");
    }
    WriteLogDisplay(state, Decimal(static_cast<std::int64_t>(window.List_SO.size())) +
                               " IRC Operators Found and Set");
}

}  // namespace

void LoadConfig(ServerState& state, ConfigActions& actions) {
    const std::string& path = state.texts.ConfPath;
    if (!state.files.FolderHasFile(state.texts.Folder, kConfName)) {
        WriteLogDisplay(state, "ERROR: " + path + " - Couldn't Find Configuration File", true);
        return;
    }
    // Read before emptying anything, so a file that cannot be read leaves the running
    // configuration in place.
    const auto content = state.files.ReadAll(path);
    if (!content) {
        WriteLogDisplay(state, "ERROR: " + path + " - Couldn't Read Configuration File", true);
        return;
    }

    auto& window = state.window;
    auto& config = state.config;
    window.List_Ports.clear();
    window.List_SOA.clear();
    window.List_SOP.clear();
    window.List_SO.clear();
    window.List_SOM.clear();
    config.Akills.Clear();
    config.Klines.Clear();
    config.Excepts.Clear();
    // A password taken out of the file must stop working at this load.
    config.DiePassword.clear();
    config.RestartPassword.clear();

    for (const std::string_view line : SplitLines(*content)) ApplyLine(state, line);

    if (config.ConfServerName.empty()) {
        WriteLogDisplay(state, "ERROR: Server Name not set in M:line of ircd.conf", true);
        return;
    }
    Report(state);

    if (window.C_SSC == "Start") {
        actions.StartStopToggle();
    } else {
        actions.EnforceServerBans();
    }
}

void LoadMotd(ServerState& state) {
    auto& motd = state.window.txt_CMOTD;
    motd.clear();
    if (!state.files.Exists(state.texts.MotdPath)) return;
    const auto content = state.files.ReadAll(state.texts.MotdPath);
    if (!content) return;
    const auto lines = SplitLines(*content);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) motd += kCrLf;
        motd += lines[i];
    }
}

}  // namespace ircd
