#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "model/boxed.h"
#include "model/held_lines.h"
#include "model/types.h"

namespace ircd {

class ConnectionTable;

// A user's mode letters as text. Each change reaches the table that holds the record, which keeps
// the holders of every letter, so that a notice to the holders of a letter walks only them. A
// copy of the text outside the table is plain text.
class UserModeText {
  public:
    UserModeText() = default;
    UserModeText(const UserModeText& other) : text_(other.text_) {}
    UserModeText& operator=(const UserModeText& other) {
        Set(other.text_);
        return *this;
    }
    UserModeText& operator=(std::string_view text) {
        Set(std::string(text));
        return *this;
    }
    UserModeText& operator+=(char letter) {
        Set(text_ + letter);
        return *this;
    }
    UserModeText& operator+=(std::string_view letters) {
        Set(text_ + std::string(letters));
        return *this;
    }

    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }
    operator std::string_view() const { return text_; }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }

    friend bool operator==(const UserModeText& a, std::string_view b) { return a.text_ == b; }
    friend std::string operator+(std::string_view a, const UserModeText& b) {
        return std::string(a) + b.text_;
    }
    friend std::ostream& operator<<(std::ostream& out, const UserModeText& t) {
        return out << t.text_;
    }

  private:
    friend class ConnectionTable;
    void Set(std::string text);

    std::string text_;
    ConnectionTable* table_ = nullptr;
    Slot slot_ = 0;
};

// A LIST reply that waits for its connection's queue to drain. `Channels` holds the serials of
// the table's channels in the order they had when the LIST began, shared with the other LISTs
// that began on the same table; `Next` is how many of them this LIST went past.
struct ListProgress {
    std::string Mask;
    std::shared_ptr<const std::vector<std::uint32_t>> Channels;
    std::size_t Next = 0;
};

// A JOIN of several channels that waits for its connection's queue to drain: the text after
// "JOIN ", and how many of its channels it went through.
struct JoinProgress {
    std::string Rest;
    std::size_t Next = 0;
};

// A reply that goes on in steps as its connection's queue drains.
using ReplyProgress = std::variant<ListProgress, JoinProgress>;

// One connection's record. `Nick` and `SlotFree` are kept by the table (they feed its indexes);
// every other field is read and written in place.
struct ConnectionRecord {
    std::string Ident;
    std::string VisibleHost;
    std::string RealHost;
    std::string RealName;
    UserModeText UserModes;
    std::string IpAddress;
    std::string GivenPassword;
    std::string AwayMessage;
    // Socket values cached at accept: the peer's dotted address, and the server's own address
    // and port (LocalPort below) on this connection.
    std::string PeerAddress;
    std::string LocalAddress;
    // Entries as the client sees them ("@#chan" for a channel the user created), each rendered
    // with one blank after it by JoinedChannelsText.
    std::vector<std::string> JoinedChannels;
    // Lines read but not yet run, while the connection's lines wait (the look-up, a reply in
    // progress, a backed-up queue).
    HeldLines InQueue;
    // The LIST or JOIN in progress, while it waits for the queue to drain; boxed, since few
    // connections ever have one and every record pays for the field.
    Boxed<ReplyProgress> PendingReply;
    // Withdraws the host look-up of the greeting while it is pending.
    std::function<void()> CancelLookup;

    // The numbers and flags lie together, so that a record holds no gaps between them (the
    // first flag fills the one the 16-bit numbers leave).
    std::int16_t QuietSeconds = 0;
    std::int16_t OperLevel = 0;
    std::int16_t BadPassCount = 0;
    std::int16_t CmdCount = 0;
    std::int16_t MsgCount = 0;
    // The connection's reading is paused while its lines wait.
    bool ReadingPaused = false;
    // Minutes that ended while its reading was paused, since its flood counts were last reset.
    std::uint8_t FloodMinutesWaited = 0;
    std::int32_t IdleSeconds = 0;
    std::int32_t SignonTime = 0;
    std::int32_t LocalPort = 0;
    // While reading is paused: what its peer had taken when last looked at (the low 32 bits,
    // which tell a change as well), so that a client that takes its replies is not quiet.
    std::uint32_t LastDelivered = 0;
    bool PassAccepted = false;
    bool LookupPending = false;
    bool Refused = false;

    const std::string& Nick() const { return nick_; }
    bool SlotFree() const { return free_; }

