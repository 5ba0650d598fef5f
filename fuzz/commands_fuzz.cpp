// The whole command path on a small world: a connection still registering (newbie, nick given,
// no USER yet), a registered user (alice, +i, voiced in #chat) and an operator (boss, who holds
// #chat and #ops). The input is what the three send: its reads go to the connection last chosen
// (the registering one at first) and are cut into lines by each one's framer; a 0xFF byte and
// the byte after it choose the next connection (that byte modulo 4: 0, 1, 2) or run the
// one-second step (3) for 1 + (next byte & 63) seconds, the last of them a new minute when that
// byte has 64 set; with 128 set, the chosen connection's queue first backs up past its
// high-water mark (a LIST or a JOIN then waits, and so do its lines) or, when it had, drains
// (the reply goes on, then the lines held behind it); with 4 set in the choosing byte, the
// queue first passes its low-water mark only (its lines wait) or, when it had, drains. A drain
// that leaves the queue backed up neither way must leave no line held and the reading going
// on. After each input the records and every line sent must hold their invariants.
#include <cstdint>
#include <string_view>
#include <vector>

#include "check.h"
#include "clients/intake.h"
#include "invariants.h"
#include "saved_world.h"
#include "shell/timer.h"

namespace {

using ircd::Slot;
using ircd::fuzz::SavedWorld;

SavedWorld& Build() {
    auto* world = new SavedWorld;
    auto& w = world->w;
    w->identity.CreatedDate = "Sunday, December 27, 2026 at 3:04:05 PM";
    w->window.List_SOA = {"*@*"};
    w->window.List_SOP = {"sesame"};
    w->window.List_SO = {"boss"};
    w->window.List_SOM = {"oN"};
    w->config.DiePassword = "diepass";
    w->config.RestartPassword = "restartpass";
    w->config.Klines.Add("*@klined.example", "go away");

    const Slot newbie = w.AcceptGreeted();
    w.Line(newbie, "NICK newbie");
    const Slot alice = w.Join("alice", "ida");
    const Slot boss = w.Join("boss", "boss");
    w.Line(boss, "OPER boss sesame");
    w.Line(alice, "MODE alice +i");
    w.Line(boss, "JOIN #chat");
    w.Line(alice, "JOIN #chat");
    w.Line(boss, "JOIN #ops");
    w.Line(boss, "MODE #ops +k key");
    w.Line(boss, "MODE #chat +vb alice *!*@banned.example");
    w.Line(boss, "TOPIC #chat :the chat");
    // Near their time-outs, so that a few seconds of the timer reach them.
    w->conns[newbie].IdleSeconds = 25;
    for (const Slot slot : {alice, boss}) w->conns[slot].QuietSeconds = w->settings.PingFreq - 5;
    world->Save();
    return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SavedWorld& world = Build();
    static const std::vector<Slot> slots = world.Slots();
    world.Restore();
    auto& s = *world.w.state;

    std::string_view input(reinterpret_cast<const char*>(data), size);
    Slot to = slots[0];
    std::vector<std::string> lines;
    while (!input.empty()) {
        const auto mark = input.find('\xff');
        const std::string_view read = input.substr(0, mark);
        if (!read.empty() && !s.conns[to].SlotFree()) {
            lines.clear();
            world.framers[static_cast<std::size_t>(to)].Feed(read, lines);
            ircd::ProcessReceivedLines(s, world.w.table, lines, to);
        }
        if (mark == std::string_view::npos || mark + 1 >= input.size()) break;
        const auto choice = static_cast<unsigned char>(input[mark + 1]);
        input.remove_prefix(mark + 2);
        if (choice % 4 != 3) {
            to = slots[choice % 4 % slots.size()];
            continue;
        }
        const auto arg = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
        if (!input.empty()) input.remove_prefix(1);
        auto& room = world.w.sockets.room;
        auto& behind = world.w.sockets.behind;
        bool drained = false;
        if ((arg & 128) != 0 && !s.conns[to].SlotFree() && !room.try_emplace(to, 0).second) {
            room.erase(to);
            drained = true;
        }
        if ((choice & 4) != 0 && !s.conns[to].SlotFree() && !behind.insert(to).second) {
            behind.erase(to);
            drained = true;
        }
        if (drained) {
            ircd::GoOnAfterDrain(s, world.w.table, to);
            const auto& r = s.conns[to];
            if (!r.SlotFree() && s.sockets.State(to) == ircd::kSocketOpen &&
                s.sockets.Drained(to)) {
                ircd::fuzz::Require(!r.PendingReply && r.InQueue.Empty() && !r.ReadingPaused,
                                    "a drained queue leaves no line waiting and reads again");
            }
        }
        const int seconds = 1 + (arg & 63);
        for (int second = 1; second <= seconds; ++second)
            ircd::SecondStep(s, second == seconds && (arg & 64) != 0);
    }

    ircd::fuzz::CheckWrites(world.w.sockets);
    ircd::fuzz::CheckRecords(world);
    return 0;
}
