#include "platform/regular_file.h"

#include <cerrno>

#include "platform/native_files.h"

namespace tarvelin {

Result<OpenedFile> OpenRegularFile(const std::string& path, OpenFlags flags, int mode) {
    UniqueFd file(Holds(flags, OpenFlags::NoFollow) ? OpenPath(path, flags, mode)
                                                    : OpenThroughOwnLinks(path, flags, mode));
    if (!file.valid())  // ENXIO: a FIFO that no one reads, a device that is not there
        return Status(errno == ENXIO ? kNotARegularFile : errno, path);
    const std::optional<FileStatus> status = StatusOf(file.get());
    if (!status)
        return Status(errno, path);
    if (status->kind != FileStatus::Kind::File)
        return Status(status->kind == FileStatus::Kind::Folder ? EISDIR : kNotARegularFile, path);
    return OpenedFile{std::move(file), *status};
}

}  // namespace tarvelin
