// The groups of a run: the keys found in the export, each filed under the group whose file its
// name gives; two keys whose names are one file share a group. A million groups must fit in a
// few tens of megabytes, so a group is a few bytes: its key is stored once, its file's path is
// made from the key when it is needed, its hash has 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "conversion/store/chunked_vector.h"
#include "platform/file_identity.h"

namespace tarvelin {

class GroupTable {
public:
    static constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);

    // The group filed under `key`, whose GroupHash is `hash`, or kNoGroup.
    std::size_t Find(std::string_view key, std::uint32_t hash) const;
    // A new group, whose file is named after `key` and has `identity` when it is known.
    std::size_t Add(std::string_view key, std::uint32_t hash, std::optional<FileIdentity> identity);
    // Files `key` under `group`, another of whose keys names the same file.
    void AddKey(std::string_view key, std::uint32_t hash, std::size_t group);

    std::size_t size() const { return groups_.size(); }
    // The key the group's file is named after: its first.
    std::string_view KeyOf(std::size_t group) const {
        return Text(groups_[group].text, groups_[group].size);
    }

    std::optional<FileIdentity> IdentityOf(std::size_t group) const;
    // The group's file was made anew, under another identity, or has none that can be known.
    void SetIdentity(std::size_t group, std::optional<FileIdentity> identity);
    // The group whose file had `identity` last, or kNoGroup.
    std::size_t FindFile(const FileIdentity& identity);

    // What befell a group's lines; each a bit of its own.
    enum Flag : std::uint8_t {
        kFailed = 1,   // a write failed: the file must end there, not go on after a gap
        kSpilled = 2,  // lines of the group wait in the spill file
    };
    bool Has(std::size_t group, Flag flag) const { return (groups_[group].flags & flag) != 0; }
    void Set(std::size_t group, Flag flag) { groups_[group].flags |= flag; }
    // Clears `flag` on every group.
    void ClearAll(Flag flag);

private:
    struct Group {
        std::uint64_t file = 0;
        std::uint32_t text = 0;    // its first key, in the blocks: block << kBlockBits | offset
        std::uint32_t size = 0;    // of the key
        std::uint32_t hash = 0;    // of the key
        std::uint16_t device = 0;  // in devices_
        std::uint8_t flags = 0;
        bool known = false;  // has an identity
    };
    // A key of a group other than its first: rare, when two keys name one file.
    struct Alias {
        std::uint32_t text;
        std::uint32_t size;
        std::uint32_t hash;
        std::uint32_t group;
    };
    // A slot holds a group number plus one, or an alias's with this bit.
    static constexpr std::uint32_t kAliasBit = std::uint32_t{1} << 31;

    static constexpr unsigned kBlockBits = 20;  // 1 MiB blocks
    std::uint32_t Keep(std::string_view text);
    std::string_view Text(std::uint32_t text, std::uint32_t size) const {
        return {blocks_[text >> kBlockBits].get() + (text & ((1u << kBlockBits) - 1)), size};
    }
    std::uint32_t HashOfSlot(std::uint32_t item) const {
        return (item & kAliasBit) != 0 ? aliases_[item & ~kAliasBit].hash : groups_[item].hash;
    }
    std::uint16_t DeviceNumber(std::uint64_t device);
    // Places the slot value `item` (plus one) at `hash`.
    void FileKey(std::uint32_t item, std::uint32_t hash);
    void FileIdentityOf(std::size_t group);
    std::size_t IdentitySlot(const FileIdentity& identity) const;

    ChunkedVector<Group> groups_;
    std::vector<Alias> aliases_;
    // Open addressing over groups and aliases, at most half full.
    std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(64);
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockUsed_ = std::size_t{1} << kBlockBits;
    // The group files' devices: a run's files are nearly always on one.
    std::vector<std::uint64_t> devices_;
    // Group numbers plus one by their files' identities: made the first time it is needed, when
    // a new group file's name is taken, which is rare.
    std::vector<std::uint32_t> byIdentity_;
    std::size_t identities_ = 0;
};

}  // namespace tarvelin
