#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ircd {

// One entry of a channel's ban or exception list.
struct MaskRecord {
    std::string mask;
    std::string setBy;  // the setter's nick
    std::int64_t setAt = 0;
};

// One member of a channel: the nick as the member list spells it and the status letters
// (q, a, o, h, v), each at most once, in the order granted.
struct ChannelMember {
    std::string nick;
    std::string letters;
    // The connection last found for the nick and that slot's nick stamp then, kept so that
    // relays need no nick look-up; looked up afresh once the stamp has moved.
    mutable std::int16_t slot = 0;
    mutable std::uint64_t stamp = 0;
};

// A channel's members, newest first (the order of the member text), with an index by
// lower-cased nick so that no look-up walks the list. A nick appears at most once, whatever its
// letter case.
class MemberList {
  public:
    using const_iterator = std::list<ChannelMember>::const_iterator;

    MemberList() = default;
    MemberList(const MemberList&) = delete;
    MemberList& operator=(const MemberList&) = delete;
    MemberList(MemberList&&) = default;
    MemberList& operator=(MemberList&&) = default;

    std::size_t Count() const { return order_.size(); }
    bool Empty() const { return order_.empty(); }
    const_iterator begin() const { return order_.begin(); }
    const_iterator end() const { return order_.end(); }

    // The member whose nick equals `nick` without regard to case; nullptr when none.
    ChannelMember* Find(std::string_view nick);
    const ChannelMember* Find(std::string_view nick) const;

    // Puts a member in front; false (nothing changes) when the nick is listed already.
    bool AddFront(std::string_view nick, std::string_view letters);
    // False when the nick is not listed.
    bool Remove(std::string_view nick);
    // Gives a member a new nick in his place, letters kept; false when `old_nick` is not listed.
    // A stale entry already under the new nick names nobody and is dropped.
    bool Rename(std::string_view old_nick, std::string_view new_nick);

    // Moves with every change of the members or their nicks.
    std::uint64_t Version() const { return version_; }

    // The members' connections in member order, as a relay found them, with what they were
    // found under: the list's version and the connection table's stamp. Relays keep it.
    struct Recipients {
        std::vector<std::int16_t> connections;
        std::uint64_t version = 0;
        std::uint64_t table_stamp = 0;
        bool valid = false;
    };
    Recipients& recipients() const { return recipients_; }

  private:
    std::list<ChannelMember> order_;
    std::unordered_map<std::string, std::list<ChannelMember>::iterator> index_;
    std::uint64_t version_ = 0;
    mutable Recipients recipients_;
};

// One channel. Name, creator and creation time are fixed at creation; every other field is
// changed in place by the channel operations, which then store the channel.
class ChannelRecord {
  public:
    ChannelRecord(std::string name, std::string creator, std::int64_t created)
        : name_(std::move(name)), creator_(std::move(creator)), created_(created) {}

    const std::string& ChanName() const { return name_; }
    // Given by the table when the channel enters it, never 0 and never that of another channel
    // in the table: a LIST that waits knows its channels by it, since a name can be taken again
    // by a new channel. Only after 2^32 channels have been made can a removed channel's serial
    // be given again, and a LIST that waited all that time would list the new channel in the
    // old one's place.
    std::uint32_t Serial() const { return serial_; }
    const std::string& ChanCreator() const { return creator_; }
    std::int64_t ChanCreated() const { return created_; }

    MemberList ChanMembers;
    std::vector<MaskRecord> ChanBans;
    std::vector<MaskRecord> ChanExcepts;
    std::string ChanLink;
    // Mode letters without sign, in the order set; each at most once.
    std::string ChanModes;
    std::string ChanKey;
    std::string ChanLimit = "0";

    const std::string& ChanTopic() const { return topic_; }
    const std::string& ChanTopicSetBy() const { return topicSetBy_; }
    // Empty until the first change of the topic text.
    std::optional<std::int64_t> ChanTopicSetAt() const { return topicSetAt_; }
    // The time moves only when the text changes (a change of letter case counts).
    void SetTopic(std::string_view topic, std::string_view setter, std::int64_t now) {
        if (topic != topic_) topicSetAt_ = now;
        topic_ = std::string(topic);
        topicSetBy_ = std::string(setter);
    }

    bool HasMode(char letter) const { return ChanModes.find(letter) != std::string::npos; }
    // Appends a letter not yet held.
    void AddMode(char letter) {
        if (!HasMode(letter)) ChanModes += letter;
    }
    // Cuts the letter from its place.
    void RemoveMode(char letter) {
        const auto at = ChanModes.find(letter);
        if (at != std::string::npos) ChanModes.erase(at, 1);
    }

  private:
    friend class ChannelTable;
    std::uint32_t serial_ = 0;
    std::string name_;
    std::string creator_;
    std::int64_t created_;
    std::string topic_;
    std::string topicSetBy_;
    std::optional<std::int64_t> topicSetAt_;
};

// All channels in order of last change (the order LIST shows), with an index by lower-cased
// name. Records stay where they are in memory while the order changes, so a reference stays
// good until its channel is removed.
class ChannelTable {
  public:
    using const_iterator = std::list<ChannelRecord>::const_iterator;
    using Serials = std::vector<std::uint32_t>;

    ChannelTable() = default;
    ChannelTable(const ChannelTable&) = delete;
    ChannelTable& operator=(const ChannelTable&) = delete;

    std::size_t Count() const { return order_.size(); }
    const_iterator begin() const { return order_.begin(); }
    const_iterator end() const { return order_.end(); }

    // The channel whose name equals `name` without regard to case; nullptr when none.
    ChannelRecord* Find(std::string_view name);
    const ChannelRecord* Find(std::string_view name) const;
    // The channel of that serial while it is in the table; nullptr once it is gone.
    const ChannelRecord* FindSerial(std::uint32_t serial) const;

    // The serials of every channel in table order. While neither the order nor the channels
    // change, callers share the list given last: many LISTs that wait on one table then cost
    // one list. It lives as long as its last holder, the table keeps no hold on it.
    std::shared_ptr<const Serials> SerialsInOrder() const;

    // Appends a channel whose name no channel has; nullptr (nothing changes) when one has it.
    ChannelRecord* Append(ChannelRecord record);
    // Moves the channel to the end; returns its new position, counted from 1.
    std::size_t MoveToEnd(const ChannelRecord& record);
    // False when no channel has the name.
    bool Remove(std::string_view name);
    void Clear();

  private:
    // Tests move where the serials go on from near the top, to reach the wrap.
    friend struct ChannelTableProbe;

    std::uint32_t NextFreeSerial();

    std::list<ChannelRecord> order_;
    std::unordered_map<std::string, std::list<ChannelRecord>::iterator> index_;
    std::unordered_map<std::uint32_t, const ChannelRecord*> by_serial_;
    std::uint32_t last_serial_ = 0;
    // Moves with every change of the order or of which channels there are; the list of serials
    // given last is good while it stays.
    std::uint64_t version_ = 0;
    mutable std::weak_ptr<const Serials> serials_;
    mutable std::uint64_t serials_version_ = 0;
};

}  // namespace ircd
