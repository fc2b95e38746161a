#include "conversion/run/base_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "conversion/paths.h"
#include "platform/native_files.h"

namespace tarvelin {

std::string BaseLock::SharedStart(std::string_view base) {
    const std::string_view name = SplitAtFileName(base).fileName;
    return std::string(name.substr(0, name.find('-')));
}

std::string BaseLock::Tag(const std::string& base) {
    // FNV-1a, over the start folded to lower case where names are matched regardless of it.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : SharedStart(base)) {
        if (kNamesIgnoreCase && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::string BaseLock::FileName(const std::string& base) {
    // Room for the dot and the suffix within the 255 bytes (or UTF-16 units) of a file name.
    constexpr std::size_t kLongestStart = 200;
    std::string start = SharedStart(base);
    if (start.size() > kLongestStart)
        start = Tag(base);
    return std::string(SplitAtFileName(base).directory) + "." + start + ".tarvelin-lock";
}

// The lock belongs to the open file, not to the process, so two runs in one process exclude each
// other too.
BaseLock::BaseLock(const std::string& exportPath, const std::string& base)
    : path_(FileName(base)),
      name_(SplitAtFileName(path_).fileName),
      exportName_(SplitAtFileName(exportPath).fileName) {
    // A name that would break the text's lines is not written.
    if (!lock_text::IsPlainName(exportName_))
        exportName_.clear();
    Result<Folder> folder = Folder::Open(std::string(SplitAtFileName(base).directory));
    if (!folder.ok()) {
        error_ = folder.status();
        return;
    }
    folder_ = std::move(*folder);
    // A lock file whose holder removed it after we opened it locks nothing: open it anew.
    for (int attempt = 0; attempt < 100; ++attempt) {
        LockFile::Opening opening = LockFile::Open(folder_, name_);
        if (opening.outcome == LockFile::Opening::Outcome::Gone)
            continue;
        // A conversion of an earlier version shares nothing.
        if (opening.outcome == LockFile::Opening::Outcome::Shared) {
            state_ = State::Busy;
            return;
        }
        if (opening.outcome == LockFile::Opening::Outcome::Failed) {
            error_ = Status(opening.cause, path_);
            folderRefused_ = opening.folderRefused;
            return;
        }
        LockFile& file = opening.file;
        int cause = 0;
        switch (file.TryLock(kLockedByte, cause)) {
            case LockFile::Lock::Held:
                break;
            case LockFile::Lock::Busy:
                state_ = State::Busy;
                TellHolder(file, base);
                return;
            case LockFile::Lock::Unsupported:
                state_ = State::Unlocked;
                return;
            case LockFile::Lock::Failed:
                error_ = Status(cause, path_);
                return;
        }
        if (!file.NamedIn(folder_, name_))
            continue;
        lock_ = std::move(file);
        state_ = State::Held;
        mayRecord_ = opening.made || lock_.OwnWithOneName();
        if (mayRecord_) {
            committedRun_ = lock_text::CommittedRun(lock_text::Read(lock_));
            static_cast<void>(lock_.WriteText(lock_text::Of(exportName_, committedRun_), false));
        }
        return;
    }
    error_ = Status(EAGAIN, path_);
}

BaseLock::~BaseLock() {
    if (lock_.valid() && committedRun_.empty())
        lock_.RemoveWhileLocked(folder_, name_);
}

// A holder unknown (one that locks as no run does) stands as the file's owner. Its text is the
// holder's only in a file that is its own, with no other name, and only a name in the folder that
// shares the lock is taken.
void BaseLock::TellHolder(const LockFile& file, const std::string& base) {
    const LockHolder holder = file.Holder(kLockedByte);
    holder_.foreignFile = holder.anotherUser;
    holder_.otherUser = holder.userName;
    holder_.theirFile = holder.fileIsTheirs;
    if (holder.textIsHolders) {
        const std::string text = lock_text::Read(file);
        const std::string_view name = lock_text::ExportName(text);
        if (name.starts_with(SharedStart(base)))
            holder_.exportName = name;
    }
}

Status BaseLock::RecordCommit(const std::string& runName) {
    if (state_ != State::Held)
        return Status(ENOLCK, path_);
    if (!mayRecord_)
        return Status(EPERM, path_);
    if (!lock_text::IsPlainName(runName))
        return Status(EINVAL, path_);
    if (const Status written = lock_.WriteText(lock_text::Of(exportName_, runName), true);
        !written.ok())
        return written.At(path_);
    committedRun_ = runName;
    return {};
}

namespace lock_text {

namespace {

constexpr std::string_view kCommit = "commit ";

// A file name is at most 255 bytes; the text holds two.
constexpr std::size_t kLongestText = 1024;

}  // namespace

bool IsPlainName(std::string_view name) {
    const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < ' ' || c == '\x7f' ||
               kPathSeparators.find(c) != std::string_view::npos;
    });
    return plain && !name.empty() && name.size() <= 255 && name != "." && name != "..";
}

std::string_view ExportName(std::string_view text) {
    // A holder of an earlier version wrote the name alone.
    const std::string_view name = text.substr(0, text.find('\n'));
    return IsPlainName(name) ? name : std::string_view();
}

std::string_view CommittedRun(std::string_view text) {
    const std::size_t line = text.find('\n');
    if (line == std::string_view::npos || text.compare(line + 1, kCommit.size(), kCommit) != 0)
        return {};
    // A line cut short, by a write that never ended, names no run.
    const std::size_t start = line + 1 + kCommit.size();
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
        return {};
    const std::string_view name = text.substr(start, end - start);
    return IsPlainName(name) ? name : std::string_view();
}

std::string Of(std::string_view exportName, std::string_view committedRun) {
    std::string text = std::string(exportName) + "\n";
    if (!committedRun.empty())
        text += std::string(kCommit) + std::string(committedRun) + "\n";
    return text;
}

std::string Read(const LockFile& file) {
    return file.ReadStart(kLongestText);
}

}  // namespace lock_text

}  // namespace tarvelin
