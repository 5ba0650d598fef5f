#pragma once

#include "model/channel_records.h"
#include "model/client_sockets.h"
#include "model/connection_table.h"
#include "model/records.h"
#include "model/window_model.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace ircd {

// All state of one loaded server, passed by reference to every operation. The owner fills the
// three services; tests put fakes there.
struct ServerState {
    ServerState(Clock& clock_, FileSystem& files_, ClientSockets& sockets_)
        : clock(clock_), files(files_), sockets(sockets_) {}
    ServerState(const ServerState&) = delete;
    ServerState& operator=(const ServerState&) = delete;

    Clock& clock;
    FileSystem& files;
    ClientSockets& sockets;

    ConnectionTable conns;
    ChannelTable channels;
    ServerSettings settings;
    ServerIdentity identity;
    SharedTexts texts;
    ServerCounters counters;
    UptimeClock uptime;
    ServerConfig config;
    CommandStats commandStats{};
    WindowModel window;

    StatusCounters& status() { return window.counters; }
    const StatusCounters& status() const { return window.counters; }
};

}  // namespace ircd
