/*
 * Fetches the text of one item of a list box or combo box. Both public functions go through
 * ItemText, which takes the length first, then has the control fill a buffer of that size.
 */
#include "ListItemText.h"

#include <algorithm>

namespace tarvelin::win32 {
namespace {

std::optional<std::wstring> ItemText(HWND control, int item, UINT lengthMessage, UINT textMessage,
                                     LRESULT error) {
    if (item < 0)
        return std::nullopt;
    const LRESULT length = SendMessageW(control, lengthMessage, item, 0);
    if (length == error)
        return std::nullopt;
    // The control also writes a terminating null, which falls on the string's own.
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    const LRESULT copied =
        SendMessageW(control, textMessage, item, reinterpret_cast<LPARAM>(text.data()));
    if (copied == error)
        return std::nullopt;
    // The length may be more than the text needs.
    text.resize(std::min(text.size(), static_cast<std::size_t>(copied)));
    return text;
}

}  // namespace

std::optional<std::wstring> ListItemText(HWND list, int item) {
    return ItemText(list, item, LB_GETTEXTLEN, LB_GETTEXT, LB_ERR);
}

std::optional<std::wstring> ComboItemText(HWND combo, int item) {
    return ItemText(combo, item, CB_GETLBTEXTLEN, CB_GETLBTEXT, CB_ERR);
}

}  // namespace tarvelin::win32
