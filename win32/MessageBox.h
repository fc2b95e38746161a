// The simple message box: one text, an OK button, the application's title as caption.
#pragma once

#include <windows.h>

#include <string_view>

namespace tarvelin::win32 {

// Shows `utf8` in a modal box owned by `owner` and returns when the user closes it.
void ShowMessage(HWND owner, std::string_view utf8);

}  // namespace tarvelin::win32
