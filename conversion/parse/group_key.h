// What the reader, which groups a batch's records, and the group store agree on: the hash of a
// group's key, and which lines are too long to be gathered with others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conversion/line_layout.h"

namespace tarvelin {

// A group's lines are written in blocks of this size; a longer line is written at once.
inline constexpr std::size_t kGroupWriteBytes = std::size_t{256} << 10;

inline bool IsHugeLine(std::string_view first, std::string_view second) {
    return LineLength(first, second) >= kGroupWriteBytes;
}

// A 64-bit hash of a key: two keys that differ, in their bytes or their length, tie as seldom
// as two random numbers.
std::uint64_t HashKey(std::string_view key);

// The 32 bits of the key's hash that the group table and the reader file it under.
inline std::uint32_t GroupHash(std::string_view key) {
    const std::uint64_t hash = HashKey(key);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace tarvelin
