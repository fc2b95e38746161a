/*
 * Opens the files that lines are appended to and repairs them after a failed write. The open
 * functions return a descriptor, or a negative value with the reason in errno. Reopening checks
 * the identity recorded earlier, so the caller must keep it between calls.
 */
#include "group_file_io.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "messages.h"
#include "native_files.h"

namespace tarvelin {
namespace {

// O_NONBLOCK keeps the open of a FIFO from waiting for a reader; it is then refused as not a
// regular file.
constexpr int kWriteFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;

// How many of the first `written` bytes of `pieces`, which hold whole lines, are whole lines.
std::uint64_t WholeLinesIn(std::span<const std::string_view> pieces, std::uint64_t written) {
    std::uint64_t at = 0;
    std::uint64_t whole = 0;
    for (const std::string_view piece : pieces) {
        if (at == written)
            break;
        const std::string_view taken = piece.substr(
            0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), written - at)));
        // With "a;b\n" and "c;d\n" and 6 bytes written, the first piece sets whole to 4; the
        // second yields "c;", without a break, so 4 stands.
        if (const std::size_t lineBreak = taken.rfind('\n'); lineBreak != std::string_view::npos)
            whole = at + lineBreak + 1;
        at += taken.size();
    }
    return whole;
}

}  // namespace

int CreateGroupFile(const std::string& path, struct stat& status) {
    return OpenRegularFile(path, kWriteFlags | O_CREAT | O_EXCL, status, 0666);
}

int OpenGroupFile(const std::string& path, struct stat& status) {
    return OpenRegularFile(path, kWriteFlags, status);
}

int ReopenGroupFile(const std::string& path, std::optional<FileIdentity>& identity) {
    struct stat status;
    int fd = OpenGroupFile(path, status);
    if (fd < 0 && errno == ENOENT) {
        // A file that appears at the name between the two opens makes this fail with EEXIST, and
        // the old identity stays.
        fd = CreateGroupFile(path, status);
        if (fd >= 0)
            identity = IdentityOf(fd, status);
        return fd;
    }
    if (fd < 0 && (errno == ELOOP || errno == EISDIR || errno == messages::kNotARegularFile))
        errno = EEXIST;
    if (fd >= 0 && (IdentityOf(fd, status) != identity || LinkCount(fd, status) != 1)) {
        CloseDescriptor(fd);
        fd = -1;
        // Set after the close, which may change errno itself.
        errno = EEXIST;
    }
    return fd;
}

bool IsOutOfSpace(int error) {
    return error == ENOSPC || error == kQuotaExceeded;
}

void CutBackToWholeLines(int fd, std::span<const std::string_view> pieces, std::uint64_t written) {
    const std::uint64_t half = written - WholeLinesIn(pieces, written);
    // Measured from the file's end, so earlier appends survive: 106 bytes with a half line of 2
    // become 104.
    const std::uint64_t size = FileSize(fd);
    if (half > 0 && size >= half)
        TruncateTo(fd, size - half);
}

}  // namespace tarvelin
