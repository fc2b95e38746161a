#include "IconItem.h"

#include <algorithm>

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

ItemWidths::ItemWidths(HWND list)
    : list_(list),
      dpi_(GetDpiForWindow(list)),
      dc_(GetDC(list)),
      font_(SelectObject(dc_, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)))) {}

ItemWidths::~ItemWidths() {
    SelectObject(dc_, font_);
    ReleaseDC(list_, dc_);
    SendMessageW(list_, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest_), 0);
}

void ItemWidths::Add(std::wstring_view text, int indent, bool withIcon) {
    SIZE size{};
    GetTextExtentPoint32W(dc_, text.data(), static_cast<int>(text.size()), &size);
    const int icon = withIcon ? kIconPixels + 3 : 0;
    widest_ = std::max<int>(widest_, size.cx + FormStyle::Scale(2 + indent + icon + 4, dpi_));
}

}  // namespace tarvelin::win32
