// The two encodings export text comes in: UTF-8, and Windows-1252 from older exports.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelin {

// Decodes the well-formed UTF-8 sequence at the start of `bytes` (no overlong forms, no
// surrogates, nothing above U+10FFFF), setting `length` to its byte count.
std::optional<char32_t> DecodeUtf8(std::string_view bytes, std::size_t& length);

// The index of the first byte above 0x7F, or the size when there is none.
std::size_t FirstHighByte(std::string_view text);

// True when `text` is well-formed UTF-8; plain ASCII is.
bool IsUtf8(std::string_view text);

// Appends `text` to `out` in UTF-8: as it stands when it is well-formed UTF-8, otherwise read as
// Windows-1252. The five bytes that code page leaves undefined stand for the C1 controls of the
// same number, as Windows decodes them.
void AppendAsUtf8(std::string& out, std::string_view text);

}  // namespace tarvelin
