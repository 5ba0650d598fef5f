#pragma once

#include "model/server_state.h"

namespace ircd {

// What a load does once the file is read: start a stopped server or sweep a running one.
class ConfigActions {
  public:
    virtual ~ConfigActions() = default;
    virtual void StartStopToggle() = 0;  // C_SSC_Click
    virtual void EnforceServerBans() = 0;
};

// Reads ircd.conf into the configuration, the port and operator lists and the server ban lists,
// reports what it found in the log display, then starts the stopped server or sweeps the running
// one. A missing or unreadable file changes nothing.
void LoadConfig(ServerState& state, ConfigActions& actions);

// Replaces the message of the day with the text of ircd.motd, its lines joined by CR LF.
void LoadMotd(ServerState& state);

}  // namespace ircd
