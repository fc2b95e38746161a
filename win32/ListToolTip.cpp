#include "ListToolTip.h"

#include <commctrl.h>

namespace tarvelin::win32 {
namespace {

constexpr UINT_PTR kSubclassId = 2;

}  // namespace

ListToolTip::~ListToolTip() {
    if (list_ != nullptr)
        RemoveWindowSubclass(list_, ListProc, kSubclassId);
    if (tip_ != nullptr)
        DestroyWindow(tip_);
}

void ListToolTip::Attach(HWND list) {
    list_ = list;
    tip_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, GetParent(list), nullptr, nullptr, nullptr);
    // The list is the tool and hears the tip's requests for its text.
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = list;
    tool.uId = reinterpret_cast<UINT_PTR>(list);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    SetWindowSubclass(list, ListProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CALLBACK ListToolTip::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR self) {
    auto& tip = *reinterpret_cast<ListToolTip*>(self);
    if (message == WM_MOUSEMOVE) {
        const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, lParam);
        const LRESULT item = HIWORD(hit) != 0 ? -1 : LOWORD(hit);
        if (item != tip.item_) {
            // Another item: the tip goes, and comes back with its text.
            tip.item_ = item;
            SendMessageW(tip.tip_, TTM_POP, 0, 0);
        }
    } else if (message == WM_NOTIFY) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        if (info->hdr.hwndFrom == tip.tip_ && info->hdr.code == TTN_GETDISPINFOW) {
            tip.text_.clear();
            if (tip.item_ >= 0) {
                tip.text_.resize(SendMessageW(list, LB_GETTEXTLEN, tip.item_, 0));
                SendMessageW(list, LB_GETTEXT, tip.item_,
                             reinterpret_cast<LPARAM>(tip.text_.data()));
            }
            info->lpszText = tip.text_.data();
            return 0;
        }
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

}  // namespace tarvelin::win32
