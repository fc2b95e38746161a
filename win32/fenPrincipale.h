// The main window: browse drives and directories, pick an export, convert it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DirectoryListBox.h"
#include "DirectoryWatcher.h"
#include "DriveComboBox.h"
#include "FileListBox.h"
#include "FormStyle.h"
#include "common/conversion_worker.h"
#include "common/folder_settler.h"
#include "common/message_kind.h"
#include "conversion/conversion.h"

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

    // The progress dialog while a conversion shows it, for tests.
    HWND ProgressWindow() const { return progressWindow_; }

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
    // Runs the conversion of `path` on a thread of its own, showing its progress when it lasts;
    // its messages are gathered in `messages`, to be shown once it has returned.
    tarvelin::ConversionSummary Convert(const std::wstring& path,
                                        std::vector<std::string>& messages);

    HINSTANCE instance_;
    tarvelin::win32::FormStyle style_;
    HWND window_ = nullptr;
    HWND progressWindow_ = nullptr;
    MessageHandler messageHandler_;
    int progressDelayMs_;
    tarvelin::PauseHook runPause_;
    HACCEL keys_ = nullptr;
    // What other programs change in the open directory shows too.
    std::unique_ptr<tarvelin::win32::DirectoryWatcher> watcher_;
    std::wstring watched_;
    bool converting_ = false;
    // Runs whose result is told and whose threads may not have ended yet.
    std::vector<std::unique_ptr<tarvelin::ConversionWorker>> finishing_;
    // What a conversion killed in an opened folder left is settled as the folder opens.
    tarvelin::FolderSettling settling_;
};

// The application's main window.
extern TFormPrincipale* FormPrincipale;
