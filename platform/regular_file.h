// A regular file opened by its path, refused when it is anything else.
#pragma once

#include <string>

#include "platform/file_status.h"
#include "platform/folder.h"
#include "platform/open_flags.h"
#include "platform/status.h"
#include "platform/unique_handle.h"

namespace tarvelin {

struct OpenedFile {
    UniqueHandle file;
    FileStatus status;
};

// OpenPath for a regular file, or a link to one (OpenThroughOwnLinks, unless `flags` hold
// NoFollow): anything else is closed again and refused, for EISDIR or kNotARegularFile (a FIFO,
// a device).
Result<OpenedFile> OpenRegularFile(const std::string& path, OpenFlags flags, int mode = 0);

// OpenRegularFile for the name `name` in a folder held open, never through a link.
Result<OpenedFile> OpenRegularFile(const Folder& in, const std::string& name, OpenFlags flags,
                                   int mode = 0);

}  // namespace tarvelin
