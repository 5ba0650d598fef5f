#include "model/connection_table.h"

#include <cstdlib>

#include "model/text.h"

namespace ircd {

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
    for (char c : nick) {
        h ^= static_cast<unsigned char>(AsciiLower(c));
        h *= 1099511628211ULL;
    }
    return h;
}

bool NickEqual::operator()(std::string_view a, std::string_view b) const {
    return EqualsIgnoreCase(a, b);
}

ConnectionTable::ConnectionTable() : records_(kLastSlot + 1), generations_(kLastSlot + 1, 0) {
    FreeEverySlot();
}

std::size_t ConnectionTable::Index(Slot slot) {
    // Slot 0 is the template record; anything outside the table is a caller's fault.
    if (slot < 0 || slot > kLastSlot) std::abort();
    return static_cast<std::size_t>(slot);
}

void ConnectionTable::Reset() {
    for (auto& record : records_) record = ConnectionRecord{};
    FreeEverySlot();
}

void ConnectionTable::FreeEverySlot() {
    nicks_.clear();
    used_.clear();
    free_.clear();
    for (Slot s = kFirstSlot; s <= kLastSlot; ++s) free_.insert(free_.end(), s);
}

Slot ConnectionTable::LowestFree() const {
    return free_.empty() ? 0 : *free_.begin();
}

void ConnectionTable::SetSlotFree(Slot slot, bool is_free) {
    auto& record = records_[Index(slot)];
    if (slot == 0 || record.free_ == is_free) return;
    UnindexNick(slot);
    record.free_ = is_free;
    if (is_free) {
        used_.erase(slot);
        free_.insert(slot);
    } else {
        free_.erase(slot);
        used_.insert(slot);
        ++generations_[Index(slot)];
    }
    IndexNick(slot);
}

void ConnectionTable::SetNick(Slot slot, std::string_view nick) {
    auto& record = records_[Index(slot)];
    UnindexNick(slot);
    record.nick_ = std::string(nick);
    IndexNick(slot);
}

void ConnectionTable::Clear(Slot slot) {
    auto& record = records_[Index(slot)];
    const bool was_free = record.free_;
    UnindexNick(slot);
    record = ConnectionRecord{};
    record.free_ = was_free;
    IndexNick(slot);
}

void ConnectionTable::IndexNick(Slot slot) {
    const auto& record = records_[Index(slot)];
    if (record.free_ || slot == 0) return;
    auto it = nicks_.find(std::string_view(record.nick_));
    if (it == nicks_.end()) it = nicks_.emplace(record.nick_, std::set<Slot>{}).first;
    it->second.insert(slot);
}

void ConnectionTable::UnindexNick(Slot slot) {
    const auto& record = records_[Index(slot)];
    if (record.free_ || slot == 0) return;
    auto it = nicks_.find(std::string_view(record.nick_));
    if (it == nicks_.end()) return;
    it->second.erase(slot);
    if (it->second.empty()) nicks_.erase(it);
}

Slot ConnectionTable::FirstUsed() const {
    return used_.empty() ? 0 : *used_.begin();
}

Slot ConnectionTable::NextUsed(Slot slot) const {
    auto it = used_.upper_bound(slot);
    return it == used_.end() ? 0 : *it;
}

Slot ConnectionTable::FindNick(std::string_view nick, bool include_free) const {
    Slot found = 0;
    auto it = nicks_.find(nick);
    if (it != nicks_.end() && !it->second.empty()) found = *it->second.begin();
    if (nick.empty() && include_free) {
        const Slot free_slot = LowestFree();
        if (free_slot != 0 && (found == 0 || free_slot < found)) found = free_slot;
    }
    return found;
}

bool ConnectionTable::IsRegistered(Slot slot) const {
    const auto& record = records_[Index(slot)];
    return !record.nick_.empty() && !record.Ident.empty() && !record.RealHost.empty();
}

}  // namespace ircd
