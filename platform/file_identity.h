// Which file a name reaches, whatever its name.
#pragma once

#include <cstdint>

namespace tarvelin {

// A file's device and number: two names with one identity are one file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

}  // namespace tarvelin
