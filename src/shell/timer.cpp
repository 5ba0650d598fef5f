#include "shell/timer.h"

#include "clients/end_connection.h"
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
        if (r.PendingList) {
            // A client that takes a LIST in progress is there, whatever it sent meanwhile: its
            // lines wait unread, its answer to a PING among them.
            const std::uint64_t delivered = s.sockets.BytesDelivered(slot);
            if (delivered != r.PendingList->Delivered) r.QuietSeconds = 0;
            r.PendingList->Delivered = delivered;
        }
        if (r.IdleSeconds == 30 && !s.conns.IsRegistered(slot)) {
            LocalKill(s, slot, s.identity.ServerName,
                      "Connection never sent USER or SERVER identification", 0, true, false);
            continue;
        }
        if (minute_tick) {
            if (r.MsgCount == settings.MsgLimit && settings.MsgLimit != 0) {
                SendToSlot(s, slot,
                           ServerNotice(s, slot,
                                        "*** GOOD NEWS: You are now free to send messages and "
                                        "notices again."));
            }
            if (r.CmdCount == settings.CmdLimit && settings.CmdLimit != 0) {
                SendToSlot(s, slot,
                           ServerNotice(s, slot,
                                        "*** GOOD NEWS: You are now free to send/use commands "
                                        "again."));
            }
            r.MsgCount = 0;
            r.CmdCount = 0;
            if (Contains(r.UserModes, 'D')) {
                SendToSlot(s, slot, ServerNotice(s, slot, "Flood Counters have been reset to 0"));
            }
        }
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
