#include "conversion/store/group_file_io.h"

#include <algorithm>
#include <cerrno>

#include "conversion/messages.h"
#include "platform/native_files.h"

namespace tarvelin {
namespace {

// NonBlocking keeps the open of a FIFO from waiting for a reader; it is then refused as not a
// regular file.
constexpr OpenFlags kWriteFlags = OpenFlags::WriteOnly | OpenFlags::Append |
                                  OpenFlags::NonBlocking | OpenFlags::NoFollow |
                                  OpenFlags::NoTerminal;

// How many of the first `written` bytes of `pieces`, which hold whole lines, are whole lines.
std::uint64_t WholeLinesIn(std::span<const std::string_view> pieces, std::uint64_t written) {
    std::uint64_t at = 0;
    std::uint64_t whole = 0;
    for (const std::string_view piece : pieces) {
        if (at == written)
            break;
        const std::string_view taken = piece.substr(
            0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), written - at)));
        if (const std::size_t lineBreak = taken.rfind('\n'); lineBreak != std::string_view::npos)
            whole = at + lineBreak + 1;
        at += taken.size();
    }
    return whole;
}

// OpenRegularFile, for a name in a folder held open.
int OpenRegularFileIn(const Folder& in, const std::string& name, OpenFlags flags,
                      FileStatus& status, int mode = 0) {
    const int fd = in.OpenFile(name, flags, mode);
    if (fd < 0) {
        if (errno == ENXIO)  // a FIFO that no one reads
            errno = messages::kNotARegularFile;
        return -1;
    }
    const std::optional<FileStatus> seen = StatusOf(fd);
    if (!seen || seen->kind != FileStatus::Kind::File) {
        const int error = !seen                                    ? errno
                          : seen->kind == FileStatus::Kind::Folder ? EISDIR
                                                                   : messages::kNotARegularFile;
        CloseDescriptor(fd);
        errno = error;
        return -1;
    }
    status = *seen;
    return fd;
}

}  // namespace

int CreateGroupFile(const Folder& in, const std::string& name, FileStatus& status) {
    return OpenRegularFileIn(in, name, kWriteFlags | OpenFlags::Create | OpenFlags::Exclusive,
                             status, 0666);
}

int OpenGroupFile(const Folder& in, const std::string& name, FileStatus& status) {
    return OpenRegularFileIn(in, name, kWriteFlags, status);
}

int ReopenGroupFile(const Folder& in, const std::string& name,
                    std::optional<FileIdentity>& identity) {
    FileStatus status;
    int fd = OpenGroupFile(in, name, status);
    if (fd < 0 && errno == ENOENT) {
        fd = CreateGroupFile(in, name, status);
        if (fd >= 0)
            identity = status.identity;
        return fd;
    }
    if (fd < 0 && (errno == ELOOP || errno == EISDIR || errno == messages::kNotARegularFile))
        errno = EEXIST;
    if (fd >= 0 && (status.identity != identity || status.links != 1)) {
        CloseDescriptor(fd);
        fd = -1;
        errno = EEXIST;
    }
    return fd;
}

bool HoldsFile(const Folder& in, const std::string& name, const FileIdentity& identity) {
    const Entry entry = in.Look(name);
    return entry.kind == Entry::Kind::File && entry.identity == identity;
}

bool IsOutOfSpace(int error) {
    return error == ENOSPC || error == kQuotaExceeded;
}

void CutBackToWholeLines(int fd, std::span<const std::string_view> pieces, std::uint64_t written) {
    const std::uint64_t half = written - WholeLinesIn(pieces, written);
    const std::uint64_t size = FileSize(fd);
    if (half > 0 && size >= half)
        TruncateTo(fd, size - half);
}

}  // namespace tarvelin
