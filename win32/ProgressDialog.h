// The progress of a long conversion: what it is doing and how far ("Conversion… 42 %"), a bar
// and Annuler. Modeless, with its owner disabled while it shows, since the program's message loop
// goes on while the run does on its own thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "FormStyle.h"

namespace tarvelin::win32 {

class ProgressDialog {
public:
    // `cancel` is called at Annuler, once: the run hears it at the click, not at the next tick.
    ProgressDialog(HINSTANCE instance, HWND owner, std::function<void()> cancel);
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;
    // Gives the owner its input back.
    ~ProgressDialog();

    HWND Handle() const { return dialog_; }

    // Shows what the run is doing and how far it is, in thousandths.
    void Show(const char* stage, int permille);

    // False for a key message that was not pressed for the dialog: the loop drops it.
    bool PressedForIt(const MSG& message) const;

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    HWND owner_;
    FormStyle style_;  // before dialog_: the dialog is styled while it is made
    std::function<void()> cancel_;
    std::string shown_;
    DWORD shownAt_ = 0;  // as a message's time counts
    HWND dialog_;        // last: it is made once the rest is
};

}  // namespace tarvelin::win32
