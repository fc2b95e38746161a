/*
 * Measures and paints one row of an owner-drawn list: an optional icon, then a single line of
 * text. IconItemWidth and DrawIconItem use the same gaps, 2 pixels before the icon and 3 after it,
 * so a change to one needs the same change in the other. ItemWidths runs a list's texts through
 * that measuring with the list's own font selected, and gives the list the widest when it is
 * destroyed.
 */
#include "IconItem.h"

#include <algorithm>

#include "FormStyle.h"

namespace tarvelin::win32 {
namespace {

constexpr int kIconPixels = 16;

// Halfway between the face of a button and its shadow: a grey that shows on the window's white
// without being taken for the focus.
COLORREF MutedSelectionColour() {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    // Averaged channel by channel: 240 and 160 give 200.
    return RGB((GetRValue(face) + GetRValue(shadow)) / 2, (GetGValue(face) + GetGValue(shadow)) / 2,
               (GetBValue(face) + GetBValue(shadow)) / 2);
}

}  // namespace

int IconItemWidth(HDC dc, UINT dpi, std::wstring_view text, ItemShape shape) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    const int icon = shape.withIcon ? kIconPixels + 3 : 0;
    // The text is measured in the font as it is, so only the gaps are scaled. An indent of 10 with
    // an icon adds 2 + 10 + 19 + 4 = 35 pixels at 96 DPI.
    return size.cx + FormStyle::Scale(2 + shape.indent + icon + 4, dpi);
}

void DrawIconItem(const DRAWITEMSTRUCT& item, HICON icon, int indent, std::wstring_view text,
                  UINT dpi) {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const bool focused = GetFocus() == item.hwndItem;
    if (selected && !focused) {
        const HBRUSH muted = CreateSolidBrush(MutedSelectionColour());
        FillRect(item.hDC, &item.rcItem, muted);
        // This brush was made for the one row; those from GetSysColorBrush below belong to the
        // system and are not deleted.
        DeleteObject(muted);
    } else {
        FillRect(item.hDC, &item.rcItem,
                 GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    }
    const int foreground = selected && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT;
    const int iconSize = FormStyle::Scale(kIconPixels, dpi);
    const int height = item.rcItem.bottom - item.rcItem.top;
    int left = item.rcItem.left + FormStyle::Scale(2 + indent, dpi);
    if (icon != nullptr) {
        DrawIconEx(item.hDC, left, item.rcItem.top + (height - iconSize) / 2, icon, iconSize,
                   iconSize, 0, nullptr, DI_NORMAL);
        left += iconSize + FormStyle::Scale(3, dpi);
    }
    // Only the left edge moves: the right one stays the row's, where the ellipsis cuts a long
    // text.
    RECT area = item.rcItem;
    area.left = left;
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(foreground));
    DrawTextW(item.hDC, text.data(), static_cast<int>(text.size()), &area,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if ((item.itemState & ODS_FOCUS) != 0)
        DrawFocusRect(item.hDC, &item.rcItem);
}

void DrawNoItem(const DRAWITEMSTRUCT& item) {
    // Filled first: the focus rectangle is drawn by XOR, so one drawn over another rubs it out.
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_WINDOW));
    if ((item.itemState & ODS_FOCUS) != 0)
        DrawFocusRect(item.hDC, &item.rcItem);
}

ItemWidths::ItemWidths(HWND list)
    : list_(list),
      dpi_(GetDpiForWindow(list)),
      dc_(GetDC(list)),
      font_(SelectObject(dc_, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)))) {}

ItemWidths::~ItemWidths() {
    // The list's font must be out of the context before the context is released.
    SelectObject(dc_, font_);
    ReleaseDC(list_, dc_);
    SendMessageW(list_, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest_), 0);
}

void ItemWidths::Add(std::wstring_view text, ItemShape shape) {
    widest_ = std::max(widest_, IconItemWidth(dc_, dpi_, text, shape));
}

}  // namespace tarvelin::win32