  private:
    friend class ConnectionTable;
    bool free_ = true;
    std::string nick_;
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
// look-up or walk scans all slots: used slots in slot order (a bit per slot, which also gives the
// lowest free one), lower-cased nick to slots, and each user-mode letter to the slots holding it.
// A record is created when its slot is first used and kept for the slot's later connections, so
// the table costs memory for the connections that were there, not for its size.
class ConnectionTable {
  public:
    ConnectionTable();
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    ConnectionRecord& operator[](Slot slot) { return Record(slot); }
    // A slot that was never used reads as a free, empty record.
    const ConnectionRecord& operator[](Slot slot) const;

    // Every slot free and every record empty, as at load.
    void Reset();

    // The lowest free slot, or 0 when every slot is used.
    Slot LowestFree() const;
    // Marks a slot used (accept) or free; used slots get a new generation when they are taken.
    void SetSlotFree(Slot slot, bool is_free);
    bool IsUsed(Slot slot) const {
        const auto at = Index(slot);
        return (used_[at / 64] >> (at % 64)) & 1;
    }
    void SetNick(Slot slot, std::string_view nick);
    // Clears every field of the record, as the end of a connection does; the slot's free state
    // is left to SetSlotFree.
    void Clear(Slot slot);

    // Counts a connection of a slot: it changes at every accept, so anything that refers to a
    // connection later can tell whether the slot still holds it.
    std::uint32_t Generation(Slot slot) const;
    // Changes whenever the slot's connection or its nick does, and is never the same for two
    // states of any slots: a cache that found a slot by its nick is good while the stamp stays.
    std::uint64_t NickStamp(Slot slot) const { return stamps_[Index(slot)]; }
    // The newest stamp of any slot: while it stays, no slot's connection or nick has changed.
    std::uint64_t LastStamp() const { return last_stamp_; }

    // Walk of the used slots in slot order. NextUsed is safe while slots are freed or taken
    // during the walk: it continues after `slot`, whatever its state now.
    Slot FirstUsed() const;
    Slot NextUsed(Slot slot) const;
    std::size_t UsedCount() const { return used_count_; }

    // The lowest slot whose nick equals `nick` without regard to case. The empty name finds the
    // lowest slot with an empty nick, a free one included when `include_free` (free slots hold
    // an empty nick); 0 when none.
    Slot FindNick(std::string_view nick, bool include_free = false) const;

    // Registered: nick, ident and real host are all set.
    bool IsRegistered(Slot slot) const;

    // The slots whose user modes hold `letter`, lowest first. A slot freed before its record is
    // cleared is still listed: walks skip what is not IsUsed.
    const std::vector<Slot>& ModeHolders(char letter) const {
        return holders_[static_cast<unsigned char>(letter)];
    }

  private:
    friend class UserModeText;
    struct Entry {
        ConnectionRecord record;
        std::uint32_t generation = 0;
    };
    static constexpr std::size_t kWords = (kLastSlot + 1 + 63) / 64;

    static std::size_t Index(Slot slot) {
        // Slot 0 is the template record; anything outside the table is a caller's fault.
        if (slot < 0 || slot > kLastSlot) std::abort();
        return static_cast<std::size_t>(slot);
    }
    ConnectionRecord& Record(Slot slot);
    Entry& At(Slot slot);
    const Entry* Find(Slot slot) const;
    void Restamp(Slot slot);
    void IndexNick(Slot slot);
    void UnindexNick(Slot slot);
    void ModesChanged(Slot slot, std::string_view before, std::string_view after);

    std::vector<std::unique_ptr<Entry>> entries_;  // by slot; slot 0 is the unused template
    // By slot, beside the records: a relay reads one of them per member.
    std::vector<std::uint64_t> stamps_;
    ConnectionRecord never_used_;
    std::array<std::uint64_t, kWords> used_{};
    std::size_t used_count_ = 0;
    std::uint64_t last_stamp_ = 0;
    // Used slots by nick: the lowest for each nick, and the others where several share one (the
    // empty nick of connections not yet named), lowest first.
    std::unordered_map<std::string, Slot, NickHash, NickEqual> nicks_;
    std::unordered_map<std::string, std::vector<Slot>, NickHash, NickEqual> more_nicks_;
    std::array<std::vector<Slot>, 256> holders_;
};

}  // namespace ircd
