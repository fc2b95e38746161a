// Shows, over an owner-drawn list box, the whole text of an item the list cuts: under the mouse,
// and for the current item after a short pause, so that a keyboard user reads it too.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "IconItem.h"

namespace tarvelin::win32 {

class ListToolTip {
public:
    // Pause, after the current item changes from the keyboard, before its whole text shows.
    static constexpr UINT kPauseMs = 600;

    ListToolTip() = default;
    ListToolTip(const ListToolTip&) = delete;
    ListToolTip& operator=(const ListToolTip&) = delete;
    ~ListToolTip();

    // `shape` tells how the list draws its item before the text.
    void Attach(HWND list, std::function<ItemShape(int item)> shape);
    HWND Handle() const { return tip_; }

private:
    static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    // The whole text of `item` when the list cuts it.
    std::optional<std::wstring> CutText(int item) const;
    void ShowForCurrentItem();
    void HideForCurrentItem();

    HWND list_ = nullptr;
    HWND tip_ = nullptr;
    std::function<ItemShape(int item)> shape_;
    int underMouse_ = -1;
    int current_ = -1;   // the caret's item, as the last key left it
    std::wstring text_;  // what the tip shows, kept while it shows it
};

}  // namespace tarvelin::win32
