#include "name_trim.h"

#include <array>
#include <cstddef>

#include "text_encoding.h"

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

// True when `text` is well-formed UTF-8 holding at least one byte above 0x7F: only then does it
// read differently from Windows-1252.
bool IsMultiByteUtf8(std::string_view text) {
    const std::size_t first = FirstHighByte(text);
    return first != text.size() && IsUtf8(text.substr(first));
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
        return *DecodeUtf8(text.substr(at), length);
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
