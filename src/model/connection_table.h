#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/types.h"

namespace ircd {

// One connection's record. `Nick` and `SlotFree` are kept by the table (they feed its indexes);
// every other field is read and written in place.
struct ConnectionRecord {
    std::string Ident;
    std::string VisibleHost;
    std::string RealHost;
    std::string RealName;
    std::string UserModes;
    std::string IpAddress;
    std::int16_t QuietSeconds = 0;
    std::int32_t IdleSeconds = 0;
    std::int32_t SignonTime = 0;
    std::int16_t OperLevel = 0;
    bool PassAccepted = false;
    std::string GivenPassword;
    // Entries as the client sees them ("@#chan" for a channel the user created), each rendered
    // with one blank after it by JoinedChannelsText.
    std::vector<std::string> JoinedChannels;
    std::string AwayMessage;
    std::int16_t BadPassCount = 0;
    std::int16_t CmdCount = 0;
    std::int16_t MsgCount = 0;
    // Lines held while the look-up runs; a list, since an empty one allocates nothing.
    std::list<std::string> InQueue;
    bool LookupPending = false;
    // Withdraws the host look-up of the greeting while it is pending.
    std::function<void()> CancelLookup;
    bool Refused = false;

    // Socket values cached at accept: the peer's dotted address, and the server's own address
    // and port on this connection.
    std::string PeerAddress;
    std::string LocalAddress;
    std::int32_t LocalPort = 0;

    const std::string& Nick() const { return nick_; }
    bool SlotFree() const { return free_; }

  private:
    friend class ConnectionTable;
    std::string nick_;
    bool free_ = true;
};

// The text form of a user's channel list: each entry followed by one blank.
std::string JoinedChannelsText(const std::vector<std::string>& entries);
std::string JoinedChannelsText(const ConnectionRecord& record);

// Hash and equality of nicks without regard to ASCII case, usable with string_view keys so that
// a look-up allocates nothing.
struct NickHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view nick) const;
};
struct NickEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// All connection records, indexed by slot 1..15900, with indexes beside the table so that no
// look-up or walk scans all slots: free slots (lowest first), used slots in slot order, and
// lower-cased nick to slots.
class ConnectionTable {
  public:
    ConnectionTable();

    ConnectionRecord& operator[](Slot slot) { return records_[Index(slot)]; }
    const ConnectionRecord& operator[](Slot slot) const { return records_[Index(slot)]; }

    // Every slot free and every record empty, as at load.
    void Reset();

    // The lowest free slot, or 0 when every slot is used.
    Slot LowestFree() const;
    // Marks a slot used (accept) or free; used slots get a new generation when they are taken.
    void SetSlotFree(Slot slot, bool is_free);
    void SetNick(Slot slot, std::string_view nick);
    // Clears every field of the record, as the end of a connection does; the slot's free state
    // is left to SetSlotFree.
    void Clear(Slot slot);

    // Counts a connection of a slot: it changes at every accept, so anything that refers to a
    // connection later can tell whether the slot still holds it.
    std::uint32_t Generation(Slot slot) const { return generations_[Index(slot)]; }

    // Walk of the used slots in slot order. NextUsed is safe while slots are freed or taken
    // during the walk: it continues after `slot`, whatever its state now.
    Slot FirstUsed() const;
    Slot NextUsed(Slot slot) const;
    std::size_t UsedCount() const { return used_.size(); }

    // The lowest slot whose nick equals `nick` without regard to case. The empty name finds the
    // lowest slot with an empty nick, a free one included when `include_free` (free slots hold
    // an empty nick); 0 when none.
    Slot FindNick(std::string_view nick, bool include_free = false) const;

    // Registered: nick, ident and real host are all set.
    bool IsRegistered(Slot slot) const;

  private:
    static std::size_t Index(Slot slot);
    void FreeEverySlot();
    void IndexNick(Slot slot);
    void UnindexNick(Slot slot);

    std::vector<ConnectionRecord> records_;  // element 0 is the unused template slot
    std::vector<std::uint32_t> generations_;
    std::set<Slot> free_;
    std::set<Slot> used_;
    std::unordered_map<std::string, std::set<Slot>, NickHash, NickEqual> nicks_;  // used slots
};

}  // namespace ircd
