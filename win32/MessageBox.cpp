#include "MessageBox.h"

#include "common/texts.h"
#include "common/utf16.h"

namespace tarvelin::win32 {

void ShowMessage(HWND owner, std::string_view utf8, MessageKind kind) {
    const UINT icon = kind == MessageKind::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
    MessageBoxW(owner, Widen(utf8).c_str(), Widen(texts::kApplicationTitle).c_str(), MB_OK | icon);
}

}  // namespace tarvelin::win32
