// The names a run derives from its export's path.
#pragma once

#include <string>
#include <string_view>

namespace tarvelin {

inline constexpr std::string_view kOutputExtension = "csv";

// Splits a path after its last directory separator: the directory part keeps the separator,
// and is empty for a bare file name.
struct SplitPath {
    std::string_view directory;
    std::string_view fileName;
};
SplitPath SplitAtFileName(std::string_view path);

// The export's path without the extension of its file name; a "." in a directory name is never
// taken for one.
std::string BasePath(std::string_view path);

// True when a key field can enter a file name without leaving the export's directory or naming
// a stream or a drive. A part passes alike as read and in UTF-8: the refused bytes are ASCII.
bool IsSafeNamePart(std::string_view part);

// The part of a group file's name that the record gives: "key-qualifier", each part in UTF-8
// (text that is not UTF-8 is read as Windows-1252), composed in `storage` or, when it needs no
// change, `key` itself. Two records share a group file exactly when they give the same part.
std::string_view GroupKey(std::string_view key, std::string_view qualifier, std::string& storage);

// The group file's name: "base-groupKey.csv".
std::string GroupFileName(std::string_view base, std::string_view groupKey);

}  // namespace tarvelin
