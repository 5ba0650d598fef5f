#include "clients/greeting.h"

#include <deque>
#include <string>

#include "clients/intake.h"
#include "model/line_forms.h"
#include "model/send.h"

namespace ircd {

void GreetAndLookupHost(ServerState& state, Slot slot) {
    auto& r = state.conns[slot];
    SendToSlot(state, slot, AuthNotice(state, "*** Looking up your hostname..."));
    r.VisibleHost = r.PeerAddress;
    SendToSlot(state, slot,
               AuthNotice(state, "*** Could not find your hostname, using IP address instead"));
    SendToSlot(state, slot, AuthNotice(state, "*** Now processing incoming socket data..."));
    SendToSlot(state, slot,
               AuthNotice(state,
                          "*** If you need assistance with a connection problem, please email " +
                              state.settings.AdminEmail +
                              " with the name and version of the client you are using, and the "
                              "server you tried to connect to: " +
                              state.identity.ServerName));
    r.RealHost = r.VisibleHost;

    const auto generation = state.conns.Generation(slot);
    if (r.InQueue.empty()) {
        ProcessClientLine(state, "", slot);
    } else {
        while (!state.conns[slot].SlotFree() && state.conns.Generation(slot) == generation &&
               !state.conns[slot].InQueue.empty()) {
            std::string line = std::move(state.conns[slot].InQueue.front());
            state.conns[slot].InQueue.pop_front();
            ProcessClientLine(state, line, slot);
        }
    }
    if (state.conns[slot].SlotFree() || state.conns.Generation(slot) != generation) return;
    state.conns[slot].LookupPending = false;
    state.conns[slot].InQueue.clear();
}

}  // namespace ircd
