/*
 * Shows the About box as a modal dialog whose places and texts are set in code. ShowModal passes
 * this object to the dialog's creation, and WM_INITDIALOG hands it to FormShow, which prepares the
 * window before it appears. Later messages don't need the object, so the window does not keep its
 * address.
 */
#include "fenAbout.h"

#include <array>

#include "common/texts.h"
#include "resource.h"

// Null until the box is made; ButtonInfosClick does nothing while it is.
TAboutBox* AboutBox = nullptr;

namespace texts = tarvelin::texts;
using tarvelin::win32::ControlPlace;
using tarvelin::win32::SetItemText;

namespace {

namespace Layout = tarvelin::layout::about_box;
using tarvelin::layout::Inside;
constexpr std::array kPlaces = {
    ControlPlace{IDC_PANEL, Layout::kPanel1},
    ControlPlace{IDC_PROGRAMICON, Inside(Layout::kPanel1, Layout::kProgramIcon)},
    ControlPlace{IDC_PRODUCTNAME, Inside(Layout::kPanel1, Layout::kProductName)},
    ControlPlace{IDC_VERSION, Inside(Layout::kPanel1, Layout::kVersion)},
    ControlPlace{IDC_COPYRIGHT, Inside(Layout::kPanel1, Layout::kCopyright)},
    ControlPlace{IDC_COMMENTS, Inside(Layout::kPanel1, Layout::kComments)},
    ControlPlace{IDC_ABOUTLABEL1, Inside(Layout::kPanel1, Layout::kLabel1)},
    ControlPlace{IDOK, Layout::kOKButton},
};

}  // namespace

TAboutBox::TAboutBox(HINSTANCE instance)
    : instance_(instance), style_(tarvelin::layout::about_box::kClient, kPlaces) {}

// Returns IDOK whichever way the user closes the box, and 0 or -1 when it can't be made.
INT_PTR TAboutBox::ShowModal(HWND owner) {
    return DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_ABOUT), owner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

void TAboutBox::FormShow(HWND dialog) {
    style_.Apply(dialog, GetDpiForWindow(dialog));
    tarvelin::win32::SetText(dialog, texts::kAboutCaption);
    SetItemText(dialog, IDC_PRODUCTNAME, texts::kProductName);
    SetItemText(dialog, IDC_VERSION, texts::kVersion);
    SetItemText(dialog, IDC_COPYRIGHT, texts::kMakerName);
    SetItemText(dialog, IDC_COMMENTS, texts::kMakerWebAddress);
    SetItemText(dialog, IDC_ABOUTLABEL1, texts::kMakerMailAddress);
    SetItemText(dialog, IDOK, texts::kOk);
    // The 32-pixel icon, stretched to the image's 33 pixels as the picture control does.
    const UINT dpi = GetDpiForWindow(dialog);
    const int size = tarvelin::win32::FormStyle::Scale(32, dpi);
    // LR_SHARED leaves the icon to the system, so nothing here destroys it.
    const HANDLE icon = LoadImageW(instance_, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, size, size,
                                   LR_DEFAULTCOLOR | LR_SHARED);
    SendDlgItemMessageW(dialog, IDC_PROGRAMICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    // Comes after the layout, since centring depends on the window's final size.
    tarvelin::win32::CenterOnDesktop(dialog);
}

INT_PTR CALLBACK TAboutBox::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            reinterpret_cast<TAboutBox*>(lParam)->FormShow(dialog);
            return TRUE;
        case WM_COMMAND:
            // Escape and the close box arrive as IDCANCEL, though the box has no such button in
            // kPlaces.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            break;
    }
    // Leaves the message to the dialog manager's own handling.
    return FALSE;
}
