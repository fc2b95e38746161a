/*
 * Widens first, since a narrow string would be read in the ANSI code page.
 */
#include "platform/native_path.h"
#include "platform/utf16.h"

namespace tarvelin {

std::filesystem::path NativePath(std::string_view utf8) {
    return Widen(utf8);
}

}  // namespace tarvelin
