#include "name_trim.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tarvelin {
namespace {

constexpr std::array<bool, 256> MakeNameCharTable() {
    std::array<bool, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = table[c + ('a' - 'A')] = true;
    for (int c = 0xC0; c <= 0xFF; ++c)
        table[c] = c != 0xD7 && c != 0xF7;
    for (char c : ExtraNameChars)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}

constexpr std::array<bool, 256> kNameChars = MakeNameCharTable();

bool IsContinuationByte(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Decodes the well-formed UTF-8 sequence at `bytes` (no overlong forms, no surrogates, nothing
// above U+10FFFF), within `available` bytes, setting `length` to its byte count.
std::optional<char32_t> DecodeUtf8(const unsigned char* bytes, std::size_t available,
                                   std::size_t& length) {
    const unsigned char lead = bytes[0];
    char32_t minimum;
    char32_t value;
    if (lead < 0x80) {
        length = 1;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (available < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuationByte(bytes[i]))
            return std::nullopt;
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return value;
}

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The index of the first byte above 0x7F, or the size when there is none; eight bytes at a
// time, since most names are plain ASCII.
std::size_t FirstHighByte(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & kHighBits) != 0)
                return i + std::countr_zero(word & kHighBits) / 8;
        }
    }
    while (i < text.size() && Bytes(text)[i] < 0x80)
        ++i;
    return i;
}

// True when `text` is well-formed UTF-8 holding at least one byte above 0x7F: only then does it
// read differently from Windows-1252.
bool IsMultiByteUtf8(std::string_view text) {
    std::size_t i = FirstHighByte(text);
    if (i == text.size())
        return false;
    for (std::size_t length = 0; i < text.size(); i += length) {
        if (!DecodeUtf8(Bytes(text) + i, text.size() - i, length))
            return false;
    }
    return true;
}

std::string_view TrimBytes(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && !IsNameChar(text[begin]))
        ++begin;
    while (end > begin && !IsNameChar(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Only called on text that IsMultiByteUtf8 accepted, so every decode succeeds.
std::string_view TrimUtf8(std::string_view text) {
    const auto codePointAt = [&](std::size_t at, std::size_t& length) {
        return *DecodeUtf8(Bytes(text) + at, text.size() - at, length);
    };
    std::size_t begin = 0;
    std::size_t length = 0;
    while (begin < text.size() && !IsNameCodePoint(codePointAt(begin, length)))
        begin += length;
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (IsContinuationByte(text[start]))
            --start;
        if (IsNameCodePoint(codePointAt(start, length)))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

bool IsNameChar(unsigned char c) {
    return kNameChars[c];
}

bool IsNameCodePoint(char32_t c) {
    if (c < 0x80)
        return kNameChars[c];
    return c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7;
}

std::string_view TrimName(std::string_view text) {
    return IsMultiByteUtf8(text) ? TrimUtf8(text) : TrimBytes(text);
}

}  // namespace tarvelin
