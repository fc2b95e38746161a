// How a run opens its group files: it writes only into files it made itself, and knows a file by
// its identity, so that two names of one file are one group and a file another program deleted
// or replaced is not mistaken for its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "conversion/store/group_table.h"
#include "platform/folder.h"
#include "platform/native_files.h"
#include "platform/regular_file.h"

namespace tarvelin {

// Makes the new group file `name` in `in`; EEXIST when anything stands at its name.
Result<OpenedFile> CreateGroupFile(const Folder& in, const std::string& name);

// Opens the regular file `name` of `in` for appending, not following a link.
Result<OpenedFile> OpenGroupFile(const Folder& in, const std::string& name);

// Opens the file a group made, as long as its name still holds it alone; made anew when another
// program deleted it, which gives it a new identity. EEXIST when anything else took the name.
Result<OpenedFile> ReopenGroupFile(const Folder& in, const std::string& name,
                                   std::optional<FileIdentity>& identity);

// True when `name` in `in` still holds the file of `identity`.
bool HoldsFile(const Folder& in, const std::string& name, const FileIdentity& identity);

bool IsOutOfSpace(int error);

// A write that failed part way leaves half a line, which would read as a record: the file is
// cut back to its last whole line. `written` bytes of `pieces`, which hold whole lines, went.
void CutBackToWholeLines(NativeHandle file, std::span<const std::string_view> pieces,
                         std::uint64_t written);

}  // namespace tarvelin
