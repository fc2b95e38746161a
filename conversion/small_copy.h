// Copies and comparisons of a few bytes without a call: a record's fields and keys are mostly a
// few bytes long, where a call to memcpy or memcmp costs more than the work itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarvelin {

// Copies `count` bytes; never reads or writes past either range.
inline void CopyBytes(char* to, const char* from, std::size_t count) {
    if (count >= 8 && count <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4 && count < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else if (count < 4) {
        for (std::size_t i = 0; i < count; ++i)
            to[i] = from[i];
    } else {
        std::memcpy(to, from, count);
    }
}

// True when `a` and `b` hold the same bytes.
inline bool SameBytes(std::string_view a, std::string_view b) {
    const std::size_t count = a.size();
    if (count != b.size())
        return false;
    const auto differ = [&](auto word, std::size_t at) {
        decltype(word) other;
        std::memcpy(&word, a.data() + at, sizeof word);
        std::memcpy(&other, b.data() + at, sizeof word);
        return word != other;
    };
    if (count >= 8 && count <= 16)
        return !differ(std::uint64_t{}, 0) && !differ(std::uint64_t{}, count - 8);
    if (count >= 4 && count < 8)
        return !differ(std::uint32_t{}, 0) && !differ(std::uint32_t{}, count - 4);
    if (count < 4) {
        for (std::size_t i = 0; i < count; ++i) {
            if (a[i] != b[i])
                return false;
        }
        return true;
    }
    return std::memcmp(a.data(), b.data(), count) == 0;
}

}  // namespace tarvelin
