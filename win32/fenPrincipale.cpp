#include "fenPrincipale.h"

#include <shellapi.h>
#include <shlobj.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "DirectoryEntries.h"
#include "MessageBox.h"
#include "ProgressDialog.h"
#include "SettingsKey.h"
#include "common/completion.h"
#include "common/run_pause.h"
#include "common/run_waiter.h"
#include "common/texts.h"
#include "fenAbout.h"
#include "platform/utf16.h"
#include "resource.h"

TFormPrincipale* FormPrincipale = nullptr;

namespace texts = tarvelin::texts;
using tarvelin::MessageKind;
using tarvelin::win32::ControlPlace;
using tarvelin::win32::FormStyle;
using tarvelin::win32::SetItemText;

namespace {

// Changes to the open directory closer than this are shown together.
constexpr UINT_PTR kChangesTimer = 1;
constexpr UINT kChangesSettleMs = 200;
// The progress dialog follows the run on this one.
constexpr UINT_PTR kProgressTimer = 2;
// Posted by a thread that settled an opened folder.
constexpr UINT WM_FOLDERSETTLED = WM_APP + 2;
// Posted by a run's thread once its result is ready.
constexpr UINT WM_CONVERSIONDONE = WM_APP + 3;

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    const auto trimmed = [](std::wstring path) {
        while (path.size() > 3 && (path.ends_with(L'\\') || path.ends_with(L'/')))
            path.pop_back();
        return path;
    };
    const std::wstring left = trimmed(a);
    const std::wstring right = trimmed(b);
    return CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

// Where a program started from the Start menu may find itself: its own folder, or the system's.
bool IsProgramOrSystemFolder(const std::wstring& directory) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring program(path, length);
    program.erase(program.find_last_of(L"\\/") + 1);
    if (SameFolder(directory, program))
        return true;
    for (const auto folder : {GetSystemDirectoryW, GetWindowsDirectoryW}) {
        const UINT size = folder(path, MAX_PATH);
        if (size > 0 && size < MAX_PATH && SameFolder(directory, std::wstring(path, size)))
            return true;
    }
    return false;
}

// The user's Documents folder, where a first run opens.
std::wstring DocumentsFolder() {
    PWSTR path = nullptr;
    std::wstring documents;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path)))
        documents = path;
    CoTaskMemFree(path);
    return documents;
}

// The window's keys: those of its resources, and Alt with each button's letter. The dialog
// manager would press a button for its letter by giving it the focus, which the About box, or a
// run, would then give back to the button rather than to the list the user was in.
HACCEL MakeKeys(HINSTANCE instance) {
    const HACCEL listed = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDA_MAIN));
    std::vector<ACCEL> keys(CopyAcceleratorTableW(listed, nullptr, 0));
    CopyAcceleratorTableW(listed, keys.data(), static_cast<int>(keys.size()));
    const std::pair<int, const char*> buttons[] = {{IDC_INFOS, texts::kInfosButton},
                                                   {IDC_CONVERT, texts::kConvertButton},
                                                   {IDC_QUIT, texts::kQuitButton}};
    for (const auto& [id, text] : buttons) {
        const char* letter = std::strchr(text, '&');
        // A letter's virtual key is its capital.
        if (letter != nullptr && std::isalpha(static_cast<unsigned char>(letter[1])))
            keys.push_back({FALT | FVIRTKEY,
                            static_cast<WORD>(std::toupper(static_cast<unsigned char>(letter[1]))),
                            static_cast<WORD>(id)});
    }
    return CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));
}

namespace Layout = tarvelin::layout::main_window;
constexpr std::array kPlaces = {
    ControlPlace{IDC_FILELIST, Layout::kFileListBox1},
    ControlPlace{IDC_DIRLIST, Layout::kDirectoryListBox1},
    // A combo box's height is its drop-down list's too.
    ControlPlace{IDC_DRIVES,
                 {Layout::kDriveComboBox1.left, Layout::kDriveComboBox1.top,
                  Layout::kDriveComboBox1.width, 200}},
    ControlPlace{IDC_INFOS, Layout::kButtonInfos},
    ControlPlace{IDC_CONVERT, Layout::kButtonConvert},
    ControlPlace{IDC_QUIT, Layout::kButtonQuit},
    ControlPlace{IDC_LABEL1, Layout::kLabel1},
    ControlPlace{IDC_LABEL2, Layout::kLabel2},
};

}  // namespace

