#include "paths.h"

#include "text_encoding.h"

namespace tarvelin {
namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "\\/:";
#else
constexpr std::string_view kSeparators = "/";
#endif

}  // namespace

SplitPath SplitAtFileName(std::string_view path) {
    const std::size_t separator = path.find_last_of(kSeparators);
    const std::size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
    return {path.substr(0, nameStart), path.substr(nameStart)};
}

std::string BasePath(std::string_view path) {
    const SplitPath split = SplitAtFileName(path);
    const std::size_t dot = split.fileName.rfind('.');
    if (dot == std::string_view::npos)
        return std::string(path);
    return std::string(path.substr(0, split.directory.size() + dot));
}

bool IsSafeNamePart(std::string_view part) {
    return part.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

std::string_view GroupKey(std::string_view key, std::string_view qualifier, std::string& storage) {
    if (qualifier.empty() && IsUtf8(key))
        return key;
    storage.clear();
    AppendAsUtf8(storage, key);
    if (!qualifier.empty()) {
        storage += '-';
        AppendAsUtf8(storage, qualifier);
    }
    return storage;
}

std::string GroupFileName(std::string_view base, std::string_view groupKey) {
    std::string name;
    name.reserve(base.size() + groupKey.size() + 2 + kOutputExtension.size());
    name.append(base).append(1, '-').append(groupKey).append(1, '.').append(kOutputExtension);
    return name;
}

}  // namespace tarvelin
