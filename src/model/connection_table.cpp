/*
 * Stores one record per slot and keeps the data derived from it in step: the bitmap of used slots,
 * the nick index, the holders of each mode letter and a change stamp. A slot's entry is created on
 * first write access and then reused; reading an untouched slot gives a shared blank record.
 * Changes to a nick or to the free flag take the slot out of the index, change the record, stamp
 * it and index it again, because indexing works from the record's current values.
 */
#include "model/connection_table.h"

#include <algorithm>

#include "model/text.h"

namespace ircd {

// The last entry gets its blank too: "#a" and "#b" give "#a #b ".
std::string JoinedChannelsText(const std::vector<std::string>& entries) {
    std::string out;
    for (const auto& entry : entries) {
        out += entry;
        out += ' ';
    }
    return out;
}

std::string JoinedChannelsText(const ConnectionRecord& record) {
    return JoinedChannelsText(record.JoinedChannels);
}

std::size_t NickHash::operator()(std::string_view nick) const {
    // FNV-1a over the lower-cased bytes.
    std::size_t h = 1469598103934665603ULL;
    // Lower-casing has to match NickEqual: nicks that compare equal must hash alike, or the index
    // would miss them.
    for (char c : nick) {
        h ^= static_cast<unsigned char>(AsciiLower(c));
        h *= 1099511628211ULL;
    }
    return h;
}

bool NickEqual::operator()(std::string_view a, std::string_view b) const {
    return EqualsIgnoreCase(a, b);
}

void UserModeText::Set(std::string text) {
    // Runs before text_ is replaced, since the holder lists are updated from the difference
    // between the old and new text.
    if (table_ != nullptr) table_->ModesChanged(slot_, text_, text);
    text_ = std::move(text);
}

ConnectionTable::ConnectionTable() : entries_(kLastSlot + 1), stamps_(kLastSlot + 1, 0) {}

ConnectionTable::Entry& ConnectionTable::At(Slot slot) {
    auto& entry = entries_[Index(slot)];
    if (!entry) {
        entry = std::make_unique<Entry>();
        // The link back to the table and the slot number let a later Set report its change to the
        // right holder lists.
        entry->record.UserModes.table_ = this;
        entry->record.UserModes.slot_ = slot;
    }
    return *entry;
}

const ConnectionTable::Entry* ConnectionTable::Find(Slot slot) const {
    return entries_[Index(slot)].get();
}

ConnectionRecord& ConnectionTable::Record(Slot slot) {
    return At(slot).record;
}

const ConnectionRecord& ConnectionTable::operator[](Slot slot) const {
    const Entry* entry = Find(slot);
    return entry ? entry->record : never_used_;
}

void ConnectionTable::Restamp(Slot slot) {
    // The counter is shared by all slots and only rises, so a remembered slot and stamp match only
    // while that slot has not been stamped again.
    stamps_[Index(slot)] = ++last_stamp_;
}

void ConnectionTable::Reset() {
    for (Slot slot = 0; slot <= kLastSlot; ++slot) {
        if (!entries_[static_cast<std::size_t>(slot)]) continue;
        auto& record = At(slot).record;
        // Needs the old nick and free flag, so it comes before the record is wiped. The generation
        // is left as it is and goes on counting after a reset.
        UnindexNick(slot);
        record = ConnectionRecord{};
        record.free_ = true;
        Restamp(slot);
    }
    nicks_.clear();
    more_nicks_.clear();
    used_.fill(0);
    used_count_ = 0;
}

Slot ConnectionTable::LowestFree() const {
    for (std::size_t word = 0; word < kWords; ++word) {
        std::uint64_t free_bits = ~used_[word];
        // With slots 1 and 2 used, the inverted word has bits 0 and 3 upward set; masking bit 0
        // leaves 3 as the lowest.
        if (word == 0) free_bits &= ~std::uint64_t{1};  // slot 0 is no client's
        if (free_bits == 0) continue;
        const std::size_t slot = word * 64 + static_cast<std::size_t>(__builtin_ctzll(free_bits));
        // Bits past kLastSlot are not marked used and look free, hence the range test.
        return slot <= static_cast<std::size_t>(kLastSlot) ? static_cast<Slot>(slot) : 0;
    }
    return 0;
}

void ConnectionTable::SetSlotFree(Slot slot, bool is_free) {
    if (slot == 0) return;
    auto& entry = At(slot);
    // A repeated call must not count the slot twice or raise its generation.
    if (entry.record.free_ == is_free) return;
    // Both index functions skip free slots, so a slot being freed has to leave the index while it
    // still counts as used.
    UnindexNick(slot);
    entry.record.free_ = is_free;
    const auto at = Index(slot);
    if (is_free) {
        used_[at / 64] &= ~(std::uint64_t{1} << (at % 64));
        --used_count_;
    } else {
        used_[at / 64] |= std::uint64_t{1} << (at % 64);
        ++used_count_;
        // Rises only when the slot is taken, which tells a new connection from an earlier one in
        // the same slot.
        ++entry.generation;
    }
    Restamp(slot);
    IndexNick(slot);
}

void ConnectionTable::SetNick(Slot slot, std::string_view nick) {
    auto& record = Record(slot);
    UnindexNick(slot);
    record.nick_ = std::string(nick);
    Restamp(slot);
    IndexNick(slot);
}

void ConnectionTable::Clear(Slot slot) {
    auto& record = Record(slot);
    const bool was_free = record.free_;
    UnindexNick(slot);
    record = ConnectionRecord{};
    // The free flag survives the wipe because the bitmap and used_count_ are not touched here.
    record.free_ = was_free;
    Restamp(slot);
    IndexNick(slot);
}

std::uint32_t ConnectionTable::Generation(Slot slot) const {
    const Entry* entry = Find(slot);
    return entry ? entry->generation : 0;
}

void ConnectionTable::IndexNick(Slot slot) {
    const auto& record = (*this)[slot];
    if (record.free_ || slot == 0) return;
    // nicks_ holds the lowest slot with a nick, more_nicks_ the others in ascending order. If slot
    // 5 is indexed and slot 3 follows with the same nick, nicks_ gives 3 and the list holds 5.
    auto [it, added] = nicks_.try_emplace(record.nick_, slot);
    if (added) return;
    auto& more = more_nicks_[record.nick_];
    // Worked out before the next line overwrites it->second.
    const Slot other = std::max(it->second, slot);
    it->second = std::min(it->second, slot);
    more.insert(std::lower_bound(more.begin(), more.end(), other), other);
}

void ConnectionTable::UnindexNick(Slot slot) {
    const auto& record = (*this)[slot];
    if (record.free_ || slot == 0) return;
    auto it = nicks_.find(std::string_view(record.nick_));
    if (it == nicks_.end()) return;
    auto more = more_nicks_.find(std::string_view(record.nick_));
    if (more == more_nicks_.end()) {
        if (it->second == slot) nicks_.erase(it);
        return;
    }
    auto& others = more->second;
    // When the lowest slot leaves, the next one moves up: 3 with 5 and 9 waiting becomes 5 with 9
    // waiting.
    if (it->second == slot) {
        it->second = others.front();
        others.erase(others.begin());
    } else {
        const auto at = std::lower_bound(others.begin(), others.end(), slot);
        if (at != others.end() && *at == slot) others.erase(at);
    }
    // An empty list must not stay behind, since front() above relies on at least one entry.
    if (others.empty()) more_nicks_.erase(more);
}

void ConnectionTable::ModesChanged(Slot slot, std::string_view before, std::string_view after) {
    // Compared as sets, so order and repeats do not matter: "iw" to "wiB" touches only the holders
    // of B.
    std::array<bool, 256> had{}, has{};
    for (char c : before) had[static_cast<unsigned char>(c)] = true;
    for (char c : after) has[static_cast<unsigned char>(c)] = true;
    for (std::size_t letter = 0; letter < had.size(); ++letter) {
        if (had[letter] == has[letter]) continue;
        auto& slots = holders_[letter];
        // Keeps each holder list in ascending slot order, for insertion and removal alike.
        const auto at = std::lower_bound(slots.begin(), slots.end(), slot);
        if (has[letter])
            slots.insert(at, slot);
        else if (at != slots.end() && *at == slot)
            slots.erase(at);
    }
}

Slot ConnectionTable::FirstUsed() const {
    return NextUsed(0);
}

Slot ConnectionTable::NextUsed(Slot slot) const {
    std::size_t from = static_cast<std::size_t>(slot < 0 ? 0 : slot) + 1;
    if (from > static_cast<std::size_t>(kLastSlot)) return 0;
    std::size_t word = from / 64;
    // Drops the bits below the starting slot: from 70, word 1 is read without its lowest 6 bits.
    // Only the slot number carries over between calls, so a walk may free the slot it is at.
    std::uint64_t bits = used_[word] & (~std::uint64_t{0} << (from % 64));
    while (bits == 0) {
        if (++word == kWords) return 0;
        bits = used_[word];
    }
    return static_cast<Slot>(word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
}

Slot ConnectionTable::FindNick(std::string_view nick, bool include_free) const {
    Slot found = 0;
    auto it = nicks_.find(nick);
    if (it != nicks_.end()) found = it->second;
    // Free slots are not in the nick index, so they are weighed separately: a nameless connection
    // in slot 7 and a free slot 4 give 4.
    if (nick.empty() && include_free) {
        const Slot free_slot = LowestFree();
        if (free_slot != 0 && (found == 0 || free_slot < found)) found = free_slot;
    }
    return found;
}

bool ConnectionTable::IsRegistered(Slot slot) const {
    // Reads only these three fields; the free flag is not consulted.
    const auto& record = (*this)[slot];
    return !record.nick_.empty() && !record.Ident.empty() && !record.RealHost.empty();
}

}  // namespace ircd
