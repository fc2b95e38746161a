// One item of the owner-drawn lists: an icon, then a text, as the shell shows folders and drives.
#pragma once

#include <windows.h>

#include <string_view>

namespace tarvelin::win32 {

// Draws the background, `icon` (when there is one) `indent` pixels in at 96 DPI, the text and
// the focus, for `dpi`.
void DrawIconItem(const DRAWITEMSTRUCT& item, HICON icon, int indent, std::wstring_view text,
                  UINT dpi);

// How wide an item of `text` is drawn, `indent` pixels in at 96 DPI, with an icon when
// `withIcon`: what a list must scroll to show it whole.
int IconItemWidth(HWND list, std::wstring_view text, int indent, bool withIcon, UINT dpi);

// Lets `list` scroll sideways to show the widest of its items whole.
void FitHorizontalExtent(HWND list, int widest);

// Whether icons of the system's large size, drawn smaller, look crisper at `dpi` than the small
// ones drawn larger.
inline bool WantsLargeIcons(UINT dpi) {
    return dpi > USER_DEFAULT_SCREEN_DPI * 5 / 4;
}

}  // namespace tarvelin::win32
