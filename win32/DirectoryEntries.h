// What a directory holds, through the wide-character calls, so that any name and any length
// of path can be listed.
#pragma once

#include <string>
#include <vector>

namespace tarvelin::win32 {

enum class EntryKind { File, Directory };

// The names of the files or of the folders of `directory`; hidden and system entries are left
// out, and so are "." and "..". Sorted as Explorer sorts them: case and accents
// aside, numbers by value.
std::vector<std::wstring> ListEntries(const std::wstring& directory, EntryKind kind);

// True when `path` is a folder whose entries can be listed.
bool IsEnterableDirectory(const std::wstring& path);

// The absolute form of `path`, without the long-path prefix, as the user reads it.
std::wstring FullPath(const std::wstring& path);

}  // namespace tarvelin::win32
