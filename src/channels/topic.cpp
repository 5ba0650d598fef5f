/*
 * Answers a TOPIC query or sets a new topic. Both need the channel that ChannelOfMember returns;
 * when it returns none, the command ends. A change is stored first, then broadcast, then confirmed
 * to the sender.
 */
#include "channels/topic.h"

#include <string>

#include "channels/broadcasts.h"
#include "channels/channel_replies.h"
#include "channels/channel_table.h"
#include "model/line_forms.h"
#include "model/macros.h"
#include "model/send.h"
#include "model/text.h"
#include "model/time_helpers.h"

namespace ircd {

namespace {

// The topic length that the welcome lines advertise (TOPICLEN).
constexpr std::size_t kTopicLength = 307;

}  // namespace

void HandleTopic(ServerState& state, Slot slot, std::string_view chan, std::string_view topic,
                 bool query) {
    // Cut before anything else, so the stored topic, the broadcast and the sender's line carry the
    // same text: 400 bytes become 307, and shorter topics stay whole.
    topic = topic.substr(0, kTopicLength);
    ChannelRecord* channel = ChannelOfMember(state, slot, chan, "TOPIC");
    if (channel == nullptr) return;
    const std::string name = channel->ChanName();
    const std::string nick = state.conns[slot].Nick();

    // Asking must not change the topic: clients send a bare "TOPIC #chan" to read it.
    if (query) {
        if (channel->ChanTopic().empty()) {
            SendToSlot(state, slot, NoTopicReply(state, slot, name));
        } else {
            SendToSlot(state, slot, TopicReply(state, slot, *channel));
        }
        return;
    }

    // Only a change is held to mode t; a query has returned by now. Without t the sender's level
    // does not matter.
    if (channel->HasMode('t') && SpeakLevel(GetMemberFlags(state, name, nick)) < 2) {
        SendToSlot(state, slot, NotOperatorReply(state, slot, name));
        return;
    }
    channel->SetTopic(topic, nick, GetUnixTime(state.clock));
    StoreChannel(state, *channel);
    BroadcastTopic(state, name, topic, slot);
    SendToSlot(state, slot,
               UserLine(VisiblePrefix(state, slot), "TOPIC " + name + " :" + std::string(topic)));
}

}  // namespace ircd
