#include "TypeAhead.h"

#include <commctrl.h>

#include <algorithm>

#include "common/type_ahead.h"

namespace tarvelin::win32 {
namespace {

constexpr UINT_PTR kSubclassId = 3;

}  // namespace

TypeAhead::~TypeAhead() {
    if (list_ != nullptr)
        RemoveWindowSubclass(list_, ListProc, kSubclassId);
}

void TypeAhead::Attach(HWND list) {
    list_ = list;
    SetWindowSubclass(list, ListProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

void TypeAhead::Type(wchar_t typed) {
    const ULONGLONG now = GetTickCount64();
    const bool goesOn = !sought_.empty() && now - lastTyped_ <= kTypeAheadMs;
    lastTyped_ = now;
    sought_ = goesOn ? sought_ + typed : std::wstring(1, typed);

    const LRESULT caret = SendMessageW(list_, LB_GETCURSEL, 0, 0);
    const LRESULT current = caret == LB_ERR ? -1 : caret;
    // A new search, or one letter typed again, looks past the current item; a longer one may
    // still be the current item's own beginning.
    const bool sameLetter =
        std::all_of(sought_.begin(), sought_.end(), [&](wchar_t c) { return c == typed; });
    const std::wstring prefix = sameLetter ? std::wstring(1, typed) : sought_;
    const LRESULT searchAfter = sameLetter ? current : current - 1;
    // LB_FINDSTRING starts after the item it is given, wraps, and ignores case.
    const LRESULT found = SendMessageW(list_, LB_FINDSTRING, searchAfter < 0 ? -1 : searchAfter,
                                       reinterpret_cast<LPARAM>(prefix.c_str()));
    if (found == LB_ERR || found == current)
        return;
    SendMessageW(list_, LB_SETCURSEL, found, 0);
    // Told as the list tells a selection the user changed.
    SendMessageW(GetParent(list_), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list_), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list_));
}

LRESULT CALLBACK TypeAhead::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR, DWORD_PTR self) {
    // Control characters (Enter, Backspace, Escape, Tab) keep their own meaning.
    if (message == WM_CHAR && wParam >= L' ' && wParam != 0x7F) {
        reinterpret_cast<TypeAhead*>(self)->Type(static_cast<wchar_t>(wParam));
        return 0;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

}  // namespace tarvelin::win32
