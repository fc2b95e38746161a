#include "conversion/parse/name_trim.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "conversion/text_encoding.h"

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

// What NameBitsAt compares a name's bytes with.
struct NameConstants {
    Bytes16 caseBit = Repeated(0x20);
    Bytes16 lowA = Repeated('a');
    Bytes16 letters = Repeated(25);
    Bytes16 lowestBit = Repeated(1);
    Bytes16 closingParen = Repeated(')');
    Bytes16 lowAGrave = Repeated(static_cast<char>(0xE0));
    Bytes16 division = Repeated(static_cast<char>(0xF7));
    Bytes16 notBit4 = Repeated(static_cast<char>(0xEF));
    Bytes16 lowS = Repeated(static_cast<char>(0x8A));
    Bytes16 notBits1And2 = Repeated(static_cast<char>(0xF9));
    Bytes16 capitalY = Repeated(static_cast<char>(0x9F));
};

constexpr NameConstants kNameConstants;

__m128i Load(const Bytes16& bytes) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.at));
}

constexpr std::size_t kWindowBytes = 16;

// Bit i stands for byte i of a window of kWindowBytes bytes.
struct NameBits {
    std::uint32_t kept;  // a name character of Windows-1252
    std::uint32_t high;  // above 0x7F
};

NameBits NameBitsAt(const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const auto bitsOf = [](__m128i set) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(set));
    };
    const NameConstants& constants = kNameConstants;
    // A letter, whatever its case, lies 0 to 25 above 'a' once its case bit is set; '(' and ')'
    // differ in their lowest bit only.
    const __m128i lowered = _mm_or_si128(bytes, Load(constants.caseBit));
    const __m128i fromA = _mm_sub_epi8(lowered, Load(constants.lowA));
    const __m128i asciiName =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(fromA, Load(constants.letters)), fromA),
                     _mm_cmpeq_epi8(_mm_or_si128(bytes, Load(constants.lowestBit)),
                                    Load(constants.closingParen)));
    // The letters from 0xC0 up, which their case bit takes to 0xE0 and above, but × and ÷,
    // which it takes to 0xF7.
    const __m128i latin1Letter =
        _mm_andnot_si128(_mm_cmpeq_epi8(lowered, Load(constants.division)),
                         _mm_cmpeq_epi8(_mm_max_epu8(lowered, Load(constants.lowAGrave)), lowered));
    // Š Œ Ž š œ ž: 0x8A, 0x8C and 0x8E, bit 4 clear or set; and Ÿ.
    const __m128i fromS =
        _mm_sub_epi8(_mm_and_si128(bytes, Load(constants.notBit4)), Load(constants.lowS));
    const __m128i extraLetter = _mm_or_si128(
        _mm_cmpeq_epi8(_mm_and_si128(fromS, Load(constants.notBits1And2)), _mm_setzero_si128()),
        _mm_cmpeq_epi8(bytes, Load(constants.capitalY)));
    return {bitsOf(_mm_or_si128(_mm_or_si128(asciiName, latin1Letter), extraLetter)),
            bitsOf(bytes)};
}

#ifdef TARVELIN_AVX2
// The name characters as two tables looked up by a byte's low and high nibble: a byte is one when
// the two entries share a bit. Each bit stands for one set of low nibbles, the name characters of
// one or more high nibbles; seven of them at most, so that adding 0x7F to what the entries share
// sets the top bit for a name character alone.
struct NibbleTables {
    Bytes16 byLow{};
    Bytes16 byHigh{};
};

constexpr NibbleTables MakeNibbleTables() {
    NibbleTables tables;
    std::array<unsigned, 7> sets{};
    std::size_t setCount = 0;
    for (unsigned high = 0; high < 16; ++high) {
        unsigned lows = 0;
        for (unsigned low = 0; low < 16; ++low)
            lows |= unsigned{kNameChars[high << 4 | low]} << low;
        if (lows == 0)
            continue;
        std::size_t set = 0;
        while (set < setCount && sets[set] != lows)
            ++set;
        if (set == setCount)
            sets.at(setCount++) = lows;  // past 7 sets, no constant: the build fails
        tables.byHigh.at[high] = static_cast<char>(1u << set);
        for (unsigned low = 0; low < 16; ++low) {
            if ((lows >> low & 1) != 0)
                tables.byLow.at[low] = static_cast<char>(tables.byLow.at[low] | 1u << set);
        }
    }
    return tables;
}

struct NibbleConstants {
    NibbleTables tables = MakeNibbleTables();
    Bytes16 lowNibble = Repeated(0x0F);
    Bytes16 lowBits = Repeated(0x7F);
};

constexpr NibbleConstants kNibbleConstants;

// NameBitsAt with a lookup by nibble (pshufb, which SSE2 lacks) in place of the compares.
TARVELIN_TARGET_AVX2 NameBits NameBitsAtAvx2(const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const NibbleConstants& constants = kNibbleConstants;
    const __m128i lowNibble = Load(constants.lowNibble);
    const __m128i byLow =
        _mm_shuffle_epi8(Load(constants.tables.byLow), _mm_and_si128(bytes, lowNibble));
    const __m128i byHigh = _mm_shuffle_epi8(Load(constants.tables.byHigh),
                                            _mm_and_si128(_mm_srli_epi16(bytes, 4), lowNibble));
    const __m128i shared = _mm_and_si128(byLow, byHigh);
    return {static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_add_epi8(shared, Load(constants.lowBits)))),
            static_cast<std::uint32_t>(_mm_movemask_epi8(bytes))};
}
#endif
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

#ifdef __SSE2__
namespace {

// TrimNameInBuffer, with the name characters of a window found by `kBitsAt`.
template <NameBits (*kBitsAt)(const char*)>
std::string_view TrimInWindows(std::string_view text) {
    // A longer text takes a second window, ending where it ends; a text longer than both is read
    // byte by byte.
    const std::size_t size = text.size();
    NameBits bits = kBitsAt(text.data());
    if (size > kWindowBytes) {
        if (size >= 2 * kWindowBytes)
            return TrimName(text);
        const std::size_t shift = size - kWindowBytes;
        const NameBits last = kBitsAt(text.data() + shift);
        bits.kept |= last.kept << shift;
        bits.high |= last.high << shift;
    }
    const std::uint32_t inText = (std::uint32_t{1} << size) - 1;
    // A UTF-8 character above 0x7F is two bytes above 0x7F or more. Text without two side by
    // side is Windows-1252, whose name characters the vector found; the others are decoded.
    const std::uint32_t high = bits.high & inText;
    if ((high & high >> 1) != 0)
        return TrimName(text);
    const std::uint32_t kept = bits.kept & inText;
    if (kept == 0)
        return text.substr(size);
    const auto begin = static_cast<std::size_t>(std::countr_zero(kept));
    const auto end = static_cast<std::size_t>(32 - std::countl_zero(kept));
    return std::string_view(text.data() + begin, end - begin);
}

}  // namespace
#endif

std::string_view TrimNameInBuffer(std::string_view text) {
#ifdef __SSE2__
    return TrimInWindows<NameBitsAt>(text);
#else
    return TrimName(text);
#endif
}

#ifdef TARVELIN_AVX2
TARVELIN_TARGET_AVX2 std::string_view TrimNameInBufferAvx2(std::string_view text) {
    return TrimInWindows<NameBitsAtAvx2>(text);
}
#endif

}  // namespace tarvelin
