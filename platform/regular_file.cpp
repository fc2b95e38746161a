#include "platform/regular_file.h"

#include <cerrno>

#include "platform/native_files.h"

namespace tarvelin {

namespace {

// `file`, opened at `path`, when it is a regular file.
Result<OpenedFile> RegularOnly(Result<UniqueHandle> file, const std::string& path) {
    if (!file.ok())  // ENXIO: a FIFO that no one reads, a device that is not there
        return Status(file.status().cause() == ENXIO ? kNotARegularFile : file.status().cause(),
                      path);
    const Result<FileStatus> status = StatusOf(file->get());
    if (!status.ok())
        return status.status().At(path);
    if (status->kind != FileStatus::Kind::File)
        return Status(status->kind == FileStatus::Kind::Folder ? EISDIR : kNotARegularFile, path);
    return OpenedFile{std::move(*file), *status};
}

}  // namespace

Result<OpenedFile> OpenRegularFile(const std::string& path, OpenFlags flags, int mode) {
    return RegularOnly(Holds(flags, OpenFlags::NoFollow) ? OpenPath(path, flags, mode)
                                                         : OpenThroughOwnLinks(path, flags, mode),
                       path);
}

Result<OpenedFile> OpenRegularFile(const Folder& in, const std::string& name, OpenFlags flags,
                                   int mode) {
    return RegularOnly(in.OpenFile(name, flags, mode), in.path() + name);
}

}  // namespace tarvelin
