/*
 * Write sends UTF-16 straight to a console, past the C stream, and hands everything else to
 * WriteBytes.
 */
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/console.h"
#include "platform/utf16.h"

namespace tarvelin {

bool IsTerminal(StandardStream stream) {
    return _isatty(_fileno(StandardFile(stream))) != 0;
}

void Write(StandardStream stream, std::string_view utf8) {
    const HANDLE handle =
        GetStdHandle(stream == StandardStream::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode;
    // Succeeds only for a console handle, so it detects redirection; the mode itself goes unused.
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = Widen(utf8);
        DWORD written;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    WriteBytes(stream, utf8);
}

}  // namespace tarvelin
