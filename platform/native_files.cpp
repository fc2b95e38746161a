// What the file system layer builds on its own calls, the same on every platform.
#include "platform/native_files.h"

#include <cerrno>

namespace tarvelin {

bool Truncate(int fd) {
    return TruncateTo(fd, 0);
}

bool WriteAll(int fd, std::span<const std::string_view> pieces) {
    std::uint64_t written = 0;
    return WriteAll(fd, pieces, written);
}

int OpenRegularFile(const std::string& path, OpenFlags flags, FileStatus& status, int mode) {
    const int fd = Holds(flags, OpenFlags::NoFollow) ? OpenPath(path, flags, mode)
                                                     : OpenThroughOwnLinks(path, flags, mode);
    if (fd < 0) {
        if (errno == ENXIO)  // a FIFO that no one reads, a device that is not there
            errno = kNotARegularFile;
        return -1;
    }
    const std::optional<FileStatus> seen = StatusOf(fd);
    if (!seen) {
        const int error = errno;
        CloseDescriptor(fd);
        errno = error;
        return -1;
    }
    if (seen->kind != FileStatus::Kind::File) {
        CloseDescriptor(fd);
        errno = seen->kind == FileStatus::Kind::Folder ? EISDIR : kNotARegularFile;
        return -1;
    }
    status = *seen;
    return fd;
}

bool WriteAll(int fd, std::string_view bytes) {
    return WriteAll(fd, std::span<const std::string_view>(&bytes, 1));
}

}  // namespace tarvelin
