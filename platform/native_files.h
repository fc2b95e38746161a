// What the core needs of a system: files reached by UTF-8 paths on every platform, opened as
// owned handles (unique_handle.h), and a few facts of the machine. native_files_posix.cpp and
// native_files_windows.cpp answer it, one chosen by the build; folder.h and worker_thread.h do the
// same for folders held open, for threads and for the files that locks are taken on (file_lock.h).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_identity.h"
#include "platform/file_status.h"
#include "platform/machine_limits.h"
#include "platform/open_flags.h"
#include "platform/own_errors.h"
#include "platform/status.h"
#include "platform/unique_handle.h"

namespace tarvelin {

#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "\\/:";
// Text files' line ends.
inline constexpr std::string_view kLineBreak = "\r\n";
// Names that differ only in case name one file.
inline constexpr bool kNamesIgnoreCase = true;
// What the system answers for a name holding <>"|?* or a control character.
inline constexpr int kNameRefused = EINVAL;
#else
inline constexpr std::string_view kPathSeparators = "/";
inline constexpr std::string_view kLineBreak = "\n";
inline constexpr bool kNamesIgnoreCase = false;
inline constexpr int kNameRefused = EILSEQ;
#endif

#ifdef EDQUOT
inline constexpr int kQuotaExceeded = EDQUOT;
#else
inline constexpr int kQuotaExceeded = ENOSPC;  // no quotas: a full disk is all there is
#endif

// Unless said otherwise, every call may be made from several threads at once, on different
// files; one open file is used by one thread at a time. What fails says so in a Status, never
// in errno: a call on an open file leaves its path empty, for the caller knows it.

// open(2) on a UTF-8 path, retried after EINTR. On Windows the file is opened in binary mode
// through the wide-character call, so that any name and paths past MAX_PATH work.
Result<UniqueHandle> OpenPath(const std::string& path, OpenFlags flags, int mode = 0);

// OpenPath that follows a symbolic link on the way, in the folders or at the file, only when the
// link is the user's own or the system's (root's): another user's link, in a folder shared with
// them, to a private file of the user's would show them the file through what is made of it.
// Theirs is refused for kForeignLink. On Windows, OpenPath: making a link takes a privilege
// there, and a share's links are not followed by default.
Result<UniqueHandle> OpenThroughOwnLinks(const std::string& path, OpenFlags flags, int mode = 0);

// A new temporary file in `directory`, open for reading and writing, that is removed when it is
// closed, also if the process ends first.
Result<UniqueHandle> OpenSpillFile(const std::string& directory);

// Writes all of `bytes`.
Status WriteAll(NativeHandle file, std::string_view bytes);

// Writes all of `pieces`, one after the other, in as few calls as the system allows; on an
// error, after as much as could be written.
Status WriteAll(NativeHandle file, std::span<const std::string_view> pieces);

// WriteAll for pieces of which the first `written` bytes are written already; `written` counts
// what this call adds, so that after an error a caller can go on where it stopped.
Status WriteAll(NativeHandle file, std::span<const std::string_view> pieces,
                std::uint64_t& written);

// Gives the disk space of `size` bytes at `offset` back to the file system; they read as zeros
// after. Only whole blocks are freed; where the system can't, nothing happens.
void GiveBackSpace(NativeHandle file, std::uint64_t offset, std::uint64_t size);

// Forces the file's data to disk, and what is needed to read it back.
Status SyncFile(NativeHandle file);

// Empties the file.
Status Truncate(NativeHandle file);

// Cuts the file back to `size` bytes, its position at the new end.
Status TruncateTo(NativeHandle file, std::uint64_t size);

// The size of the open file, in 64 bits on every platform; 0 when it can't be had.
std::uint64_t FileSize(NativeHandle file);

// Removes a file, read-only or not; a link goes itself, never its target.
Status RemoveFile(const std::string& path);

// True when another program holds the file open and keeps it from being moved or deleted: only
// Windows does that.
bool HeldByAnotherProgram(const std::string& path);

// True when `path` reaches a file in another folder or under another name through a link.
// Windows shows its own links as such, and they are opened without being followed; Wine shows a
// Linux link as the file it points to, which only the file's final path gives away. Always
// false on POSIX systems, whose callers refuse links as they open them.
bool IsLinkedElsewhere(const std::string& path);

// Reads what comes next at the file position, at most `size` bytes: how many, 0 at the end of
// the file.
Result<std::size_t> ReadNext(NativeHandle file, char* bytes, std::size_t size);

// Reads `size` bytes at `offset`, leaving the file position as it was; EIO when the file ends
// first. On Windows it seeks there and back: no other thread may use `fd` meanwhile.
Status ReadAt(NativeHandle file, char* bytes, std::size_t size, std::uint64_t offset);

// The open file's status, when the system can tell it.
Result<FileStatus> StatusOf(NativeHandle file);

// True when `path` still names the file of `identity`.
bool NamesFile(const std::string& path, const FileIdentity& identity);

// The cores this process may run on (its affinity, a cgroup's CPU quota: taskset, containers)
// and the limits on its memory and descriptors.
MachineLimits ReadMachineLimits();

// Caps the allocator's arenas for the whole process, where the allocator has them (glibc).
void LimitAllocatorArenas(unsigned arenas);

// A block of `size` bytes, in huge pages where the system offers them, so that touching it
// costs a few page faults rather than thousands; nullptr when memory runs out. Freed with
// std::free.
void* AllocateLargeBlock(std::size_t size);

// How many files this process may hold open, when the system sets a limit.
std::optional<std::uint64_t> OpenFilesLimit();

}  // namespace tarvelin
