// How a line of a group file is laid out: "first;second" and the platform's line break.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/native_files.h"

namespace tarvelin {

// Group files are text files: their lines end as the platform's text files do (kLineBreak).
inline std::size_t LineLength(std::string_view first, std::string_view second) {
    return first.size() + 1 + second.size() + kLineBreak.size();
}

// The line as the pieces of a gathered write, for a line too long to be copied.
inline std::array<std::string_view, 4> LinePieces(std::string_view first, std::string_view second) {
    return {first, ";", second, kLineBreak};
}

// What LayOutLine may touch beyond the line. With kFieldMoves, kLineSlack bytes may be read from
// each field's start, whatever its size, and written past the line's end: most fields are short,
// and one fixed move then copies each with no branch on its size.
enum class LineSlack { kNone, kFieldMoves };
inline constexpr std::size_t kLineSlack = 16;

// Writes the line at `to`, LineLength(first, second) bytes, and returns where it ends.
template <LineSlack kSlack = LineSlack::kNone>
inline char* LayOutLine(char* to, std::string_view first, std::string_view second) {
    const auto copy = [](char* at, std::string_view field) {
        if (kSlack == LineSlack::kFieldMoves && field.size() <= kLineSlack) {
            std::memcpy(at, field.data(), kLineSlack);
            return at + field.size();
        }
        return std::copy(field.begin(), field.end(), at);
    };
    to = copy(to, first);
    *to++ = ';';
    to = copy(to, second);
    std::memcpy(to, kLineBreak.data(), kLineBreak.size());
    return to + kLineBreak.size();
}

}  // namespace tarvelin
