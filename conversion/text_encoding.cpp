/*
 * Text is judged whole, never piece by piece: AppendAsUtf8 asks IsUtf8, which skips the leading
 * ASCII with FirstHighByte and then steps through DecodeUtf8 one sequence at a time. A single
 * malformed sequence makes the entire text go byte by byte through the Windows-1252 table and
 * AppendCodePoint. No state is kept between calls.
 */
#include "conversion/text_encoding.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tarvelin {
namespace {

bool IsContinuationByte(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Windows-1252 bytes 0x80 to 0x9F; from 0xA0 on, the byte is its own code point.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are enough for its one caller, whose highest code point is 0x2122; 0x20AC comes out
// as E2 82 AC.
void AppendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// `bytes` must not be empty, since the lead byte is read before the size is checked. On failure
// `length` may be unset or hold the expected count.
std::optional<char32_t> DecodeUtf8(std::string_view bytes, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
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
    if (bytes.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuationByte(byte(i)))
            return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // `minimum` rejects overlong forms the lead byte lets through: E0 80 80 gives 0, below 0x800.
    // F4 90 80 80 gives 0x110000, past the upper limit.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return value;
}

// Eight bytes at a time, since most names and keys are plain ASCII.
std::size_t FirstHighByte(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    std::size_t i = 0;
    // Little-endian order puts the first byte in the lowest bits: a high byte at index 2 sets bit
    // 23, and 23 / 8 is 2.
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & kHighBits) != 0)
                return i + std::countr_zero(word & kHighBits) / 8;
        }
    }
    // Finishes the last bytes, fewer than eight, or takes the whole text on other byte orders.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    return i;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = FirstHighByte(text), length = 0; i < text.size(); i += length) {
        if (!DecodeUtf8(text.substr(i), length))
            return false;
    }
    return true;
}

// `text` must not view `out`, which may reallocate while it grows.
void AppendAsUtf8(std::string& out, std::string_view text) {
    if (IsUtf8(text)) {
        out += text;
        return;
    }
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        AppendCodePoint(out, byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte);
    }
}

}  // namespace tarvelin
