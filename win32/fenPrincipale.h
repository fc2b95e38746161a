// The main window: browse drives and directories, pick an export, convert it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "DirectoryListBox.h"
#include "DirectoryWatcher.h"
#include "DriveComboBox.h"
#include "FileListBox.h"
#include "FormStyle.h"
#include "ProgressDialog.h"
#include "common/folder_settler.h"
#include "common/message_kind.h"
#include "common/run_waiter.h"

// A modeless dialog, so that Enter in the file list reaches the default button, Convertir.
class TFormPrincipale {
public:
    // Makes the window, hidden; FormCreate runs as it is made.
    explicit TFormPrincipale(HINSTANCE instance);
    TFormPrincipale(const TFormPrincipale&) = delete;
    TFormPrincipale& operator=(const TFormPrincipale&) = delete;
    // Runs FormDestroy, then destroys the window.
    ~TFormPrincipale();

    HWND Handle() const { return window_; }

    // The window's own keys, F5, Alt+Up and Alt with a button's letter, for the message loop to
    // try before the dialog manager; true when the message was one.
    bool TranslateKeys(MSG* message) const;
    // What the message loop tries before it dispatches a message: the window's keys and the
    // dialog manager; during a run, only the progress dialog's, the input meant for any other
    // window dropped. True when the message was taken.
    bool PreTranslateMessage(MSG* message);

    // Where the window's messages go, in UTF-8; by default a message box. Tests collect them.
    using MessageHandler =
        std::function<void(const std::string& message, tarvelin::MessageKind kind)>;
    void SetMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }

    // How long a conversion runs before its progress dialog shows; tests shorten it.
    void SetProgressDelay(int milliseconds) { progressDelayMs_ = milliseconds; }
    // Holds the runs where a test says, in place of what the environment names: a test in this
    // process cannot always reach the run's getenv under Wine.
    void SetRunPause(tarvelin::PauseHook pause) { runPause_ = std::move(pause); }
    // Moves the lists to the directory of the file at `path` and selects it there, ready for
    // Convertir; a folder is shown itself. Anything else leaves the window as it is. The file
    // given on the command line, and the file or folder dropped on the window, come here.
    void ShowFile(const std::wstring& path);

    // From Convertir until the window has told the run's end, for tests.
    bool Converting() const { return run_.UnderWay(); }
    // The progress dialog while a conversion shows it, for tests.
    HWND ProgressWindow() const { return progress_ != nullptr ? progress_->Handle() : nullptr; }

    tarvelin::win32::FileListBox FileListBox1;
    tarvelin::win32::DirectoryListBox DirectoryListBox1;
    tarvelin::win32::DriveComboBox DriveComboBox1;
    HWND ButtonInfos = nullptr;
    HWND ButtonConvert = nullptr;
    HWND ButtonQuit = nullptr;
    HWND Label1 = nullptr;
    HWND Label2 = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void Initialize(HWND dialog);
    bool Command(int id, int code);
    bool Timer(UINT_PTR id);
    void ApplyDpi(UINT dpi);
    void FilesDropped(HDROP drop);

    void FormCreate();
    void FormDestroy();
    void ButtonConvertClick();
    void ButtonInfosClick();
    void ButtonQuitClick();
    // Convertir is there only for a selected file, so that Enter and a double click on nothing
    // convert nothing either.
    void FileListBox1Change();
    // Reads the drives, the folders and the files anew, keeping the selections that still exist.
    void RereadLists();
    // Tells what settling an opened folder did, and shows the files it left.
    void FolderSettled();

    void ShowMessage(std::string_view text, tarvelin::MessageKind kind);
    // On the run's timer: the progress dialog, once the run has lasted, follows it.
    void ShowProgress();
    // Heard once the run's result is ready: the window as before the run, then its messages.
    void ConversionDone();

    HINSTANCE instance_;
    tarvelin::win32::FormStyle style_;
    HWND window_ = nullptr;
    MessageHandler messageHandler_;
    int progressDelayMs_;
    tarvelin::PauseHook runPause_;
    HACCEL keys_ = nullptr;
    // What other programs change in the open directory shows too.
    std::unique_ptr<tarvelin::win32::DirectoryWatcher> watcher_;
    std::wstring watched_;
    // What a conversion killed in an opened folder left is settled as the folder opens.
    tarvelin::FolderSettling settling_;
    tarvelin::RunWaiter run_;
    std::unique_ptr<tarvelin::win32::ProgressDialog> progress_;
    // Where the focus goes back after a run.
    HWND focusBeforeRun_ = nullptr;
    // Quitter, or the close box, during a run: the loop ends once the run has.
    bool quitAfterRun_ = false;
};

// The application's main window.
extern TFormPrincipale* FormPrincipale;
