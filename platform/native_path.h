// A path the program holds in UTF-8, as the standard library's file system calls take it.
#pragma once

#include <filesystem>
#include <string_view>

namespace tarvelin {

std::filesystem::path NativePath(std::string_view utf8);

}  // namespace tarvelin
