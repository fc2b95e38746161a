/*
 * Shows a run's stage and percentage in a modeless dialog and passes on a request to cancel. The
 * constructor creates the dialog, which fills and lays itself out during WM_INITDIALOG, then
 * disables the owner until the destructor. In between, Show is called with each new state, and the
 * message loop asks PressedForIt about each message before the dialog gets it.
 */
#include "ProgressDialog.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "FormStyle.h"
#include "common/conversion_worker.h"
#include "common/deliberate_press.h"
#include "common/texts.h"
#include "resource.h"

namespace tarvelin::win32 {
namespace {

constexpr int kSteps = ConversionWorker::kWhole;

// Wide enough for the longest stage, "Annulation : suppression des nouveaux fichiers… 100 %".
constexpr std::array kPlaces = {
    ControlPlace{IDC_PROGRESSTEXT, {12, 12, 326, 16}},
    ControlPlace{IDC_PROGRESSBAR, {12, 34, 326, 18}},
    ControlPlace{IDCANCEL, {138, 62, 75, 25}},
};

}  // namespace

ProgressDialog::ProgressDialog(HINSTANCE instance, HWND owner, std::function<void()> cancel)
    : owner_(owner),
      style_(tarvelin::layout::Size{350, 96}, kPlaces),
      cancel_(std::move(cancel)),
      dialog_(CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_PROGRESS), owner, DialogProc,
                                 reinterpret_cast<LPARAM>(this))) {
    EnableWindow(owner_, FALSE);
    ShowWindow(dialog_, SW_SHOW);
    // The same clock as a message's time, so that PressedForIt can subtract the two.
    shownAt_ = GetTickCount();
}

// Messages other than keys pass. A key pressed before the dialog showed gives a negative time:
// 4900 against a shownAt_ of 5000 gives -100.
bool ProgressDialog::PressedForIt(const MSG& message) const {
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST)
        return true;
    // Times wrap after 49 days: their difference, signed, does not.
    const auto sinceShown = static_cast<LONG>(message.time - shownAt_);
    // Bit 30 says the key was already down. It is set on every key release too, so only presses
    // and characters are looked at.
    const bool repeated = (message.lParam & (1 << 30)) != 0 &&
                          (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN ||
                           message.message == WM_CHAR || message.message == WM_SYSCHAR);
    // One press of Enter comes as a key message and then as a character, and both must be judged
    // alike.
    const bool enter = (message.message == WM_KEYDOWN && message.wParam == VK_RETURN) ||
                       (message.message == WM_CHAR && message.wParam == L'\r');
    return PressedForTheDialog(sinceShown, repeated, enter);
}

ProgressDialog::~ProgressDialog() {
    // Enabled before the dialog goes: with its owner still disabled, Windows would activate some
    // other window.
    EnableWindow(owner_, TRUE);
    DestroyWindow(dialog_);
}

void ProgressDialog::Show(const char* stage, int permille) {
    // Kept within the bar's range; the percentage is rounded down, so 100 shows only at the full
    // kSteps.
    const int step = std::clamp(permille, 0, kSteps);
    SendDlgItemMessageW(dialog_, IDC_PROGRESSBAR, PBM_SETPOS, static_cast<WPARAM>(step), 0);
    // A bar alone says nothing to a screen reader, nor exactly how far to anyone.
    const std::string text =
        std::string(stage) + " " + std::to_string(step * 100 / kSteps) + "\u00A0%";
    // Many calls fall within the same percent, and the label is set only when its words change.
    if (text != shown_) {
        shown_ = text;
        SetItemText(dialog_, IDC_PROGRESSTEXT, text);
    }
}

INT_PTR CALLBACK ProgressDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    auto* self = reinterpret_cast<ProgressDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            // Taken from lParam, as self was read before the address was stored. The constructor
            // is still waiting for the dialog here, so dialog_ is not set yet.
            reinterpret_cast<ProgressDialog*>(lParam)->style_.Apply(dialog,
                                                                    GetDpiForWindow(dialog));
            SetText(dialog, texts::kApplicationTitle);
            SetItemText(dialog, IDC_PROGRESSTEXT, texts::kStagePreparing);
            // Read by a screen reader as the bar's name, never shown.
            SetItemText(dialog, IDC_PROGRESSLABEL, texts::kProgressName);
            ShowWindow(GetDlgItem(dialog, IDC_PROGRESSLABEL), SW_HIDE);
            SetItemText(dialog, IDCANCEL, texts::kCancel);
            SendDlgItemMessageW(dialog, IDC_PROGRESSBAR, PBM_SETRANGE32, 0, kSteps);
            CenterOnDesktop(dialog);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL && self != nullptr && self->cancel_) {
                // Emptied before it is called, so that a second Cancel or Escape finds nothing to
                // call.
                std::exchange(self->cancel_, nullptr)();
                EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
            }
            return TRUE;
    }
    return FALSE;
}

}  // namespace tarvelin::win32
