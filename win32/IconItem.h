// One item of the owner-drawn lists: an icon, then a text, as the shell shows folders and drives.
#pragma once

#include <windows.h>

#include <string_view>

namespace tarvelin::win32 {

// Draws the background, `icon` (when there is one) `indent` pixels in at 96 DPI, the text and
// the focus, for `dpi`.
void DrawIconItem(const DRAWITEMSTRUCT& item, HICON icon, int indent, std::wstring_view text,
                  UINT dpi);

}  // namespace tarvelin::win32
