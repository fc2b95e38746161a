// One item of the owner-drawn lists: an icon, then a text, as the shell shows folders and drives.
#pragma once

#include <windows.h>

#include <string_view>

namespace tarvelin::win32 {

// Draws the background, `icon` (when there is one) `indent` pixels in at 96 DPI, the text and
// the focus, for `dpi`.
void DrawIconItem(const DRAWITEMSTRUCT& item, HICON icon, int indent, std::wstring_view text,
                  UINT dpi);

// How wide a list's items are drawn, measured with one device context for them all: what the
// list must scroll to show the widest whole.
class ItemWidths {
public:
    explicit ItemWidths(HWND list);
    ItemWidths(const ItemWidths&) = delete;
    ItemWidths& operator=(const ItemWidths&) = delete;
    // Lets the list scroll sideways to the widest item measured.
    ~ItemWidths();

    // An item of `text`, `indent` pixels in at 96 DPI, with an icon when `withIcon`.
    void Add(std::wstring_view text, int indent, bool withIcon);

private:
    HWND list_;
    UINT dpi_;
    HDC dc_;
    HGDIOBJ font_;  // the one the device context had before
    int widest_ = 0;
};

// Whether icons of the system's large size, drawn smaller, look crisper at `dpi` than the small
// ones drawn larger.
inline bool WantsLargeIcons(UINT dpi) {
    return dpi > USER_DEFAULT_SCREEN_DPI * 5 / 4;
}

}  // namespace tarvelin::win32
