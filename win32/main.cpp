// tarvelin.exe: starts the application, its main window and its About box.
#include <windows.h>
// The common controls build on windows.h.
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "MessageBox.h"
#include "common/command_line.h"
#include "common/texts.h"
#include "fenAbout.h"
#include "fenPrincipale.h"
#include "platform/utf16.h"

namespace {

// Help, version and usage errors are answered in a message box, the only output a window
// program has. Answers the exit status, or -1 to open the window.
int AnswerArguments(const tarvelin::CommandLine& arguments) {
    using Action = tarvelin::CommandLine::Action;
    switch (arguments.action) {
        case Action::Help:
            tarvelin::win32::ShowTerminalText(tarvelin::texts::kWindowUsage);
            return 0;
        case Action::Version:
            tarvelin::win32::ShowTerminalText(tarvelin::texts::kWindowVersion);
            return 0;
        case Action::UsageError:
            tarvelin::win32::ShowMessage(
                nullptr, arguments.error + "\n" + tarvelin::texts::kWindowHelpPointer,
                tarvelin::MessageKind::Warning);
            return 2;
        case Action::Run:
            break;
    }
    return -1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    // An empty card reader in the drive selector is passed over, not asked for a disk.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    std::vector<std::string> words;
    int argc = 0;
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i)
            words.push_back(tarvelin::Narrow(argv[i]));
        LocalFree(argv);
    }
    // One file or folder at most, the one shown.
    const tarvelin::CommandLine arguments = tarvelin::ParseCommandLine(words, 1);
    if (const int status = AnswerArguments(arguments); status >= 0)
        return status;
    const std::wstring given =
        arguments.paths.empty() ? std::wstring() : tarvelin::Widen(arguments.paths.front());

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
        if (!mainWindow->PreTranslateMessage(&message)) {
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
