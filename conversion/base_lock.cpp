#include "base_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "native_files.h"
#include "paths.h"

namespace tarvelin {

std::string BaseLock::SharedStart(std::string_view base) {
    const std::string_view name = SplitAtFileName(base).fileName;
    return std::string(name.substr(0, name.find('-')));
}

std::string BaseLock::Tag(const std::string& base) {
    // FNV-1a, over the start folded to lower case where names are matched regardless of it.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : SharedStart(base)) {
        if (kNamesIgnoreCase && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::string BaseLock::FileName(const std::string& base) {
    // Room for the dot and the suffix within the 255 bytes (or UTF-16 units) of a file name.
    constexpr std::size_t kLongestStart = 200;
    std::string start = SharedStart(base);
    if (start.size() > kLongestStart)
        start = Tag(base);
    return std::string(SplitAtFileName(base).directory) + "." + start + ".tarvelin-lock";
}

}  // namespace tarvelin
