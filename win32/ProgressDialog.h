// The progress of a long conversion: "Conversion en cours… 42 %", a bar and Annuler. Modeless, with
// its owner disabled while it shows, since the run pumps the messages itself.
#pragma once

#include <windows.h>

#include <cstdint>

#include "FormStyle.h"

namespace tarvelin::win32 {

class ProgressDialog {
public:
    ProgressDialog(HINSTANCE instance, HWND owner);
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;
    // Gives the owner its input back.
    ~ProgressDialog();

    HWND Handle() const { return dialog_; }

    // Shows how far the run is and handles the messages waiting: Annuler works and the windows
    // repaint. False once the user has asked to stop.
    bool Update(std::uint64_t done, std::uint64_t total);

    // Hides the dialog, so that a message box of the run stands alone.
    void Hide();

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    HWND owner_;
    FormStyle style_;  // before dialog_: the dialog is styled while it is made
    HWND dialog_;
    bool cancelled_ = false;
    int shownPercent_ = -1;
};

}  // namespace tarvelin::win32
