/*
 * Lists one folder by kind, tests whether a folder can be opened, and turns paths into the form
 * shown to the user. ListEntries and IsEnterableDirectory both run through ForEachEntry, so a
 * folder counts as enterable by the same search that later lists it. Nothing is kept between
 * calls. A listing that fails gives an empty vector, the same as an empty folder, so callers that
 * must tell them apart ask IsEnterableDirectory first.
 */
#include "DirectoryEntries.h"

#include <windows.h>

#include <algorithm>

#include "platform/utf16.h"

namespace tarvelin::win32 {
namespace {

// Calls `visit` for each entry of `directory`; false when it can't be listed.
template <typename Visit>
bool ForEachEntry(const std::wstring& directory, Visit visit) {
    std::wstring pattern = ExtendedLengthPath(directory);
    if (pattern.empty())
        return false;
    // A root such as "C:\" already ends with the separator; "C:\data" needs one, or the search
    // would be for names starting with "data" in the root.
    if (!pattern.ends_with(L'\\'))
        pattern += L'\\';
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW((pattern + L"*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    do {
        visit(found);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

}  // namespace

std::vector<std::wstring> ListEntries(const std::wstring& directory, EntryKind kind) {
    std::vector<std::wstring> names;
    ForEachEntry(directory, [&](const WIN32_FIND_DATAW& found) {
        const std::wstring_view name = found.cFileName;
        const DWORD attributes = found.dwFileAttributes;
        const bool isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (name == L"." || name == L".." ||
            (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0 ||
            isDirectory != (kind == EntryKind::Directory)) {
            return;
        }
        names.emplace_back(name);
    });
    // As Explorer lists them, except that punctuation counts, as it does in the Linux window:
    // "export-G.csv" before "export.txt". Names counted as equal ("1" and "01") keep one order.
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        const int order = CompareStringEx(
            LOCALE_NAME_USER_DEFAULT,
            LINGUISTIC_IGNORECASE | SORT_DIGITSASNUMBERS | SORT_STRINGSORT, a.c_str(),
            static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), nullptr, nullptr, 0);
        // "1" and "01" compare as equal by value, so the plain comparison decides and puts "01"
        // first.
        return order != CSTR_EQUAL ? order == CSTR_LESS_THAN : a < b;
    });
    return names;
}

bool IsEnterableDirectory(const std::wstring& path) {
    const std::wstring extended = ExtendedLengthPath(path);
    if (extended.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(extended.c_str());
    // Attributes can be readable where listing is denied, so a search is also started; the entries
    // themselves are ignored.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           ForEachEntry(path, [](const WIN32_FIND_DATAW&) {});
}

std::wstring FullPath(const std::wstring& path) {
    std::wstring full = ExtendedLengthPath(path);
    // Tested before the shorter prefix, which it also begins with: "\\?\UNC\server\share" loses 8
    // characters and becomes "\\server\share".
    if (full.starts_with(L"\\\\?\\UNC\\"))
        return L"\\\\" + full.substr(8);
    if (full.starts_with(L"\\\\?\\"))
        return full.substr(4);
    return full;
}

}  // namespace tarvelin::win32
