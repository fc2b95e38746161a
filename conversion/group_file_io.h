// How a run opens its group files: it writes only into files it made itself, and knows a file by
// its identity, so that two names of one file are one group and a file another program deleted
// or replaced is not mistaken for its own.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "group_table.h"
#include "native_files.h"

namespace tarvelin {

// Makes a new group file; EEXIST when anything stands at its name.
int CreateGroupFile(const std::string& path, struct stat& status);

// Opens the regular file at `path` for appending, not following a link.
int OpenGroupFile(const std::string& path, struct stat& status);

// Opens the file a group made, as long as its name still holds it alone; made anew when another
// program deleted it, which gives it a new identity. EEXIST when anything else took the name.
int ReopenGroupFile(const std::string& path, std::optional<FileIdentity>& identity);

bool IsOutOfSpace(int error);

// A write that failed part way leaves half a line, which would read as a record: the file is
// cut back to its last whole line. `written` bytes of `pieces`, which hold whole lines, went.
void CutBackToWholeLines(int fd, std::span<const std::string_view> pieces, std::uint64_t written);

}  // namespace tarvelin
