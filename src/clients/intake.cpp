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

constexpr std::size_t kLookupQueueLimit = 64;

// Leading blanks, then any enclosing double quotes, as many pairs as there are. `body` is the
// line without the blank appended to it, which stays at the end; each step only narrows the
// view, so a line of quotes costs no more than its length.
std::string StripBlanksAndQuotes(std::string_view body) {
    for (;;) {
        const auto first = body.find_first_not_of(' ');
        if (first == std::string_view::npos) return {};
        body.remove_prefix(first);
        if (body[0] != '"') return std::string(body) + ' ';
        // The opening quote goes, and the character before the appended blank goes as the
        // closing quote, whatever it is.
        body = body.size() >= 2 ? body.substr(1, body.size() - 2) : std::string_view(" ");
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

    // The sender's own prefix (":" nick and a blank, the appended blank counting) is dropped;
    // any other prefix drops the line.
    std::string_view body = received;
    const std::string& nick = r.Nick();
    const std::size_t prefix = 1 + nick.size();
    if (body.size() >= prefix && body[0] == ':' &&
        EqualsIgnoreCase(body.substr(1, nick.size()), nick) &&
        (body.size() == prefix || body[prefix] == ' '))
        body.remove_prefix(prefix);
    if (!body.empty() && body[0] == ':') return;
    const std::string line = StripBlanksAndQuotes(body);
    if (line.empty()) return;

    if (!PassCommandFloodControl(state, line, slot)) return;
    if (HandleRegistration(state, table, line, slot)) return;
    DispatchCommand(state, table, line, slot);
}

void ProcessReceivedLines(ServerState& state, const CommandTable& table,
                          const std::vector<std::string>& lines, Slot slot) {
    const auto generation = state.conns.Generation(slot);
    for (const auto& line : lines) {
        auto& r = state.conns[slot];
        if ((line.empty() || line == " ") && r.Ident.empty()) {
            DropUser(state, slot, "", false);
            return;
        }
        if (line.size() < 2) continue;
        if (r.LookupPending || r.PendingList) {
            r.InQueue.Push(line);
            // The look-up may take seconds: beyond a handful of lines the peer waits, so a
            // client cannot pile up memory here or a burst of work for the hand-over. A LIST in
            // progress holds every line, so that the replies keep their order; it has paused
            // the reading already.
            if (r.InQueue.Count() == kLookupQueueLimit) state.sockets.PauseReading(slot);
            continue;
        }
        ProcessClientLine(state, table, line, slot);
        // Whatever follows the line that ended the connection is dropped, and so is whatever
        // follows once the connection is marked for its end.
        if (!IsSameOpenConnection(state, slot, generation)) return;
    }
    state.conns[slot].InQueue.Fit();
}

void HandOverHeldLines(ServerState& state, const CommandTable& table, Slot slot) {
    const auto generation = state.conns.Generation(slot);
    while (IsSameOpenConnection(state, slot, generation) && !state.conns[slot].PendingList &&
           !state.conns[slot].InQueue.Empty()) {
        const std::string line = state.conns[slot].InQueue.Pop();
        ProcessClientLine(state, table, line, slot);
    }
    if (!IsSameOpenConnection(state, slot, generation)) return;
    const auto& r = state.conns[slot];
    if (!r.PendingList && r.InQueue.Empty()) state.sockets.ResumeReading(slot);
}

bool IsSameOpenConnection(const ServerState& state, Slot slot, std::uint32_t generation) {
    return !state.conns[slot].SlotFree() && state.conns.Generation(slot) == generation &&
           state.sockets.State(slot) == kSocketOpen;
}

}  // namespace ircd
