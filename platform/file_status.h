// What the programs need to know of an open file, on every system.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/file_identity.h"

namespace tarvelin {

struct FileStatus {
    enum class Kind { File, Folder, Other };  // Other: a FIFO, a device
    Kind kind = Kind::Other;
    std::uint64_t size = 0;
    std::optional<FileIdentity> identity;  // none when the system can't tell it
    // How many names the file has: a second one, made by another program, would show what is
    // written to it elsewhere.
    std::uint64_t links = 0;
};

}  // namespace tarvelin