TFormPrincipale::TFormPrincipale(HINSTANCE instance)
    : instance_(instance),
      style_(tarvelin::layout::main_window::kClient, kPlaces),
      messageHandler_([this](const std::string& text, tarvelin::MessageKind kind) {
          tarvelin::win32::ShowMessage(window_, text, kind);
      }),
      progressDelayMs_(static_cast<int>(tarvelin::RunWaiter::kProgressDelay.count())),
      settling_([this] { PostMessageW(window_, WM_FOLDERSETTLED, 0, 0); }),
      run_(settling_) {
    CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, DialogProc,
                       reinterpret_cast<LPARAM>(this));
}

TFormPrincipale::~TFormPrincipale() {
    FormDestroy();
    watcher_.reset();
    DestroyWindow(window_);
    DestroyAcceleratorTable(keys_);
}

void TFormPrincipale::Initialize(HWND dialog) {
    window_ = dialog;
    FileListBox1.Attach(GetDlgItem(dialog, IDC_FILELIST));
    DirectoryListBox1.Attach(GetDlgItem(dialog, IDC_DIRLIST));
    DriveComboBox1.Attach(GetDlgItem(dialog, IDC_DRIVES));
    ButtonInfos = GetDlgItem(dialog, IDC_INFOS);
    ButtonConvert = GetDlgItem(dialog, IDC_CONVERT);
    ButtonQuit = GetDlgItem(dialog, IDC_QUIT);
    Label1 = GetDlgItem(dialog, IDC_LABEL1);
    Label2 = GetDlgItem(dialog, IDC_LABEL2);
    SetItemText(dialog, IDC_INFOS, texts::kInfosButton);
    SetItemText(dialog, IDC_CONVERT, texts::kConvertButton);
    SetItemText(dialog, IDC_QUIT, texts::kQuitButton);
    SetItemText(dialog, IDC_LABEL1, texts::kFileNameLabel);
    SetItemText(dialog, IDC_LABEL2, texts::kDirectoryLabel);
    // Read by a screen reader as the drive selector's name, never shown.
    SetItemText(dialog, IDC_DRIVELABEL, texts::kDriveSelectorName);
    ShowWindow(GetDlgItem(dialog, IDC_DRIVELABEL), SW_HIDE);
    keys_ = MakeKeys(instance_);
    watcher_ = std::make_unique<tarvelin::win32::DirectoryWatcher>(dialog);
    for (const int size : {ICON_BIG, ICON_SMALL}) {
        const int pixels = GetSystemMetrics(size == ICON_BIG ? SM_CXICON : SM_CXSMICON);
        SendMessageW(dialog, WM_SETICON, size,
                     reinterpret_cast<LPARAM>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_PROGRAM),
                                                         IMAGE_ICON, pixels, pixels, LR_SHARED)));
    }
    ApplyDpi(GetDpiForWindow(dialog));
    tarvelin::win32::CenterOnDesktop(dialog);

    DirectoryListBox1.SetFileList(&FileListBox1);
    DriveComboBox1.SetDirList(&DirectoryListBox1);
    DirectoryListBox1.SetDirectory(L".");
    FileListBox1Change();
    DragAcceptFiles(dialog, TRUE);
    FormCreate();
}

void TFormPrincipale::ApplyDpi(UINT dpi) {
    style_.Apply(window_, dpi);
    FileListBox1.SetDpi(dpi);
    DirectoryListBox1.SetDpi(dpi);
    DriveComboBox1.SetDpi(dpi);
}

void TFormPrincipale::FormCreate() {
    // A remembered directory that is gone, or can't be entered, leaves the list where it is.
    const std::wstring lastDir =
        tarvelin::win32::SettingsKey().ReadString(tarvelin::Widen(texts::kLastDirValue));
    if (!lastDir.empty())
        DirectoryListBox1.SetDirectory(lastDir);
    else if (IsProgramOrSystemFolder(DirectoryListBox1.Directory()))
        DirectoryListBox1.SetDirectory(DocumentsFolder());
    tarvelin::win32::SetText(window_, texts::kApplicationTitle);
}

void TFormPrincipale::FormDestroy() {
    if (!tarvelin::win32::SettingsKey().WriteString(tarvelin::Widen(texts::kLastDirValue),
                                                    DirectoryListBox1.Directory())) {
        ShowMessage(
            std::string(texts::kCannotStoreLastDir) + tarvelin::win32::SettingsKey::Location(),
            MessageKind::Warning);
    }
}

