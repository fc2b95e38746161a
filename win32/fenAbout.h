// The About box: the program's name, version and maker.
#pragma once

#include <windows.h>

#include "FormStyle.h"

class TAboutBox {
public:
    explicit TAboutBox(HINSTANCE instance);

    // Shows the box modally over `owner`; returns when OK, Enter or the close box ends it.
    INT_PTR ShowModal(HWND owner);

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void FormShow(HWND dialog);

    HINSTANCE instance_;
    tarvelin::win32::FormStyle style_;
};

// The application's About box, made at start-up and shown by Infos.
extern TAboutBox* AboutBox;
