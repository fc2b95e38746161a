// The file system as the core reaches it: UTF-8 paths on every platform.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Flags that only POSIX systems have mean nothing elsewhere.
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace tarvelin {

#ifdef _WIN32
// The errno value of a Windows error whose cause the messages tell apart, else `otherwise`.
int ErrnoOf(unsigned long error, int otherwise);
#endif

// open(2) on a UTF-8 path, retried after EINTR. On Windows the file is opened in binary mode
// through the wide-character call, so that any name and paths past MAX_PATH work.
int OpenPath(const std::string& path, int flags, int mode = 0);

// OpenPath for a regular file, or a link to one: anything else is closed again and refused, with
// errno EISDIR or messages::kNotARegularFile (a FIFO, a device). `status` is the file's.
int OpenRegularFile(const std::string& path, int flags, struct stat& status, int mode = 0);

// A new temporary file in `directory`, open for reading and writing, that is removed when it is
// closed, also if the process ends first; -1 when it can't be made.
int OpenSpillFile(const std::string& directory);

// Writes all of `bytes`; false on an error.
bool WriteAll(int fd, std::string_view bytes);

// Writes all of `pieces`, one after the other, in as few calls as the system allows; false on an
// error, after as much as could be written.
bool WriteAll(int fd, std::span<const std::string_view> pieces);

// WriteAll for pieces of which the first `written` bytes are written already; `written` counts
// what this call adds, so that after an error a caller can go on where it stopped.
bool WriteAll(int fd, std::span<const std::string_view> pieces, std::uint64_t& written);

// Gives the disk space of `size` bytes at `offset` back to the file system; they read as zeros
// after. Only whole blocks are freed; where the system can't, nothing happens.
void GiveBackSpace(int fd, std::uint64_t offset, std::uint64_t size);

// Empties the file.
bool Truncate(int fd);

// Cuts the file back to `size` bytes, its position at the new end.
bool TruncateTo(int fd, std::uint64_t size);

// The size of the open file, in 64 bits on every platform; 0 when it can't be had.
std::uint64_t FileSize(int fd);

// Removes a file, read-only or not; a link goes itself, never its target.
bool RemoveFile(const std::string& path);

// True when another program holds the file open and keeps it from being moved or deleted: only
// Windows does that.
bool HeldByAnotherProgram(const std::string& path);

// True when `path` reaches a file in another folder or under another name through a link.
// Windows shows its own links as such, and they are opened without being followed; Wine shows a
// Linux link as the file it points to, which only the file's final path gives away. Always
// false on POSIX systems, whose callers refuse links as they open them.
bool IsLinkedElsewhere(const std::string& path);

// Reads `size` bytes at `offset`, leaving the file position as it was; false when they can't
// all be read.
bool ReadAt(int fd, char* bytes, std::size_t size, std::uint64_t offset);

}  // namespace tarvelin
