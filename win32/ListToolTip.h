// Shows, over a list box, the whole text of the item under the mouse: a name too long for the
// list is read there.
#pragma once

#include <windows.h>

#include <string>

namespace tarvelin::win32 {

class ListToolTip {
public:
    ListToolTip() = default;
    ListToolTip(const ListToolTip&) = delete;
    ListToolTip& operator=(const ListToolTip&) = delete;
    ~ListToolTip();

    void Attach(HWND list);
    HWND Handle() const { return tip_; }

private:
    static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);

    HWND list_ = nullptr;
    HWND tip_ = nullptr;
    LRESULT item_ = -1;  // under the mouse
    std::wstring text_;  // what the tip shows, kept while it shows it
};

}  // namespace tarvelin::win32
