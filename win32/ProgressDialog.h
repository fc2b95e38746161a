// The progress of a long conversion: "Conversion en cours… 42 %", a bar and Annuler. Modeless, with
// its owner disabled while it shows, since the window's loop pumps the messages while the run
// goes on its own thread.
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

    // Shows how far the run is, in thousandths; false once the user has asked to stop.
    bool Show(int permille);

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    HWND owner_;
    FormStyle style_;  // before dialog_: the dialog is styled while it is made
    HWND dialog_;
    bool cancelled_ = false;
    int shownPercent_ = -1;
};

}  // namespace tarvelin::win32
