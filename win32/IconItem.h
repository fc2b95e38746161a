// One item of the owner-drawn lists: an icon, then a text, as the shell shows folders and drives.
#pragma once

#include <windows.h>

#include <string_view>

namespace tarvelin::win32 {

// How an item is drawn before its text: indented `indent` pixels at 96 DPI, after an icon or not.
struct ItemShape {
    int indent = 0;
    bool withIcon = false;
};

// The width, in pixels at `dpi`, an item of `text` and `shape` takes drawn whole, with the
// font selected into `dc`.
int IconItemWidth(HDC dc, UINT dpi, std::wstring_view text, ItemShape shape);

// Draws the background, `icon` `indent` pixels in at 96 DPI, the text and the focus, for `dpi`;
// without an icon the text takes its place. The selection shows in the system's highlight only
// while the list has the focus, in a muted colour otherwise, so that the focus is plain to see.
void DrawIconItem(const DRAWITEMSTRUCT& item, HICON icon, int indent, std::wstring_view text,
                  UINT dpi);

// Draws what stands for no item: the background, and the focus when the list has it, as an empty
// list shows where the focus is.
void DrawNoItem(const DRAWITEMSTRUCT& item);

// How wide a list's items are drawn, measured with one device context for them all: what the
// list must scroll to show the widest whole.
class ItemWidths {
public:
    explicit ItemWidths(HWND list);
    ItemWidths(const ItemWidths&) = delete;
    ItemWidths& operator=(const ItemWidths&) = delete;
    // Lets the list scroll sideways to the widest item measured.
    ~ItemWidths();

    void Add(std::wstring_view text, ItemShape shape);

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