void TFormPrincipale::ButtonConvertClick() {
    const std::wstring path = FileListBox1.FileName();
    // Convertir pressed again during a run, by whatever way got past the input dropped.
    if (path.empty() || run_.UnderWay())
        return;
    // The run goes on its own thread; this one only shows how far it is and takes Annuler, so
    // that the windows move, repaint and answer at every moment. The window takes no input
    // meanwhile, as for a run that blocks.
    focusBeforeRun_ = GetFocus();
    EnableWindow(window_, FALSE);
    const HWND window = window_;
    run_.Start(
        tarvelin::Narrow(path), [window] { PostMessageW(window, WM_CONVERSIONDONE, 0, 0); },
        runPause_ ? runPause_ : tarvelin::PauseFromEnvironment(),
        std::chrono::milliseconds(progressDelayMs_));
    SetTimer(window_, kProgressTimer, static_cast<UINT>(tarvelin::RunWaiter::kTick.count()),
             nullptr);
    ShowProgress();
}

void TFormPrincipale::ShowProgress() {
    // Made only once the run has lasted, so that a run that fails at once shows its message
    // alone.
    if (run_.ProgressDue())
        progress_ = std::make_unique<tarvelin::win32::ProgressDialog>(instance_, window_,
                                                                      [this] { run_.Cancel(); });
    if (progress_ == nullptr)
        return;
    const tarvelin::RunWaiter::Progress shown = run_.Shown();
    progress_->Show(shown.stage, shown.permille);
}

void TFormPrincipale::ConversionDone() {
    KillTimer(window_, kProgressTimer);
    const tarvelin::RunWaiter::Outcome outcome = run_.End();
    progress_.reset();
    EnableWindow(window_, TRUE);
    if (focusBeforeRun_ != nullptr)
        SetFocus(focusBeforeRun_);
    if (std::exchange(quitAfterRun_, false))
        PostQuitMessage(0);
    // Files may have been deleted or written even by a failed run.
    FileListBox1.RereadDirectory();
    for (const std::string& message : outcome.messages)
        ShowMessage(message, MessageKind::Warning);
    if (outcome.summary.converted) {
        const tarvelin::Completion completion = tarvelin::CompletionMessage(outcome.summary);
        ShowMessage(completion.text, completion.kind);
    }
}

void TFormPrincipale::FileListBox1Change() {
    EnableWindow(ButtonConvert, !FileListBox1.FileName().empty());
    if (watcher_ != nullptr && FileListBox1.Directory() != watched_) {
        watched_ = FileListBox1.Directory();
        watcher_->Watch(watched_);
        settling_.Opened(tarvelin::Narrow(watched_));
    }
}

void TFormPrincipale::FolderSettled() {
    // A conversion waits for the folder to be settled, and tells this with its own messages.
    if (run_.UnderWay())
        return;
    const std::vector<std::string> messages = settling_.TakeMessages();
    if (messages.empty())
        return;
    RereadLists();
    for (const std::string& message : messages)
        ShowMessage(message, MessageKind::Warning);
}

void TFormPrincipale::RereadLists() {
    DriveComboBox1.RereadDrives();
    DirectoryListBox1.RereadDirectory();
    FileListBox1.RereadDirectory();
}

bool TFormPrincipale::TranslateKeys(MSG* message) const {
    return keys_ != nullptr && TranslateAcceleratorW(window_, keys_, message) != 0;
}

bool TFormPrincipale::PreTranslateMessage(MSG* message) {
    if (!run_.UnderWay())
        return TranslateKeys(message) || IsDialogMessageW(window_, message);
    // The window is disabled but may keep the focus on one of its controls: a key meant for it
    // would still reach the control, and Space on Convertir start the run anew.
    const bool input = (message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST) ||
                       (message->message >= WM_MOUSEFIRST && message->message <= WM_MOUSELAST);
    const HWND progress = ProgressWindow();
    if (progress == nullptr)
        return input;
    if (input && message->hwnd != progress && !IsChild(progress, message->hwnd))
        return true;
    return !progress_->PressedForIt(*message) || IsDialogMessageW(progress, message);
}

void TFormPrincipale::ShowFile(const std::wstring& path) {
    if (tarvelin::win32::IsEnterableDirectory(path)) {
        DirectoryListBox1.SetDirectory(path);
        return;
    }
    const DWORD attributes = GetFileAttributesW(tarvelin::ExtendedLengthPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return;
    const std::wstring full = tarvelin::win32::FullPath(path);
    const std::size_t separator = full.find_last_of(L"\\/");
    if (DirectoryListBox1.SetDirectory(full.substr(0, separator + 1)))
        FileListBox1.SelectFile(full.substr(separator + 1));
}

void TFormPrincipale::FilesDropped(HDROP drop) {
    // The first of the files dropped; nothing is converted.
    std::wstring path(DragQueryFileW(drop, 0, nullptr, 0), L'\0');
    DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size() + 1));
    DragFinish(drop);
    if (!path.empty())
        ShowFile(path);
}

