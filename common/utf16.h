// Windows speaks UTF-16 where the rest of the program keeps UTF-8.
#pragma once

#ifdef _WIN32
#include <string>
#include <string_view>

namespace tarvelin {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace tarvelin
#endif
