#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/client_sockets.h"

namespace ircd::test {

// Keeps every call, so tests can read what each slot was sent and in how many writes.
class RecordingSockets : public ClientSockets {
  public:
    struct Write {
        Slot slot;
        std::string text;
    };
    std::vector<Write> writes;
    std::vector<Slot> disconnects;
    std::vector<Slot> unloads;
    std::set<Slot> closed;
    std::set<Slot> paused;
    // How many more writes a slot takes before it backs up (0: backed up now); a slot not named
    // never does.
    std::map<Slot, std::size_t> room;
    // Slots whose queue owes more than its low-water mark, as the test says.
    std::set<Slot> behind;
    std::vector<Slot> drain_requests;
    // What each slot's peer has taken, as the test says; 0 for a slot not named.
    std::map<Slot, std::uint64_t> delivered;

    // A slot backs up (room 0) once it is sent a write that holds this text.
    std::map<Slot, std::string> backs_up_at;

    void Write(Slot slot, std::string_view text) override {
        writes.push_back({slot, std::string(text)});
        if (auto it = room.find(slot); it != room.end() && it->second > 0) --it->second;
        if (auto it = backs_up_at.find(slot);
            it != backs_up_at.end() && text.find(it->second) != std::string_view::npos) {
            room[slot] = 0;
            backs_up_at.erase(it);
        }
    }
    bool Backlogged(Slot slot) const override {
        const auto it = room.find(slot);
        return it != room.end() && it->second == 0;
    }
    bool Drained(Slot slot) const override { return !behind.count(slot) && !Backlogged(slot); }
    void NotifyWhenDrained(Slot slot) override { drain_requests.push_back(slot); }
    std::uint64_t BytesDelivered(Slot slot) const override {
        const auto it = delivered.find(slot);
        return it == delivered.end() ? 0 : it->second;
    }
    void Disconnect(Slot slot) override {
        disconnects.push_back(slot);
        closed.insert(slot);
    }
    void Unload(Slot slot) override { unloads.push_back(slot); }
    void PauseReading(Slot slot) override { paused.insert(slot); }
    void ResumeReading(Slot slot) override { paused.erase(slot); }
    int State(Slot slot) const override { return closed.count(slot) ? kSocketClosed : kSocketOpen; }

    // Everything a slot was sent, in order, joined.
    std::string SentTo(Slot slot) const {
        std::string out;
        for (const auto& w : writes)
            if (w.slot == slot) out += w.text;
        return out;
    }
    // The writes a slot received, one text per write.
    std::vector<std::string> WritesTo(Slot slot) const {
        std::vector<std::string> out;
        for (const auto& w : writes)
            if (w.slot == slot) out.push_back(w.text);
        return out;
    }
    void Clear() {
        writes.clear();
        disconnects.clear();
        unloads.clear();
    }
};

}  // namespace ircd::test