void TFormPrincipale::ButtonInfosClick() {
    if (AboutBox == nullptr)
        return;
    const HWND focused = GetFocus();
    AboutBox->ShowModal(window_);
    // Through the dialog manager, so that a focused button becomes the default one again and
    // Enter presses it rather than Convertir.
    if (focused != nullptr)
        SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focused), TRUE);
}

void TFormPrincipale::ButtonQuitClick() {
    // The message loop ends, once a run under way has; FormDestroy runs when the window is
    // destroyed after it.
    ShowWindow(window_, SW_HIDE);
    if (run_.UnderWay())
        quitAfterRun_ = true;
    else
        PostQuitMessage(0);
}

void TFormPrincipale::ShowMessage(std::string_view text, MessageKind kind) {
    messageHandler_(std::string(text), kind);
}

bool TFormPrincipale::Command(int id, int code) {
    switch (id) {
        case IDC_CONVERT:
            ButtonConvertClick();
            return true;
        case IDC_INFOS:
            ButtonInfosClick();
            return true;
        case IDC_QUIT:
            ButtonQuitClick();
            return true;
        case IDC_REFRESH:
            RereadLists();
            // What a run killed meanwhile left is settled as when the folder opens.
            settling_.Opened(tarvelin::Narrow(DirectoryListBox1.Directory()));
            return true;
        case IDC_PARENT:
            DirectoryListBox1.OpenParent();
            return true;
        case IDCANCEL:
            // Escape does not close the main window.
            return true;
        case IDC_FILELIST:
        case IDC_DIRLIST:
            // The selection's colour tells whether the list has the focus.
            if (code == LBN_SETFOCUS || code == LBN_KILLFOCUS)
                InvalidateRect(GetDlgItem(window_, id), nullptr, FALSE);
            else if (code == LBN_DBLCLK && id == IDC_FILELIST)
                ButtonConvertClick();
            else if (code == LBN_DBLCLK)
                DirectoryListBox1.OpenSelected();
            else if (code == LBN_SELCHANGE && id == IDC_FILELIST)
                FileListBox1Change();
            return true;
        case IDC_DRIVES:
            if (code == CBN_SELCHANGE)
                DriveComboBox1.MoveToSelectedDrive();
            return true;
    }
    return false;
}

bool TFormPrincipale::Timer(UINT_PTR id) {
    switch (id) {
        case kProgressTimer:
            ShowProgress();
            return true;
        case kChangesTimer:
            KillTimer(window_, kChangesTimer);
            // The run's own group files show when it ends.
            if (!run_.UnderWay())
                RereadLists();
            return true;
    }
    return false;
}

INT_PTR CALLBACK TFormPrincipale::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    auto* self = reinterpret_cast<TFormPrincipale*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            reinterpret_cast<TFormPrincipale*>(lParam)->Initialize(dialog);
            return TRUE;
        case WM_MEASUREITEM:
            // Sent before WM_INITDIALOG: only the DPI is known.
            reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight =
                FormStyle::Scale(tarvelin::win32::kListItemHeight, GetDpiForWindow(dialog));
            return TRUE;
    }
    if (self == nullptr)
        return FALSE;
    switch (message) {
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item.CtlID == IDC_FILELIST)
                self->FileListBox1.DrawItem(item);
            else if (item.CtlID == IDC_DIRLIST)
                self->DirectoryListBox1.DrawItem(item);
            else if (item.CtlID == IDC_DRIVES)
                self->DriveComboBox1.DrawItem(item);
            return TRUE;
        }
        case WM_COMMAND:
            return self->Command(LOWORD(wParam), HIWORD(wParam));
        case WM_CLOSE:
            self->ButtonQuitClick();
            return TRUE;
        case WM_DROPFILES:
            self->FilesDropped(reinterpret_cast<HDROP>(wParam));
            return TRUE;
        case WM_FOLDERSETTLED:
            self->FolderSettled();
            return TRUE;
        case tarvelin::win32::WM_DIRECTORYCHANGED:
            SetTimer(dialog, kChangesTimer, kChangesSettleMs, nullptr);
            return TRUE;
        case WM_TIMER:
            return self->Timer(wParam);
        case WM_CONVERSIONDONE:
            self->ConversionDone();
            return TRUE;
        case WM_DPICHANGED: {
            const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
            self->ApplyDpi(HIWORD(wParam));
            SetWindowPos(dialog, nullptr, suggested.left, suggested.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return TRUE;
        }
    }
    return FALSE;
}
