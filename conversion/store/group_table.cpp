/*
 * Gives each new key a group number and finds it again by hash, with the key's text copied into
 * large blocks. Add and AddKey store the text, push a group or an alias, and then file its number
 * in slots_, which Find probes. A second table, from file identity to group, comes into being at
 * the first FindFile; from then on SetIdentity keeps it up to date. Groups are not removed, so
 * their numbers stay valid.
 */
#include "conversion/store/group_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "conversion/index_table.h"

namespace tarvelin {
namespace {

std::size_t HashIdentity(const FileIdentity& identity) {
    // The multiplier is odd, so on one device file numbers that differ in the bits the mask keeps
    // start at different slots.
    return static_cast<std::size_t>(identity.file * 0x9E3779B97F4A7C15ull ^ identity.device);
}

}  // namespace

std::size_t GroupTable::Find(std::string_view key, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    // The mask works only for a power-of-two size, and the probe ends only because FileKey leaves
    // empty slots.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0)
            return kNoGroup;
        if ((slot & kAliasBit) == 0) {
            const Group& group = groups_[slot - 1];
            if (group.hash == hash && Text(group.text, group.size) == key)
                return slot - 1;
        } else {
            const Alias& alias = aliases_[(slot & ~kAliasBit) - 1];
            if (alias.hash == hash && Text(alias.text, alias.size) == key)
                return alias.group;
        }
    }
}

std::uint32_t GroupTable::Keep(std::string_view text) {
    constexpr std::size_t kBlockBytes = std::size_t{1} << kBlockBits;
    // A text longer than a block has one of its own; the next text starts a new one.
    if (kBlockBytes - blockUsed_ < text.size() || text.size() > kBlockBytes) {
        // A block's number has the 12 bits above the offset, which allows 4096 blocks.
        if (blocks_.size() >= (std::size_t{1} << (32 - kBlockBits)))
            throw std::bad_alloc();
        blocks_.emplace_back(new char[std::max(kBlockBytes, text.size())]);
        blockUsed_ = 0;
    }
    // Offset 5 in the third block gives 2 << 20 | 5, which Text splits again. A text longer than a
    // block starts at offset 0, so its offset fits too.
    const std::uint32_t at =
        static_cast<std::uint32_t>((blocks_.size() - 1) << kBlockBits | blockUsed_);
    std::copy_n(text.data(), text.size(), blocks_.back().get() + blockUsed_);
    blockUsed_ = text.size() > kBlockBytes ? kBlockBytes : blockUsed_ + text.size();
    return at;
}

// The caller has already pushed the group or alias, so the count includes it: with 64 slots, the
// 33rd key makes the table grow first.
void GroupTable::FileKey(std::uint32_t item, std::uint32_t hash) {
    if (2 * (groups_.size() + aliases_.size()) > slots_.size())
        GrowIndexTable(slots_, [this](std::uint32_t placed) { return HashOfSlot(placed); });
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    // Zero means empty, hence the plus one: group 0 is stored as 1, alias 0 as kAliasBit + 1.
    slots_[i] = item + 1;
}

// The key isn't looked up here, so one already filed would get a second group; call Find first.
std::size_t GroupTable::Add(std::string_view key, std::uint32_t hash,
                            std::optional<FileIdentity> identity) {
    const std::size_t group = groups_.size();
    Group entry;
    entry.text = Keep(key);
    entry.size = static_cast<std::uint32_t>(key.size());
    entry.hash = hash;
    groups_.push_back(entry);
    FileKey(static_cast<std::uint32_t>(group), hash);
    SetIdentity(group, identity);
    return group;
}

void GroupTable::AddKey(std::string_view key, std::uint32_t hash, std::size_t group) {
    aliases_.push_back({Keep(key), static_cast<std::uint32_t>(key.size()), hash,
                        static_cast<std::uint32_t>(group)});
    FileKey(static_cast<std::uint32_t>(aliases_.size() - 1) | kAliasBit, hash);
}

std::uint16_t GroupTable::DeviceNumber(std::uint64_t device) {
    const auto known = std::find(devices_.begin(), devices_.end(), device);
    if (known != devices_.end())
        return static_cast<std::uint16_t>(known - devices_.begin());
    // Numbers 0 to 65535 fit the group's 16-bit field.
    if (devices_.size() > UINT16_MAX)
        throw std::bad_alloc();
    devices_.push_back(device);
    return static_cast<std::uint16_t>(devices_.size() - 1);
}

std::optional<FileIdentity> GroupTable::IdentityOf(std::size_t group) const {
    const Group& entry = groups_[group];
    if (!entry.known)
        return std::nullopt;
    return FileIdentity{devices_[entry.device], entry.file};
}

void GroupTable::SetIdentity(std::size_t group, std::optional<FileIdentity> identity) {
    Group& entry = groups_[group];
    entry.known = identity.has_value();
    if (identity) {
        entry.device = DeviceNumber(identity->device);
        entry.file = identity->file;
    }
    // Until FindFile has built the table there is nothing to update, as it will read the
    // identities from the groups.
    if (!byIdentity_.empty() && identity)
        FileIdentityOf(group);
}

std::size_t GroupTable::IdentitySlot(const FileIdentity& identity) const {
    const std::size_t mask = byIdentity_.size() - 1;
    for (std::size_t i = HashIdentity(identity) & mask;; i = (i + 1) & mask) {
        // The group's present identity is compared, so a slot left from an earlier identity no
        // longer matches that one but still keeps the probe going.
        if (byIdentity_[i] == 0 || IdentityOf(byIdentity_[i] - 1) == identity)
            return i;
    }
}

void GroupTable::FileIdentityOf(std::size_t group) {
    if (2 * (identities_ + 1) > byIdentity_.size()) {
        // Slots of groups whose file changed identity since are dropped with the old table.
        std::vector<std::uint32_t> placed(std::max<std::size_t>(64, 2 * byIdentity_.size()));
        byIdentity_.swap(placed);
        identities_ = 0;
        for (const std::uint32_t slot : placed) {
            if (slot != 0 && byIdentity_[IdentitySlot(*IdentityOf(slot - 1))] == 0) {
                byIdentity_[IdentitySlot(*IdentityOf(slot - 1))] = slot;
                ++identities_;
            }
        }
    }
    const std::size_t slot = IdentitySlot(*IdentityOf(group));
    // A slot in use here holds a group with the same identity; the new group replaces it and the
    // count stays.
    if (byIdentity_[slot] == 0)
        ++identities_;
    byIdentity_[slot] = static_cast<std::uint32_t>(group + 1);
}

std::size_t GroupTable::FindFile(const FileIdentity& identity) {
    if (byIdentity_.empty()) {
        // Needed even when no identity is known, since IdentitySlot can't probe an empty table.
        byIdentity_.assign(64, 0);
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            if (groups_[g].known)
                FileIdentityOf(g);
        }
    }
    const std::uint32_t slot = byIdentity_[IdentitySlot(identity)];
    return slot == 0 ? kNoGroup : slot - 1;
}

void GroupTable::ClearAll(Flag flag) {
    // Clearing kFailed masks with 0xFE, so flags of 3 become 2 and kSpilled stays.
    groups_.ForEach([flag](Group& group) { group.flags &= static_cast<std::uint8_t>(~flag); });
}

}  // namespace tarvelin
