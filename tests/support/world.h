#pragma once

#include <memory>
#include <string>

#include "model/server_state.h"
#include "support/memory_files.h"
#include "support/recording_sockets.h"

namespace ircd::test {

// A fresh server state with a fixed clock, files in memory and a recording socket layer.
struct World {
    FixedClock clock;
    MemoryFileSystem files;
    RecordingSockets sockets;
    std::unique_ptr<ServerState> state;

    World() {
        clock.now = LocalTime{2026, 12, 27, 15, 4, 5, 0};
        state = std::make_unique<ServerState>(clock, files, sockets);
        state->texts.Folder = "/plugin";
        state->texts.ConfPath = "/plugin/ircd.conf";
        state->texts.MotdPath = "/plugin/ircd.motd";
        state->settings = ServerSettings::BuiltIn();
        state->identity.ServerName = "irc.test";
        state->identity.Version = "v1.0.0";
        state->identity.ReleaseTag = "Beta";
    }

    ServerState& operator*() { return *state; }
    ServerState* operator->() { return state.get(); }

    // Takes the lowest free slot for a connection, as an accept does.
    Slot Connect(const std::string& host = "127.0.0.1") {
        const Slot slot = state->conns.LowestFree();
        state->conns.SetSlotFree(slot, false);
        auto& r = state->conns[slot];
        r.PeerAddress = host;
        r.LocalAddress = "127.0.0.1";
        r.LocalPort = 6667;
        return slot;
    }

    // A connection that has completed its registration, written straight into the records.
    Slot Register(const std::string& nick, const std::string& ident = "user",
                  const std::string& host = "host.example.com") {
        const Slot slot = Connect();
        state->conns.SetNick(slot, nick);
        auto& r = state->conns[slot];
        r.Ident = ident;
        r.RealHost = host;
        r.VisibleHost = host;
        r.RealName = "Real " + nick;
        r.IpAddress = "127.0.0.1";
        state->status().lbl_CU++;
        state->status().lbl_CGU++;
        return slot;
    }
};

}  // namespace ircd::test
