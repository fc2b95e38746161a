// Windows speaks UTF-16 where the rest of the program keeps UTF-8.
#pragma once

#ifdef _WIN32
#include <string>
#include <string_view>

namespace tarvelin {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The absolute form of `path`, with the prefix that lifts the MAX_PATH limit from the wide
// calls; empty when it is no valid path.
std::wstring ExtendedLengthPath(std::wstring_view path);

}  // namespace tarvelin
#endif
