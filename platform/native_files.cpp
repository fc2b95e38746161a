// What the file system layer builds on its own calls, the same on every platform.
#include "platform/native_files.h"

namespace tarvelin {

Status Truncate(NativeHandle fd) {
    return TruncateTo(fd, 0);
}

Status WriteAll(NativeHandle fd, std::span<const std::string_view> pieces) {
    std::uint64_t written = 0;
    return WriteAll(fd, pieces, written);
}

Status WriteAll(NativeHandle fd, std::string_view bytes) {
    return WriteAll(fd, std::span<const std::string_view>(&bytes, 1));
}

}  // namespace tarvelin
