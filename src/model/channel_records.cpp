/*
 * Backs channel membership and the channel table with one pattern: a linked list holds the order,
 * and a hash index maps each lower-cased name to its list iterator. List iterators outlive
 * insertions, splices and the erasure of other entries, so index entries stay good as the order
 * changes. Each method that changes a list or its order also moves the version, which shows cached
 * results to be stale.
 */
#include "model/channel_records.h"

#include <iterator>

#include "model/text.h"

namespace ircd {

ChannelMember* MemberList::Find(std::string_view nick) {
    auto it = index_.find(ToLower(nick));
    return it == index_.end() ? nullptr : &*it->second;
}

const ChannelMember* MemberList::Find(std::string_view nick) const {
    auto it = index_.find(ToLower(nick));
    return it == index_.end() ? nullptr : &*it->second;
}

bool MemberList::AddFront(std::string_view nick, std::string_view letters) {
    auto [slot, added] = index_.try_emplace(ToLower(nick));
    if (!added) return false;
    order_.push_front(ChannelMember{std::string(nick), std::string(letters)});
    // Until this line the new index entry holds no usable iterator.
    slot->second = order_.begin();
    ++version_;
    return true;
}

bool MemberList::Remove(std::string_view nick) {
    auto it = index_.find(ToLower(nick));
    if (it == index_.end()) return false;
    // The list entry goes first, as its iterator is read from the index entry.
    order_.erase(it->second);
    index_.erase(it);
    ++version_;
    return true;
}

bool MemberList::Rename(std::string_view old_nick, std::string_view new_nick) {
    const std::string old_key = ToLower(old_nick);
    auto it = index_.find(old_key);
    if (it == index_.end()) return false;
    auto member = it->second;
    std::string new_key = ToLower(new_nick);
    // From "Bob" to "BOB" both keys are "bob"; without this test the member would be found as his
    // own stale entry and erased.
    if (new_key != old_key) {
        // An entry already under the new nick is a leftover: the nick was free to take, so it
        // names nobody, and dropping it keeps each nick listed once.
        if (auto stale = index_.find(new_key); stale != index_.end()) {
            order_.erase(stale->second);
            index_.erase(stale);
        }
        index_.erase(old_key);
        index_.emplace(std::move(new_key), member);
    }
    member->nick = std::string(new_nick);
    // Forgets the connection found under the old nick.
    member->slot = 0;
    ++version_;
    return true;
}

ChannelRecord* ChannelTable::Find(std::string_view name) {
    auto it = index_.find(ToLower(name));
    return it == index_.end() ? nullptr : &*it->second;
}

const ChannelRecord* ChannelTable::Find(std::string_view name) const {
    auto it = index_.find(ToLower(name));
    return it == index_.end() ? nullptr : &*it->second;
}

const ChannelRecord* ChannelTable::FindSerial(std::uint32_t serial) const {
    auto it = by_serial_.find(serial);
    return it == by_serial_.end() ? nullptr : it->second;
}

std::shared_ptr<const ChannelTable::Serials> ChannelTable::SerialsInOrder() const {
    // A list still held but built under an older version is left to its holders unchanged, and a
    // new one is made.
    if (auto shared = serials_.lock(); shared && serials_version_ == version_) return shared;
    auto serials = std::make_shared<Serials>();
    serials->reserve(order_.size());
    for (const ChannelRecord& channel : order_) serials->push_back(channel.serial_);
    serials_ = serials;
    serials_version_ = version_;
    return serials;
}

std::uint32_t ChannelTable::NextFreeSerial() {
    // After a wrap the serials of channels still here are passed over, and 0 means none.
    do {
        // Unsigned, so 4294967295 goes to 0, which the loop skips, and then to 1.
        ++last_serial_;
    } while (last_serial_ == 0 || by_serial_.contains(last_serial_));
    return last_serial_;
}

ChannelRecord* ChannelTable::Append(ChannelRecord record) {
    auto [slot, added] = index_.try_emplace(ToLower(record.ChanName()));
    if (!added) return nullptr;
    record.serial_ = NextFreeSerial();
    order_.push_back(std::move(record));
    slot->second = std::prev(order_.end());
    // `record` has been moved from, so the serial and the lasting address come from the list's
    // entry.
    by_serial_.emplace(order_.back().serial_, &order_.back());
    ++version_;
    return &order_.back();
}

std::size_t ChannelTable::MoveToEnd(const ChannelRecord& record) {
    auto it = index_.find(ToLower(record.ChanName()));
    // A channel already last keeps the version, so the shared serials stay good.
    if (it != index_.end() && it->second != std::prev(order_.end())) {
        order_.splice(order_.end(), order_, it->second);
        ++version_;
    }
    return order_.size();
}

bool ChannelTable::Remove(std::string_view name) {
    auto it = index_.find(ToLower(name));
    if (it == index_.end()) return false;
    // Must precede the erasure of the record that holds the serial.
    by_serial_.erase(it->second->serial_);
    order_.erase(it->second);
    index_.erase(it);
    ++version_;
    return true;
}

void ChannelTable::Clear() {
    index_.clear();
    by_serial_.clear();
    order_.clear();
    // `last_serial_` is kept, so later channels do not start again at 1.
    ++version_;
}

}  // namespace ircd
