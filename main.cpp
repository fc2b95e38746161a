// Tarvelin: starts the application, its main window and its About box.
#include <QApplication>
#include <csignal>
#include <exception>
#include <memory>

#include "common/texts.h"
#include "ui/MessageBox.h"
#include "ui/ProgramIcon.h"
#include "ui/fenAbout.h"
#include "ui/fenPrincipale.h"

int main(int argc, char* argv[]) {
    // Past a file-size limit a write then fails with EFBIG, which the conversion tells, instead
    // of the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvelin"));
    // The title: task bar, message boxes, and through FormCreate the main window's caption.
    QApplication::setApplicationDisplayName(QString::fromUtf8(tarvelin::texts::kApplicationTitle));
    QApplication::setWindowIcon(tarvelin::ui::ProgramIcon());
    try {
        // The main window first: it is the one whose closing ends the program.
        auto mainWindow = std::make_unique<TFormPrincipale>();
        FormPrincipale = mainWindow.get();
        auto aboutBox = std::make_unique<TAboutBox>(mainWindow.get());
        AboutBox = aboutBox.get();
        // "Open with": the file a file manager hands over, selected and ready for Convertir.
        // Qt has taken its own options out of argv already.
        if (argc > 1)
            mainWindow->showFile(QByteArray(argv[1]));
        mainWindow->show();
        QApplication::exec();
        // Destroying the window stores the remembered directory; the About box goes first.
        AboutBox = nullptr;
        aboutBox.reset();
        FormPrincipale = nullptr;
        mainWindow.reset();
    } catch (const std::exception& error) {
        tarvelin::ui::ShowMessage(nullptr, QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
