#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_table.h"
#include "shell/framing.h"
#include "support/client_world.h"

namespace ircd::fuzz {

// A world built once per process, through the real greeting and command processor, and put
// back as it was before each input: the used connections (a killed or quitting one is taken
// again, under a new generation), the channels, the settings, counters and window data, the
// files, and nothing recorded. Building a world afresh per input would cost far more than the
// input itself.
class SavedWorld {
  public:
    test::ClientWorld w;
    std::array<LineFramer, 16> framers;

    // Keeps the world as it stands now; Restore returns to it.
    void Save() {
        auto& s = *w.state;
        connections_.clear();
        for (Slot slot = s.conns.FirstUsed(); slot != 0; slot = s.conns.NextUsed(slot))
            connections_.emplace_back(slot, s.conns[slot]);
        channels_.clear();
        for (const ChannelRecord& channel : s.channels) channels_.push_back(Copy(channel));
        settings_ = s.settings;
        identity_ = s.identity;
        texts_ = s.texts;
        counters_ = s.counters;
        uptime_ = s.uptime;
        config_ = s.config;
        stats_ = s.commandStats;
        window_ = s.window;
        files_ = w.files.files;
        Forget();
    }

    void Restore() {
        auto& s = *w.state;
        auto& conns = s.conns;
        for (Slot slot = conns.FirstUsed(); slot != 0; slot = conns.NextUsed(slot)) {
            if (!Saved(slot)) {
                conns.Clear(slot);
                conns.SetSlotFree(slot, true);
            }
        }
        for (const auto& [slot, record] : connections_) {
            if (conns[slot].SlotFree()) conns.SetSlotFree(slot, false);
            if (conns[slot].Nick() != record.Nick()) conns.SetNick(slot, record.Nick());
            // The table's own fields (nick, free) are equal now, so its indexes stay right.
            conns[slot] = record;
        }
        s.channels.Clear();
        for (const ChannelRecord& channel : channels_) s.channels.Append(Copy(channel));
        s.settings = settings_;
        s.identity = identity_;
        s.texts = texts_;
        s.counters = counters_;
        s.uptime = uptime_;
        s.config = config_;
        s.commandStats = stats_;
        s.window = window_;
        w.files.files = files_;
        for (auto& framer : framers) framer.Reset();
        Forget();
    }

    // The slots the saved world uses, in slot order.
    std::vector<Slot> Slots() const {
        std::vector<Slot> slots;
        for (const auto& entry : connections_) slots.push_back(entry.first);
        return slots;
    }

  private:
    bool Saved(Slot slot) const {
        for (const auto& entry : connections_)
            if (entry.first == slot) return true;
        return false;
    }

    void Forget() {
        w.sockets.Clear();
        w.sockets.closed.clear();
        w.sockets.paused.clear();
        w.sockets.room.clear();
        w.sockets.behind.clear();
        w.sockets.drain_requests.clear();
        w.control.calls.clear();
    }

    // Member lists cannot be copied (their index points into them), so a channel is built
    // again from its parts.
    static ChannelRecord Copy(const ChannelRecord& from) {
        ChannelRecord to(from.ChanName(), from.ChanCreator(), from.ChanCreated());
        std::vector<const ChannelMember*> members;
        for (const ChannelMember& m : from.ChanMembers) members.push_back(&m);
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            to.ChanMembers.AddFront((*it)->nick, (*it)->letters);
        to.ChanBans = from.ChanBans;
        to.ChanExcepts = from.ChanExcepts;
        to.ChanLink = from.ChanLink;
        to.ChanModes = from.ChanModes;
        to.ChanKey = from.ChanKey;
        to.ChanLimit = from.ChanLimit;
        if (from.ChanTopicSetAt())
            to.SetTopic(from.ChanTopic(), from.ChanTopicSetBy(), *from.ChanTopicSetAt());
        return to;
    }

    std::vector<std::pair<Slot, ConnectionRecord>> connections_;
    std::vector<ChannelRecord> channels_;
    ServerSettings settings_;
    ServerIdentity identity_;
    SharedTexts texts_;
    ServerCounters counters_;
    UptimeClock uptime_;
    ServerConfig config_;
    CommandStats stats_{};
    WindowModel window_;
    std::map<std::string, std::string> files_;
};

}  // namespace ircd::fuzz
