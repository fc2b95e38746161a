// Copies of a few bytes without a call: a record's fields are mostly a few bytes long, where a
// call to memcpy costs more than the copy itself.
#pragma once

#include <cstddef>
#include <cstring>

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

}  // namespace tarvelin
