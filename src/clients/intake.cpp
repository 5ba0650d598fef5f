#include "clients/intake.h"

#include <string>

#include "clients/dispatch.h"
#include "clients/end_connection.h"
#include "clients/registration.h"
#include "model/checked.h"
#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

// Leading blanks, then any enclosing double quotes, as many pairs as there are.
void StripBlanksAndQuotes(std::string& line) {
    for (;;) {
        const auto first = line.find_first_not_of(' ');
        line.erase(0, first == std::string::npos ? line.size() : first);
        if (line.empty() || line[0] != '"') return;
        line.erase(0, 1);
        // The character before the appended blank goes as the closing quote, whatever it is.
        if (line.size() >= 2) line.erase(line.size() - 2);
        line += ' ';
    }
}

// False when the line has ended the connection.
bool PassCommandFloodControl(ServerState& state, std::string_view line, Slot slot) {
    if (line.substr(0, 5) == "PONG ") return true;
    auto& r = state.conns[slot];
    const auto limit = state.settings.CmdLimit;
    if (r.CmdCount > limit) {
        LocalKill(state, slot, state.identity.ServerName, "Command Flooding", 0, false, false);
        return false;
    }
    if (r.OperLevel == 0 && limit != 0) CheckedIncrement(r.CmdCount);
    if (r.CmdCount == limit && limit != 0) {
        SendToSlot(state, slot,
                   ServerNotice(state, slot,
                                "*** WARNING: DO NOT SEND ONE MORE COMMAND FOR ONE MINUTE OR ELSE "
                                "YOU WILL BE DISCONNECTED FOR FLOODING!!!"));
    }
    return true;
}

}  // namespace

bool MatchesCommand(std::string_view line, std::string_view word) {
    return line.size() > word.size() && line[word.size()] == ' ' &&
           StartsWithIgnoreCase(line, word);
}

void ProcessClientLine(ServerState& state, const CommandTable& table, std::string_view received,
                       Slot slot) {
    auto& r = state.conns[slot];
    r.QuietSeconds = 0;
    CheckedAdd(state.counters.BytesReceived, static_cast<std::int64_t>(received.size()));
    CheckedIncrement(state.counters.LinesReceived);

    std::string line(received);
    line += ' ';
    // The sender's own prefix is dropped; any other prefix drops the line.
    const std::string own_prefix = ":" + r.Nick() + " ";
    if (StartsWithIgnoreCase(line, own_prefix)) line.erase(0, own_prefix.size() - 1);
    if (!line.empty() && line[0] == ':') return;
    StripBlanksAndQuotes(line);
    if (line.empty()) return;

    if (!PassCommandFloodControl(state, line, slot)) return;
    if (HandleRegistration(state, table, line, slot)) return;
    DispatchCommand(state, table, line, slot);
}

}  // namespace ircd
