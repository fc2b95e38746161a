// Tarvelin: starts the application, its main window and its About box.
#include <sys/stat.h>

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "common/interrupts.h"
#include "common/standard_streams.h"
#include "common/texts.h"
#include "ui/LocalPaths.h"
#include "ui/MessageBox.h"
#include "ui/ProgramIcon.h"
#include "ui/fenAbout.h"
#include "ui/fenPrincipale.h"

namespace {

// --help and --version are answered on standard output, before anything needs a display.
bool AnswersOption(int argc, char* argv[]) {
    if (argc < 2)
        return false;
    const char* text = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0
                           ? tarvelin::texts::kWindowUsage
                       : std::strcmp(argv[1], "--version") == 0 ? tarvelin::texts::kWindowVersion
                                                                : nullptr;
    if (text != nullptr)
        std::fputs(text, stdout);
    return text != nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
    tarvelin::OpenClosedStandardStreams();
    if (AnswersOption(argc, argv))
        return 0;
    // Past a file-size limit a write then fails with EFBIG, which the conversion tells, instead
    // of the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // Ctrl-C in the terminal, SIGTERM or SIGHUP (a session ending) close the window, after giving
    // back the folder of a conversion under way.
    tarvelin::CatchInterrupts();
    QApplication application(argc, argv);
    // No display name: the window system would append it to every window's title, the About
    // box's too. The title is set on each window itself.
    QApplication::setApplicationName(QStringLiteral("Tarvelin"));
    QApplication::setWindowIcon(tarvelin::ui::ProgramIcon());
    try {
        // The main window first: it is the one whose closing ends the program.
        auto mainWindow = std::make_unique<TFormPrincipale>();
        FormPrincipale = mainWindow.get();
        auto aboutBox = std::make_unique<TAboutBox>(mainWindow.get());
        AboutBox = aboutBox.get();
        // "Open with": the file a file manager hands over, selected and ready for Convertir.
        // Qt has taken its own options out of argv already.
        struct stat given;
        const bool missing = argc > 1 && ::stat(argv[1], &given) != 0;
        if (argc > 1 && !missing)
            mainWindow->showFile(QByteArray(argv[1]));
        mainWindow->show();
        if (missing) {
            tarvelin::ui::ShowMessage(mainWindow.get(),
                                      QString::fromUtf8(tarvelin::texts::kFileNotFound) +
                                          tarvelin::ui::DisplayName(argv[1]),
                                      tarvelin::ui::MessageKind::Warning);
        }
        QApplication::exec();
        // Destroying the window stores the remembered directory; the About box goes first.
        AboutBox = nullptr;
        aboutBox.reset();
        FormPrincipale = nullptr;
        mainWindow.reset();
    } catch (const std::exception& error) {
        tarvelin::ui::ShowMessage(nullptr, QString::fromLocal8Bit(error.what()),
                                  tarvelin::ui::MessageKind::Warning);
    }
    return 0;
}
