/*
 * Gives a list box one tooltip window with two tools: the list itself for the mouse, and a tracked
 * one for the caret's item. Neither tool holds a text: the tip asks the list for it, and ListProc
 * answers with what CutText finds for the item the tool stands for. Mouse moves update
 * underMouse_, while keys update current_ and start a timer that ends in ShowForCurrentItem.
 * Attach must come before any of this, as it makes the tip and subclasses the list.
 */
#include "ListToolTip.h"

#include <commctrl.h>

#include "ListItemText.h"

namespace tarvelin::win32 {
namespace {

constexpr UINT_PTR kSubclassId = 2;
constexpr UINT_PTR kPauseTimer = 0x7157;
// The tool shown under the mouse is the list itself; this one is placed by hand, under the
// current item.
constexpr UINT_PTR kCurrentItemTool = 1;

// Either tool of the list's tip, as the tip is told of it.
TTTOOLINFOW Tool(HWND list, UINT_PTR id) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // A tracked tool shows only when activated, exactly where it is put. The other relays the
    // list's mouse messages by itself, and its id is read as a window handle.
    tool.uFlags = id == kCurrentItemTool ? TTF_TRACK | TTF_ABSOLUTE : TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = list;
    tool.uId = id;
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    return tool;
}

}  // namespace

ListToolTip::~ListToolTip() {
    // The subclass holds a bare pointer to this object, so it must go before the object does. Both
    // handles are null if Attach was never called.
    if (list_ != nullptr)
        RemoveWindowSubclass(list_, ListProc, kSubclassId);
    if (tip_ != nullptr)
        DestroyWindow(tip_);
}

void ListToolTip::Attach(HWND list, std::function<ItemShape(int item)> shape) {
    list_ = list;
    shape_ = std::move(shape);
    tip_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, GetParent(list), nullptr, nullptr, nullptr);
    // The list hears the tip's requests for its text.
    for (const UINT_PTR id : {reinterpret_cast<UINT_PTR>(list), kCurrentItemTool}) {
        TTTOOLINFOW tool = Tool(list, id);
        SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // Last, so that ListProc finds tip_ and shape_ already set.
    SetWindowSubclass(list, ListProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

std::optional<std::wstring> ListToolTip::CutText(int item) const {
    RECT shown, client;
    // An empty list gives a rectangle for item 0 all the same.
    const std::optional<std::wstring> text = ListItemText(list_, item);
    if (!text ||
        SendMessageW(list_, LB_GETITEMRECT, item, reinterpret_cast<LPARAM>(&shown)) == LB_ERR)
        return std::nullopt;
    GetClientRect(list_, &client);
    const HDC dc = GetDC(list_);
    // A fresh context has the system's default font, which would measure another width than the
    // list draws.
    const HGDIOBJ font =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list_, WM_GETFONT, 0, 0)));
    const int whole = IconItemWidth(dc, GetDpiForWindow(list_), *text, shape_(item));
    SelectObject(dc, font);
    ReleaseDC(list_, dc);
    // Only the right end counts: from a left of 0 in a client area 220 wide, an item of 230 is cut
    // and one of 220 is not.
    if (shown.left + whole <= client.right)
        return std::nullopt;
    return text;
}

void ListToolTip::ShowForCurrentItem() {
    RECT shown;
    // Checked when the pause ends, since the focus or the item may have gone meanwhile.
    if (GetFocus() != list_ || !CutText(current_) ||
        SendMessageW(list_, LB_GETITEMRECT, current_, reinterpret_cast<LPARAM>(&shown)) == LB_ERR)
        return;
    POINT below{std::max<LONG>(shown.left, 0), shown.bottom};
    ClientToScreen(list_, &below);
    // Placed before it is activated, so that it does not appear first where it last was.
    SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(below.x, below.y));
    TTTOOLINFOW tool = Tool(list_, kCurrentItemTool);
    SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

void ListToolTip::HideForCurrentItem() {
    TTTOOLINFOW tool = Tool(list_, kCurrentItemTool);
    SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
}

LRESULT CALLBACK ListToolTip::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR self) {
    auto& tip = *reinterpret_cast<ListToolTip*>(self);
    switch (message) {
        case WM_MOUSEMOVE: {
            const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, lParam);
            // A nonzero high word means the point is outside, though the low word still names the
            // nearest item.
            const int item = HIWORD(hit) != 0 ? -1 : LOWORD(hit);
            if (item != tip.underMouse_) {
                // Another item: the tip goes, and comes back with its text.
                tip.underMouse_ = item;
                SendMessageW(tip.tip_, TTM_POP, 0, 0);
            }
            break;
        }
        case WM_KEYDOWN: {
            // The list moves its caret first, so that the index read next is the new one.
            const LRESULT handled = DefSubclassProc(list, message, wParam, lParam);
            // An empty list still answers a caret at 0; no item, no tip to wait for.
            const LRESULT index = SendMessageW(list, LB_GETCARETINDEX, 0, 0);
            const int caret = index != LB_ERR && index < SendMessageW(list, LB_GETCOUNT, 0, 0)
                                  ? static_cast<int>(index)
                                  : -1;
            if (caret != tip.current_) {
                tip.current_ = caret;
                tip.HideForCurrentItem();
                // Setting the timer again restarts it: keys at 0, 200 and 400 ms show one tip, at
                // about 1000 ms.
                SetTimer(list, kPauseTimer, kPauseMs, nullptr);
            }
            return handled;
        }
        case WM_TIMER:
            if (wParam != kPauseTimer)
                break;
            // A timer repeats until it is killed.
            KillTimer(list, kPauseTimer);
            tip.ShowForCurrentItem();
            return 0;
        case WM_KILLFOCUS:
        case WM_LBUTTONDOWN:
            tip.HideForCurrentItem();
            break;
        case WM_NOTIFY: {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            if (info->hdr.hwndFrom != tip.tip_ || info->hdr.code != TTN_GETDISPINFOW)
                break;
            const int item = info->hdr.idFrom == kCurrentItemTool ? tip.current_ : tip.underMouse_;
            // An empty text shows no tip: a name that fits needs none.
            tip.text_ = tip.CutText(item).value_or(std::wstring());
            // The tip reads this buffer after the handler has returned, so a local string would be
            // gone by then.
            info->lpszText = tip.text_.data();
            return 0;
        }
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

}  // namespace tarvelin::win32
