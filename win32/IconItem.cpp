#include "IconItem.h"

#include "FormStyle.h"

namespace tarvelin::win32 {
namespace {

constexpr int kIconPixels = 16;

}  // namespace

void DrawIconItem(const DRAWITEMSTRUCT& item, HICON icon, int indent, std::wstring_view text,
                  UINT dpi) {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const int iconSize = FormStyle::Scale(kIconPixels, dpi);
    const int height = item.rcItem.bottom - item.rcItem.top;
    int left = item.rcItem.left + FormStyle::Scale(2 + indent, dpi);
    if (icon != nullptr) {
        DrawIconEx(item.hDC, left, item.rcItem.top + (height - iconSize) / 2, icon, iconSize,
                   iconSize, 0, nullptr, DI_NORMAL);
    }
    left += iconSize + FormStyle::Scale(3, dpi);
    RECT area = item.rcItem;
    area.left = left;
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawTextW(item.hDC, text.data(), static_cast<int>(text.size()), &area,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if ((item.itemState & ODS_FOCUS) != 0)
        DrawFocusRect(item.hDC, &item.rcItem);
}

int IconItemWidth(HWND list, std::wstring_view text, int indent, bool withIcon, UINT dpi) {
    const HDC dc = GetDC(list);
    const HGDIOBJ before =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, before);
    ReleaseDC(list, dc);
    const int icon = withIcon ? kIconPixels + 3 : 0;
    return size.cx + FormStyle::Scale(2 + indent + icon + 4, dpi);
}

void FitHorizontalExtent(HWND list, int widest) {
    SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest), 0);
}

}  // namespace tarvelin::win32
