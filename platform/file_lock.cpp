// What the lock file does the same on every platform.
#include "platform/file_lock.h"

#include <algorithm>

#include "platform/native_files.h"

namespace tarvelin {

std::string LockFile::ReadStart(std::size_t longest) const {
    std::string text(
        static_cast<std::size_t>(std::min<std::uint64_t>(FileSize(file_.get()), longest)), '\0');
    if (!ReadAt(file_.get(), text.data(), text.size(), 0).ok())
        return {};
    return text;
}

}  // namespace tarvelin
