/*
 * Lays out a dialog from positions given at 96 DPI, and offers helpers to centre a window and set
 * texts from UTF-8. Apply can be called again whenever the DPI changes, because it scales from the
 * original figures each time and rounding doesn't build up. The object owns the font the controls
 * use, so it must live as long as they do.
 */
#include "FormStyle.h"

#include "platform/utf16.h"

namespace tarvelin::win32 {

FormStyle::~FormStyle() {
    if (font_ != nullptr)
        DeleteObject(font_);
}

void FormStyle::Apply(HWND dialog, UINT dpi) {
    // A negative height asks for the height of the characters rather than of the line: 11 pixels
    // at 144 DPI give -17.
    HFONT font = CreateFontW(-Scale(11, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Microsoft Sans Serif");
    // places_ only refers to the caller's array, which must still exist here.
    for (const ControlPlace& place : places_) {
        const HWND control = GetDlgItem(dialog, place.id);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SetWindowPos(control, nullptr, Scale(place.box.left, dpi), Scale(place.box.top, dpi),
                     Scale(place.box.width, dpi), Scale(place.box.height, dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The old font goes only now, when the placed controls have all been given the new one.
    if (font_ != nullptr)
        DeleteObject(font_);
    font_ = font;

    RECT frame{0, 0, Scale(clientSize_.width, dpi), Scale(clientSize_.height, dpi)};
    // Grows the client area by the borders and title bar, without a menu. The left and top edges
    // become negative, so the size is taken as a difference.
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)),
                             FALSE, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)),
                             dpi);
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(dialog, nullptr, TRUE);
}

void CenterOnDesktop(HWND window) {
    RECT work;
    // The work area of the primary monitor, without the taskbar. On one 1920 wide, a window of 400
    // starts 760 from its left edge.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame;
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetText(HWND window, std::string_view utf8) {
    SetWindowTextW(window, Widen(utf8).c_str());
}

void SetItemText(HWND dialog, int id, std::string_view utf8) {
    SetText(GetDlgItem(dialog, id), utf8);
}

}  // namespace tarvelin::win32
