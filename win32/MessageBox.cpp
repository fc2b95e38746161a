/*
 * Shows a UTF-8 text with an OK button: ShowMessage in the system's message box, ShowTerminalText
 * in a task dialog, after joining the lines a terminal's width had cut.
 */
#include "MessageBox.h"

#include <commctrl.h>

#include "common/texts.h"
#include "platform/utf16.h"

namespace tarvelin::win32 {

void ShowMessage(HWND owner, std::string_view utf8, MessageKind kind) {
    const UINT icon = kind == MessageKind::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
    MessageBoxW(owner, Widen(utf8).c_str(), Widen(texts::kApplicationTitle).c_str(), MB_OK | icon);
}

void ShowTerminalText(std::string_view utf8) {
    // Within a paragraph, a line flush left continues the line before, cut to a terminal's
    // width; an indented line stands on its own, flush left too.
    std::wstring text;
    bool paragraphStart = true;
    for (std::size_t start = 0; start < utf8.size();) {
        // Without a further line break, the line runs to the end of the text, and the next start,
        // past it, ends the loop.
        const std::size_t end = std::min(utf8.find('\n', start), utf8.size());
        std::string_view line = utf8.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            text += L"\n\n";
            paragraphStart = true;
            continue;
        }
        // "One", "two" and an indented "three" become "One two" and, on a new line, "three".
        const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
        if (!paragraphStart)
            text += indent > 0 ? L"\n" : L" ";
        text += Widen(line.substr(indent));
        paragraphStart = false;
    }
    // Kept in a variable because the configuration holds only a pointer to it.
    const std::wstring title = Widen(texts::kApplicationTitle);
    TASKDIALOGCONFIG box{};
    box.cbSize = sizeof box;
    // With no Cancel button, Escape and the close box work only through the cancellation flag.
    box.dwFlags = TDF_SIZE_TO_CONTENT | TDF_ALLOW_DIALOG_CANCELLATION;
    box.dwCommonButtons = TDCBF_OK_BUTTON;
    box.pszWindowTitle = title.c_str();
    box.pszMainIcon = TD_INFORMATION_ICON;
    box.pszContent = text.c_str();
    TaskDialogIndirect(&box, nullptr, nullptr, nullptr);
}

}  // namespace tarvelin::win32
