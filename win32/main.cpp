// tarvelin.exe: starts the application, its main window and its About box.
#include <windows.h>
// The common controls build on windows.h.
#include <commctrl.h>
#include <shellapi.h>

#include <memory>

#include "fenAbout.h"
#include "fenPrincipale.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    // An empty card reader in the drive selector is passed over, not asked for a disk.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    // The main window first: it is the one whose closing ends the program.
    auto mainWindow = std::make_unique<TFormPrincipale>(instance);
    FormPrincipale = mainWindow.get();
    auto aboutBox = std::make_unique<TAboutBox>(instance);
    AboutBox = aboutBox.get();
    // "Open with": the file Explorer hands over, selected and ready for Convertir.
    int argc = 0;
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        if (argc > 1)
            mainWindow->ShowFile(argv[1]);
        LocalFree(argv);
    }
    ShowWindow(mainWindow->Handle(), show);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(mainWindow->Handle(), &message)) {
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
