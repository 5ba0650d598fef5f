#include "clients/greeting.h"

#include <string>

#include "clients/intake.h"
#include "model/checked.h"
#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

void GreetAndLookupHost(ServerState& state, const CommandTable& table, Resolver& resolver,
                        Slot slot, ConnectionGuard guard) {
    SendToSlot(state, slot, AuthNotice(state, "*** Looking up your hostname..."));
    const std::uint32_t generation = state.conns.Generation(slot);
    const std::uint64_t id = resolver.Lookup(
        state.conns[slot].PeerAddress, [&state, &table, slot, generation,
                                        guard = std::move(guard)](std::optional<std::string> name) {
            const auto finish = [&] { FinishGreeting(state, table, slot, generation, name); };
            if (guard)
                guard(slot, finish);
            else
                finish();
        });
    state.conns[slot].CancelLookup = [&resolver, id] { resolver.Cancel(id); };
}

void FinishGreeting(ServerState& state, const CommandTable& table, Slot slot,
                    std::uint32_t generation, const std::optional<std::string>& name) {
    auto& conns = state.conns;
    const auto same_connection = [&] {
        return !conns[slot].SlotFree() && conns.Generation(slot) == generation;
    };
    if (!IsClientSlot(slot) || !same_connection() || !conns[slot].LookupPending) return;
    auto& r = conns[slot];
    r.CancelLookup = nullptr;

    // A reverse name is chosen by whoever holds the address's zone; bans and operator masks
    // match against it, so only a plain host name is taken.
    r.VisibleHost = name && IsAcceptableHostName(*name) ? *name : "";
    if (!Contains(r.VisibleHost, '.')) r.VisibleHost.clear();
    if (r.VisibleHost.empty()) {
        r.VisibleHost = r.PeerAddress;
        SendToSlot(state, slot,
                   AuthNotice(state, "*** Could not find your hostname, using IP address instead"));
    } else {
        SendToSlot(state, slot, AuthNotice(state, "*** Found your hostname"));
    }
    SendToSlot(state, slot, AuthNotice(state, "*** Now processing incoming socket data..."));
    SendToSlot(
        state, slot,
        AuthNotice(state, "*** If you need assistance with a connection problem, please email " +
                              state.settings.AdminEmail +
                              " with the name and version of the client you are using, and the "
                              "server you tried to connect to: " +
                              state.identity.ServerName));
    r.RealHost = r.VisibleHost;

    // The look-up no longer holds the lines back; what they wait for now is their turn.
    r.LookupPending = false;
    if (r.InQueue.Empty()) ProcessClientLine(state, table, "", slot);
    HandOverHeldLines(state, table, slot);
    // Counted here also when a line handed over ended the connection: its end did not count it,
    // the look-up being over.
    CheckedIncrement(state.counters.ConnectCount);
    CheckedIncrement(state.counters.ConnAccepted);
}

}  // namespace ircd
