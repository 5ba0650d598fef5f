#pragma once

#include <string>
#include <vector>

#include "clients/command_table.h"
#include "clients/greeting.h"
#include "clients/intake.h"
#include "model/server_control.h"
#include "shell/command_wiring.h"
#include "support/fake_resolver.h"
#include "support/world.h"

namespace ircd::test {

// A lifecycle that only records what the commands asked of it.
class RecordingControl : public ServerControl {
  public:
    std::vector<std::string> calls;
    void cSysRD(std::int16_t reboot, std::string& text, std::int16_t index) override {
        if (text.empty()) text = "No Reason Given";
        calls.push_back("cSysRD " + std::to_string(reboot) + " " + text + " " +
                        std::to_string(index));
    }
    void LoadConfig() override { calls.push_back("LoadConfig"); }
    void LoadMotd() override { calls.push_back("LoadMotd"); }
};

// A World whose connections go through the real greeting and command processor, with the
// command table the shell wires and a resolver that the test answers.
struct ClientWorld : World {
    RecordingControl control;
    CommandTable table;
    FakeResolver resolver;

    ClientWorld() { WireCommands(table, control); }

    // What an accept does on its normal path; the look-up stays pending until answered.
    Slot Accept(const std::string& address = "127.0.0.1") {
        const Slot slot = Connect(address);
        state->status().lbl_UC++;
        state->conns[slot].LookupPending = true;
        GreetAndLookupHost(*state, table, resolver, slot);
        return slot;
    }
    // Accept, and the look-up answered with no name.
    Slot AcceptGreeted(const std::string& address = "127.0.0.1") {
        const Slot slot = Accept(address);
        resolver.Answer(resolver.lastId(), std::nullopt);
        return slot;
    }
    // A received line, as the read event hands it over (queued while the look-up is pending).
    void Line(Slot slot, const std::string& line) {
        if (state->conns[slot].LookupPending) {
            state->conns[slot].InQueue.Push(line);
            return;
        }
        ProcessClientLine(*state, table, line, slot);
    }
    // A connection registered through NICK and USER; its greeting and welcome are forgotten.
    Slot Join(const std::string& nick, const std::string& ident = "user",
              const std::string& address = "127.0.0.1") {
        const Slot slot = AcceptGreeted(address);
        Line(slot, "NICK " + nick);
        Line(slot, "USER " + ident + " 0 * :Real " + nick);
        sockets.Clear();
        return slot;
    }
    // The lines a slot received, without their CR LF, in order.
    std::vector<std::string> LinesTo(Slot slot) const {
        std::vector<std::string> out;
        const std::string all = sockets.SentTo(slot);
        std::size_t start = 0;
        for (std::size_t at; (at = all.find("\r\n", start)) != std::string::npos; start = at + 2) {
            out.push_back(all.substr(start, at - start));
        }
        if (start < all.size()) out.push_back(all.substr(start));
        return out;
    }
};

}  // namespace ircd::test
