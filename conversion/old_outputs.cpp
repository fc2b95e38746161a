#include "old_outputs.h"

#include <string>
#include <vector>

#include "common/utf16.h"
#include "native_files.h"
#include "paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tarvelin {
namespace {

#ifdef _WIN32

constexpr char kSeparator = '\\';

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Windows matches names without regard to case, and its own wildcard search would read "*" and
// "?" in the base as wildcards, so the search lists everything and the test is done here.
bool Matches(std::wstring_view name, std::wstring_view prefix, std::wstring_view suffix) {
    return name.size() >= prefix.size() + suffix.size() &&
           EqualsIgnoringCase(name.substr(0, prefix.size()), prefix) &&
           EqualsIgnoringCase(name.substr(name.size() - suffix.size()), suffix);
}

// The names of the files of `directory` between `prefix` and `suffix`; hidden and system files
// are never group files. False when the directory can't be searched.
bool ListFiles(const std::string& directory, std::string_view prefix, std::string_view suffix,
               std::vector<std::string>& names) {
    std::wstring folder = ExtendedLengthPath(Widen(directory.empty() ? "." : directory));
    if (folder.empty())
        return false;
    if (!folder.ends_with(L'\\'))
        folder += L'\\';
    const std::wstring widePrefix = Widen(prefix);
    const std::wstring wideSuffix = Widen(suffix);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    constexpr DWORD kSkipped =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // A link that reaches a file elsewhere is left alone: moved or deleted, it might take its
    // target along.
    do {
        if ((found.dwFileAttributes & kSkipped) == 0 &&
            Matches(found.cFileName, widePrefix, wideSuffix) &&
            !IsLinkedElsewhere(
                directory +
                (directory.empty() || directory.ends_with('\\') || directory.ends_with('/')
                     ? ""
                     : "\\") +
                Narrow(found.cFileName)))
            names.push_back(Narrow(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

#else

constexpr char kSeparator = '/';

// Directories, FIFOs, sockets and devices are never group files.
bool IsFileOrLink(DIR* dir, const dirent& entry) {
    if (entry.d_type == DT_REG || entry.d_type == DT_LNK)
        return true;
    if (entry.d_type != DT_UNKNOWN)
        return false;
    struct stat status;
    return ::fstatat(dirfd(dir), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode));
}

// The names of the files and links of `directory` between `prefix` and `suffix`; false when the
// directory can't be searched.
bool ListFiles(const std::string& directory, std::string_view prefix, std::string_view suffix,
               std::vector<std::string>& names) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr)
        return false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        const std::string_view name = entry->d_name;
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix) && IsFileOrLink(dir, *entry))
            names.emplace_back(name);
    }
    const bool searched = errno == 0;
    ::closedir(dir);
    return searched;
}

#endif

std::string Prefix(std::string_view base) {
    return std::string(SplitAtFileName(base).fileName) + "-";
}

std::string Suffix(std::string_view extension) {
    return "." + std::string(extension);
}

}  // namespace

bool DeleteOldOutputs(std::string_view base, std::string_view extension) {
    const std::string directory(SplitAtFileName(base).directory);
    // Names are gathered first: removing entries while reading a directory may skip others.
    std::vector<std::string> doomed;
    const bool searched = ListFiles(directory, Prefix(base), Suffix(extension), doomed);
    for (const std::string& name : doomed)
        RemoveFile(directory + name);
    return searched;
}

OldOutputs::OldOutputs(std::string_view base, std::string_view extension)
    : directory_(SplitAtFileName(base).directory),
      fileName_(SplitAtFileName(base).fileName),
      prefix_(Prefix(base)),
      suffix_(Suffix(extension)) {}

std::string OldOutputs::Folder(Stage stage) const {
    constexpr std::string_view kStages[] = {"moving", "held", "superseded"};
    return directory_ + "." + fileName_ + ".tarvelin-" +
           std::string(kStages[static_cast<int>(stage)]);
}

std::string OldOutputs::InFolder(Stage stage, const std::string& name) const {
    return Folder(stage) + kSeparator + name;
}

bool OldOutputs::Advance(Stage from, Stage to) {
    return MovePath(Folder(from), Folder(to));
}

void OldOutputs::MoveBack(Stage stage, const KeepGoing& keepGoing) {
    std::vector<std::string> names;
    if (!ListFiles(Folder(stage), "", "", names))
        return;
    for (const std::string& name : names) {
        MovePath(InFolder(stage, name), directory_ + name);
        keepGoing();  // what is half back can only go on coming back
    }
    RemoveEmptyDirectory(Folder(stage));
}

void OldOutputs::DeleteFolder(Stage stage, const KeepGoing& keepGoing) {
    std::vector<std::string> names;
    if (!ListFiles(Folder(stage), "", "", names))
        return;
    for (const std::string& name : names) {
        RemoveFile(InFolder(stage, name));
        keepGoing();  // a deletion half done is not worth undoing
    }
    RemoveEmptyDirectory(Folder(stage));
}

void OldOutputs::Find(const KeepGoing& keepGoing) {
    DeleteFolder(Stage::Superseded, keepGoing);
    std::vector<std::string> heldNames;
    if (ListFiles(Folder(Stage::Held), "", "", heldNames)) {
        // A run killed while making its outputs: they are incomplete, the held ones are not.
        DeleteOldOutputs(directory_ + fileName_, suffix_.substr(1));
        Advance(Stage::Held, Stage::Moving);
    }
    MoveBack(Stage::Moving, keepGoing);
    names_.clear();
    ListFiles(directory_, prefix_, suffix_, names_);
}

bool OldOutputs::SetAside(const KeepGoing& keepGoing) {
    if (names_.empty())
        return true;
    if (!MakePrivateDirectory(Folder(Stage::Moving))) {
        // A folder that takes no new entry: the old outputs go as they did before they were held.
        restorable_ = false;
        for (const std::string& name : names_) {
            RemoveFile(directory_ + name);
            keepGoing();
        }
        return true;
    }
    held_ = true;
    for (const std::string& name : names_) {
        // One that can't be moved couldn't be deleted either: it stays where it is.
        MovePath(directory_ + name, InFolder(Stage::Moving, name));
        if (!keepGoing()) {
            MoveBack(Stage::Moving, [] { return true; });
            held_ = false;
            return false;
        }
    }
    Advance(Stage::Moving, Stage::Held);
    return true;
}

bool OldOutputs::GiveUp() {
    if (!held_)
        return false;
    DeleteFolder(Stage::Held, [] { return true; });
    held_ = false;
    restorable_ = false;
    return true;
}

void OldOutputs::PutBack(const KeepGoing& keepGoing) {
    if (!held_)
        return;
    Advance(Stage::Held, Stage::Moving);
    MoveBack(Stage::Moving, keepGoing);
    held_ = false;
}

void OldOutputs::Discard(const KeepGoing& keepGoing) {
    if (!held_)
        return;
    // Once renamed, a kill can't make anyone take the held files for the last result.
    DeleteFolder(Advance(Stage::Held, Stage::Superseded) ? Stage::Superseded : Stage::Held,
                 keepGoing);
    held_ = false;
}

}  // namespace tarvelin
