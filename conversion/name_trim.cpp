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

// How trimming treats a byte before it knows the text's encoding: an ASCII byte reads the same
// in UTF-8 and in Windows-1252, so only a byte above 0x7F needs the encoding settled.
enum class ByteClass : unsigned char { Blank, NameChar, High };

constexpr std::array<ByteClass, 256> MakeByteClassTable() {
    std::array<ByteClass, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = c >= 0x80       ? ByteClass::High
                   : kNameChars[c] ? ByteClass::NameChar
                                   : ByteClass::Blank;
    }
    return table;
}

constexpr std::array<ByteClass, 256> kByteClasses = MakeByteClassTable();

ByteClass ClassOf(char c) {
    return kByteClasses[static_cast<unsigned char>(c)];
}

bool IsContinuationByte(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// True when `text` is well-formed UTF-8 holding at least one byte above 0x7F: only then does it
// read differently from Windows-1252.
bool IsMultiByteUtf8(std::string_view text) {
    const std::size_t first = FirstHighByte(text);
    if (first == text.size())
        return false;
    // Most Windows-1252 text fails at its first high byte, which no continuation byte follows:
    // settled here without decoding.
    const auto lead = static_cast<unsigned char>(text[first]);
    if (lead < 0xC2 || lead > 0xF4 || first + 1 == text.size() ||
        !IsContinuationByte(static_cast<unsigned char>(text[first + 1])))
        return false;
    return IsUtf8(text.substr(first));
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
    // Most names start and end with an ASCII letter: then the ends are found alike in both
    // encodings, and what lies between them does not matter.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && ClassOf(text[begin]) == ByteClass::Blank)
        ++begin;
    while (end > begin && ClassOf(text[end - 1]) == ByteClass::Blank)
        --end;
    const std::string_view middle = text.substr(begin, end - begin);
    if (begin == end || (ClassOf(text[begin]) == ByteClass::NameChar &&
                         ClassOf(text[end - 1]) == ByteClass::NameChar))
        return middle;
    // What was cut is ASCII: the middle is UTF-8 exactly when the whole text is.
    return IsMultiByteUtf8(middle) ? TrimUtf8(middle) : TrimBytes(middle);
}

}  // namespace tarvelin
