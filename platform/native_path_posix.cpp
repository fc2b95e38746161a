/*
 * POSIX paths are plain bytes, so the UTF-8 passes through unconverted.
 */
#include <string>

#include "platform/native_path.h"

namespace tarvelin {

std::filesystem::path NativePath(std::string_view utf8) {
    return std::string(utf8);
}

}  // namespace tarvelin
