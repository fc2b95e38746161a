// What the program's dialogs share: the dialog font, controls at fixed pixel positions scaled
// for the monitor's DPI, a place at the centre of the desktop, and their texts.
#pragma once

#include <windows.h>

#include <span>
#include <string_view>

#include "common/layout.h"

namespace tarvelin::win32 {

// The height of an item in the owner-drawn lists, in pixels at 96 DPI.
inline constexpr int kListItemHeight = 16;

// A control's place inside the client area, in pixels at 96 DPI.
struct ControlPlace {
    int id;
    layout::Box box;
};

class FormStyle {
public:
    FormStyle(layout::Size clientSize, std::span<const ControlPlace> places)
        : clientSize_(clientSize), places_(places) {}
    FormStyle(const FormStyle&) = delete;
    FormStyle& operator=(const FormStyle&) = delete;
    ~FormStyle();

    // Sizes the client area, places the controls and gives them the 11-pixel sans font, all
    // scaled to `dpi`.
    void Apply(HWND dialog, UINT dpi);

    static int Scale(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), 96); }

private:
    layout::Size clientSize_;
    std::span<const ControlPlace> places_;
    HFONT font_ = nullptr;
};

void CenterOnDesktop(HWND window);

// Sets a window's or a control's text from UTF-8.
void SetText(HWND window, std::string_view utf8);
void SetItemText(HWND dialog, int id, std::string_view utf8);

}  // namespace tarvelin::win32
