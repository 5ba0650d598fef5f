#include "shell/timer.h"

#include "clients/end_connection.h"
#include "clients/flood_control.h"
#include "model/checked.h"
#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"
#include "model/time_helpers.h"
#include "shell/server.h"

namespace ircd {

namespace {

// Advances the uptime digits by one second; true when a new minute begins.
bool AdvanceUptime(UptimeClock& u) {
    // Seconds and minutes are kept as single digits, units at index 0 and tens at index 1. The
    // carries must run from the lowest up: 0:59:59 becomes 1:00:00 in one call because each test
    // sees the carry before it.
    bool minute = false;
    if (++u.UptimeSec[0] == 10) {
        ++u.UptimeSec[1];
        u.UptimeSec[0] = 0;
    }
    if (u.UptimeSec[1] == 6) {
        ++u.UptimeMin[0];
        u.UptimeSec[1] = 0;
        minute = true;
    }
    if (u.UptimeMin[0] == 10) {
        ++u.UptimeMin[1];
        u.UptimeMin[0] = 0;
    }
    if (u.UptimeMin[1] == 6) {
        CheckedIncrement(u.UptimeHours);
        u.UptimeMin[1] = 0;
    }
    if (u.UptimeHours == 24) {
        CheckedIncrement(u.UptimeDays);
        u.UptimeHours = 0;
    }
    return minute;
}

std::string UptimeText(const UptimeClock& u) {
    return Decimal(u.UptimeDays) + " Days, " + Decimal(u.UptimeHours) + ":" +
           Decimal(u.UptimeMin[1]) + Decimal(u.UptimeMin[0]) + ":" + Decimal(u.UptimeSec[1]) +
           Decimal(u.UptimeSec[0]);
}

}  // namespace

void Server::SecondTick() {
    auto& s = *state_;
    const bool minute_tick = AdvanceUptime(s.uptime);
    s.status().lbl_UT = UptimeText(s.uptime);

    if (shutdown_countdown_ != 0) {
        ++shutdown_countdown_;
        if (shutdown_countdown_ == 4) {
            shutdown_countdown_ = 0;
            Toggle(false);
            shut_down_ = !running();
        }
    }
    SecondStep(s, minute_tick);
}

void SecondStep(ServerState& s, bool minute_tick) {
    const auto& settings = s.settings;
    for (Slot slot = s.conns.FirstUsed(); slot != 0; slot = s.conns.NextUsed(slot)) {
        auto& r = s.conns[slot];
        CheckedIncrement(r.IdleSeconds);
        CheckedIncrement(r.QuietSeconds);
        if (r.ReadingPaused) {
            // A client that takes its replies while its lines wait is there, whatever it sent
            // meanwhile: its answer to a PING is among what waits unread.
            const auto delivered = static_cast<std::uint32_t>(s.sockets.BytesDelivered(slot));
            if (delivered != r.LastDelivered) r.QuietSeconds = 0;
            r.LastDelivered = delivered;
        }
        if (r.IdleSeconds == 30 && !s.conns.IsRegistered(slot)) {
            LocalKill(s, slot, s.identity.ServerName,
                      "Connection never sent USER or SERVER identification", 0, true, false);
            continue;
        }
        if (minute_tick) NewFloodMinute(s, slot);
        if (r.QuietSeconds == settings.PingFreq) SendToSlot(s, slot, PingLine(s));
        if (static_cast<std::int32_t>(r.QuietSeconds) ==
            static_cast<std::int32_t>(settings.PingFreq) + 20) {
            SendSubjectNotice(s, 'c', NoticeSubject::Of(s, slot),
                              " has Quit IRC (Reason: Ping timeout)");
            s.sockets.Disconnect(slot);
            DropUser(s, slot, "Ping timeout", false);
        }
    }

    if (s.window.Ch_UT) s.window.txt_Date = Decimal(GetUnixTime(s.clock));
}

}  // namespace ircd
