#include "clients/intake.h"

#include <string>
#include <variant>

#include "channels/join.h"
#include "channels/names_list.h"
#include "clients/dispatch.h"
#include "clients/end_connection.h"
#include "clients/flood_control.h"
#include "clients/registration.h"
#include "model/checked.h"
#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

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

// Why a connection's lines wait instead of running as they are read.
enum class LinesWait { kNo, kLookup, kReply, kQueue };

LinesWait WhyLinesWait(const ServerState& state, Slot slot) {
    const auto& r = state.conns[slot];
    if (r.LookupPending) return LinesWait::kLookup;
    if (r.PendingReply) return LinesWait::kReply;
    if (!state.sockets.Drained(slot)) return LinesWait::kQueue;
    return LinesWait::kNo;
}

// Pauses the reading while the lines wait or some are held, resumes it otherwise, and asks to
// hear of a drained queue when that is what they wait for.
void PaceReading(ServerState& state, Slot slot) {
    auto& r = state.conns[slot];
    const LinesWait why = WhyLinesWait(state, slot);
    // What the client sent and was not read stays in the kernel, and TCP holds the client back.
    const bool pause = why != LinesWait::kNo || !r.InQueue.Empty();
    if (pause != r.ReadingPaused) {
        r.ReadingPaused = pause;
        if (pause) {
            // Only what the peer takes from now on shows that it is there.
            r.LastDelivered = static_cast<std::uint32_t>(state.sockets.BytesDelivered(slot));
            state.sockets.PauseReading(slot);
        } else {
            state.sockets.ResumeReading(slot);
        }
    }
    if (why == LinesWait::kReply || why == LinesWait::kQueue) state.sockets.NotifyWhenDrained(slot);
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
        if (!r.InQueue.Empty() || WhyLinesWait(state, slot) != LinesWait::kNo) {
            r.InQueue.Push(line);
            continue;
        }
        ProcessClientLine(state, table, line, slot);
        // Whatever follows the line that ended the connection is dropped, and so is whatever
        // follows once the connection is marked for its end.
        if (!IsSameOpenConnection(state, slot, generation)) return;
    }
    state.conns[slot].InQueue.Fit();
    PaceReading(state, slot);
}

void HandOverHeldLines(ServerState& state, const CommandTable& table, Slot slot) {
    const auto generation = state.conns.Generation(slot);
    while (IsSameOpenConnection(state, slot, generation) && !state.conns[slot].InQueue.Empty() &&
           WhyLinesWait(state, slot) == LinesWait::kNo) {
        const std::string line = state.conns[slot].InQueue.Pop();
        ProcessClientLine(state, table, line, slot);
    }
    if (IsSameOpenConnection(state, slot, generation)) PaceReading(state, slot);
}

void GoOnAfterDrain(ServerState& state, const CommandTable& table, Slot slot) {
    auto& r = state.conns[slot];
    if (r.PendingReply) {
        const bool ended = std::holds_alternative<ListProgress>(*r.PendingReply)
                               ? ContinueList(state, slot)
                               : ContinueJoin(state, slot);
        if (!ended) {
            PaceReading(state, slot);
            return;
        }
    }
    HandOverHeldLines(state, table, slot);
}

bool IsSameOpenConnection(const ServerState& state, Slot slot, std::uint32_t generation) {
    return !state.conns[slot].SlotFree() && state.conns.Generation(slot) == generation &&
           state.sockets.State(slot) == kSocketOpen;
}

}  // namespace ircd
