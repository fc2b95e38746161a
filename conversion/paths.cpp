/*
 * Derives the keys that tell groups apart and the paths of their files. LookupKey joins field 9
 * and a qualifier with a NUL, and GroupFileNameOfKey splits such a key at its first NUL to build
 * the path through GroupFilePath. BasePath cuts the extension from a path, searching only the part
 * SplitAtFileName gives as the file name.
 */
#include "conversion/paths.h"

#include "conversion/text_encoding.h"
#include "platform/native_files.h"

namespace tarvelin {

SplitPath SplitAtFileName(std::string_view path) {
    const std::size_t separator = path.find_last_of(kPathSeparators);
    const std::size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
    return {path.substr(0, nameStart), path.substr(nameStart)};
}

std::string BasePath(std::string_view path) {
    const SplitPath split = SplitAtFileName(path);
    const std::size_t dot = split.fileName.rfind('.');
    // A dot in a directory is no extension: "out.d/list" comes back whole, while "out.d/list.txt"
    // keeps 6 + 4 characters.
    if (dot == std::string_view::npos)
        return std::string(path);
    return std::string(path.substr(0, split.directory.size() + dot));
}

std::optional<char> ForbiddenNameCharacter(std::string_view part) {
    // The explicit length 4 keeps the NUL in the searched set; without it the view would end
    // before it.
    const std::size_t at = part.find_first_of(std::string_view("\\/:\0", 4));
    return at == std::string_view::npos ? std::nullopt : std::optional<char>(part[at]);
}

// The result points into field9's bytes or into `storage`, so it lasts only while that one stays
// unchanged.
std::string_view LookupKey(std::string_view field9, std::string_view qualifier,
                           std::string& storage) {
    // A field 9 with a NUL in it gets two NULs, and so never matches a filed key.
    if (qualifier.empty() && field9.find('\0') == std::string_view::npos)
        return field9;
    storage.assign(field9);
    storage += '\0';
    storage += qualifier;
    return storage;
}

std::string GroupName(std::string_view field9, std::string_view qualifier) {
    std::string name;
    AppendAsUtf8(name, field9);
    if (!qualifier.empty()) {
        name += '-';
        AppendAsUtf8(name, qualifier);
    }
    return name;
}

std::string GroupFilePath(std::string_view base, std::string_view field9,
                          std::string_view qualifier) {
    const std::string groupName = GroupName(field9, qualifier);
    std::string path;
    // The 2 counts the dash and the dot.
    path.reserve(base.size() + groupName.size() + 2 + kOutputExtension.size());
    path.append(base).append(1, '-').append(groupName).append(1, '.').append(kOutputExtension);
    return path;
}

std::string GroupFileNameOfKey(std::string_view base, std::string_view key) {
    const std::size_t separator = key.find('\0');
    if (separator == std::string_view::npos)
        return GroupFilePath(base, key, {});
    return GroupFilePath(base, key.substr(0, separator), key.substr(separator + 1));
}

}  // namespace tarvelin
