// Letters typed in a list box select the first item that begins with all of them, as long as
// each comes within the type-ahead interval of the one before; the same letter typed again
// steps to the next item that begins with it. The list box alone only looks for the last letter.
#pragma once

#include <windows.h>

#include <string>

namespace tarvelin::win32 {

class TypeAhead {
public:
    TypeAhead() = default;
    TypeAhead(const TypeAhead&) = delete;
    TypeAhead& operator=(const TypeAhead&) = delete;
    ~TypeAhead();

    void Attach(HWND list);

private:
    static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    // Selects the item that `typed` and the letters before it begin, when there is one.
    void Type(wchar_t typed);

    HWND list_ = nullptr;
    std::wstring sought_;
    ULONGLONG lastTyped_ = 0;
};

}  // namespace tarvelin::win32
