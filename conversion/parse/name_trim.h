// Cleans a name field of the blanks, digits and punctuation around it.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/avx2_target.h"

namespace tarvelin {

// Name characters besides the letters, in Windows-1252: the parentheses, and the letters that
// code page keeps outside 0xC0-0xFF (Š Œ Ž š œ ž Ÿ).
inline constexpr std::string_view ExtraNameChars = "()\x8A\x8C\x8E\x9A\x9C\x9E\x9F";

// True for a name character of Windows-1252 text: a letter, or one of ExtraNameChars.
bool IsNameChar(unsigned char c);

// True for a name character given as a Unicode code point: an ASCII letter, a parenthesis, or a
// Latin letter of U+00C0-U+024F (the multiplication and division signs are not letters).
bool IsNameCodePoint(char32_t c);

// The part of `text` from its first name character to its last one; empty when there is none.
// Well-formed UTF-8 is trimmed by characters, anything else by Windows-1252 bytes.
std::string_view TrimName(std::string_view text);

// The bytes that TrimNameInBuffer may read from its text's start.
inline constexpr std::size_t kNameReadBytes = 16;

// TrimName, for a text from whose start kNameReadBytes bytes may be read, whatever its size: the
// ends of a text of up to 31 bytes are found in vectors rather than byte by byte.
std::string_view TrimNameInBuffer(std::string_view text);

#ifdef TARVELIN_AVX2
// TrimNameInBuffer in fewer instructions, for the parser's AVX2 copy.
TARVELIN_TARGET_AVX2 std::string_view TrimNameInBufferAvx2(std::string_view text);
#endif

}  // namespace tarvelin
