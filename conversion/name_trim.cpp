#include "name_trim.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
// True when `text` is well-formed UTF-8 whose first byte above 0x7F stands at `firstHigh`.
bool IsMultiByteUtf8From(std::string_view text, std::size_t firstHigh) {
    // Most Windows-1252 text fails at its first high byte, which no continuation byte follows:
    // settled here without decoding.
    const auto lead = static_cast<unsigned char>(text[firstHigh]);
    if (lead < 0xC2 || lead > 0xF4 || firstHigh + 1 == text.size() ||
        !IsContinuationByte(static_cast<unsigned char>(text[firstHigh + 1])))
        return false;
    return IsUtf8(text.substr(firstHigh));
}

bool IsMultiByteUtf8(std::string_view text) {
    const std::size_t first = FirstHighByte(text);
    return first != text.size() && IsMultiByteUtf8From(text, first);
}

std::string_view TrimBytes(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin != end && !IsNameChar(*begin))
        ++begin;
    while (end != begin && !IsNameChar(end[-1]))
        --end;
    return {begin, static_cast<std::size_t>(end - begin)};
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

#ifdef __SSE2__
struct alignas(16) Bytes16 {
    char at[16];
};

constexpr Bytes16 Repeated(char c) {
    Bytes16 bytes{};
    for (char& b : bytes.at)
        b = c;
    return bytes;
}

// What TrimShortName compares a name's bytes with.
struct NameConstants {
    Bytes16 caseBit = Repeated(0x20);
    Bytes16 lowA = Repeated('a');
    Bytes16 letters = Repeated(25);
    Bytes16 lowestBit = Repeated(1);
    Bytes16 closingParen = Repeated(')');
};

constexpr NameConstants kNameConstants;

// `constants`, read from memory where they are used. GCC would otherwise make each vector anew
// from an immediate, in three instructions, on every call from the parser's AVX2 copy: it keeps
// no vector in a register across the parser's loop, whose calls may change them all.
const NameConstants& InMemory(const NameConstants& constants) {
    const NameConstants* at = &constants;
#ifdef __GNUC__
    asm("" : "+r"(at));
#endif
    return *at;
}

__m128i Load(const Bytes16& bytes) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.at));
}
#endif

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

std::string_view TrimShortName(std::string_view text) {
#ifdef __SSE2__
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
    const auto bitsOf = [&text](__m128i set) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(set)) &
               ((std::uint32_t{1} << text.size()) - 1);
    };
    // A letter, whatever its case, lies 0 to 25 above 'a' once its case bit is set; '(' and ')'
    // differ in their lowest bit only.
    const NameConstants& constants = InMemory(kNameConstants);
    const __m128i fromA =
        _mm_sub_epi8(_mm_or_si128(bytes, Load(constants.caseBit)), Load(constants.lowA));
    const __m128i asciiName =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(fromA, Load(constants.letters)), fromA),
                     _mm_cmpeq_epi8(_mm_or_si128(bytes, Load(constants.lowestBit)),
                                    Load(constants.closingParen)));
    const std::uint32_t high = bitsOf(bytes);
    // Blanks are ASCII: the name lies between the first and the last byte that is not one.
    const std::uint32_t kept = bitsOf(asciiName) | high;
    if (kept == 0)
        return text.substr(text.size());
    const int begin = std::countr_zero(kept);
    const int last = 31 - std::countl_zero(kept);
    const std::string_view middle(text.data() + begin, last + 1 - begin);
    if (((high >> begin) & 1) == 0 && ((high >> last) & 1) == 0)
        return middle;
    // Before `begin` are ASCII blanks: the middle's first high byte is the text's.
    if (IsMultiByteUtf8From(middle, std::countr_zero(high) - begin))
        return TrimUtf8(middle);
    // Windows-1252, whose high bytes at the ends are mostly letters, or a blank or two.
    if (IsNameChar(middle.front()) && IsNameChar(middle.back()))
        return middle;
    return TrimBytes(middle);
#else
    return TrimName(text);
#endif
}

}  // namespace tarvelin
