// tarvelin.exe: starts the application, its main window and its About box.
#include <windows.h>
// The common controls build on windows.h.
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "MessageBox.h"
#include "common/texts.h"
#include "common/utf16.h"
#include "fenAbout.h"
#include "fenPrincipale.h"

namespace {

// --help and --version are answered in a message box, the only output a window program has.
bool AnswersOption(const std::wstring& argument) {
    const char* text = argument == L"--help" || argument == L"-h" ? tarvelin::texts::kWindowUsage
                       : argument == L"--version"                 ? tarvelin::texts::kWindowVersion
                                                                  : nullptr;
    if (text != nullptr)
        tarvelin::win32::ShowMessage(nullptr, text, tarvelin::MessageKind::Information);
    return text != nullptr;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    // An empty card reader in the drive selector is passed over, not asked for a disk.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    std::wstring given;
    int argc = 0;
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        if (argc > 1)
            given = argv[1];
        LocalFree(argv);
    }
    if (AnswersOption(given))
        return 0;

    // The main window first: it is the one whose closing ends the program.
    auto mainWindow = std::make_unique<TFormPrincipale>(instance);
    FormPrincipale = mainWindow.get();
    auto aboutBox = std::make_unique<TAboutBox>(instance);
    AboutBox = aboutBox.get();
    // "Open with": the file Explorer hands over, selected and ready for Convertir.
    const bool missing =
        !given.empty() &&
        GetFileAttributesW(tarvelin::ExtendedLengthPath(given).c_str()) == INVALID_FILE_ATTRIBUTES;
    if (!given.empty() && !missing)
        mainWindow->ShowFile(given);
    ShowWindow(mainWindow->Handle(), show);
    if (missing) {
        tarvelin::win32::ShowMessage(mainWindow->Handle(),
                                     tarvelin::texts::kFileNotFound + tarvelin::Narrow(given),
                                     tarvelin::MessageKind::Warning);
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!mainWindow->TranslateKeys(&message) &&
            !IsDialogMessageW(mainWindow->Handle(), &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // Destroying the window stores the remembered directory; the About box goes first.
    AboutBox = nullptr;
    aboutBox.reset();
    FormPrincipale = nullptr;
    mainWindow.reset();
    return 0;
}
