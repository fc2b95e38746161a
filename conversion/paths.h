// The names a run derives from its export's path.
#pragma once

#include <optional>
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

// The first character that keeps a key field from entering a file name (\, /, : or NUL: it would
// leave the export's directory, name a stream or a drive, or end the name), or none.
std::optional<char> ForbiddenNameCharacter(std::string_view part);

// The key a record's group is found by, from field 9 and the third part as read: field 9
// itself when there is no third part, else both with a NUL between them, composed in `storage`.
// Cheap, since every record needs one. A filed key holds one NUL at most (parts with a NUL are
// refused), so parts with a NUL never find a group.
std::string_view LookupKey(std::string_view field9, std::string_view qualifier,
                           std::string& storage);

// The part of a group file's name that the record gives: "field9-qualifier", or field 9 alone,
// each part in UTF-8 (text that is not UTF-8 is read as Windows-1252). Keys that differ may
// name one file: "A" with "x", "A-x" alone, "\xE9" and "\xC3\xA9".
std::string GroupName(std::string_view field9, std::string_view qualifier);

// The path of the group file of a record with these key parts: "base-GroupName.csv". The one
// place a group file's path is made.
std::string GroupFilePath(std::string_view base, std::string_view field9,
                          std::string_view qualifier);

// The path of the group file of a key that LookupKey made.
std::string GroupFileNameOfKey(std::string_view base, std::string_view key);

}  // namespace tarvelin
