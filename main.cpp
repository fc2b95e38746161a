// Tarvelin: starts the application, its main window and its About box.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/texts.h"
#include "platform/interrupts.h"
#include "platform/process.h"
#include "ui/LocalPaths.h"
#include "ui/MessageBox.h"
#include "ui/ProgramIcon.h"
#include "ui/fenAbout.h"
#include "ui/fenPrincipale.h"

namespace {

constexpr const char* kProgram = "tarvelin : ";

// Qt ends a program that finds no display with an English message: say it first, in French.
bool HasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char* argv[]) {
    tarvelin::OpenClosedStandardStreams();
    // Answered on standard output or error, before anything needs a display.
    // One file or folder at most, the one shown.
    const tarvelin::CommandLine arguments =
        tarvelin::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), 1);
    switch (arguments.action) {
        case tarvelin::CommandLine::Action::Help:
            std::fputs(tarvelin::texts::kWindowUsage, stdout);
            return 0;
        case tarvelin::CommandLine::Action::Version:
            std::fputs(tarvelin::texts::kWindowVersion, stdout);
            return 0;
        case tarvelin::CommandLine::Action::UsageError:
            std::fprintf(stderr, "%s%s\n%s%s\n", kProgram, arguments.error.c_str(), kProgram,
                         tarvelin::texts::kWindowHelpPointer);
            return 2;
        case tarvelin::CommandLine::Action::Run:
            break;
    }
    if (!HasDisplay()) {
        std::fprintf(stderr, "%s%s\n", kProgram, tarvelin::texts::kNoDisplay);
        return 1;
    }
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
        const std::string path = arguments.paths.empty() ? std::string() : arguments.paths.front();
        const bool missing =
            !path.empty() && !QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(path)));
        if (!path.empty() && !missing)
            mainWindow->showFile(QByteArray::fromStdString(path));
        mainWindow->show();
        if (missing) {
            tarvelin::ui::ShowMessage(
                mainWindow.get(),
                QString::fromUtf8(tarvelin::texts::kFileNotFound) +
                    tarvelin::ui::DisplayName(QByteArray::fromStdString(path)),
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
