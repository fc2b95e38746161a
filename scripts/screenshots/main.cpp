// Renders the two windows offscreen, on a sample directory, into PNG files for the README.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "ui/DirectoryListBox.h"
#include "ui/FileListBox.h"
#include "ui/MessageBox.h"
#include "ui/fenAbout.h"
#include "ui/fenPrincipale.h"

namespace {

// Opened without QIODevice::Text, so the bytes land as given and "\r\n" stays two bytes on every
// platform. A file that cannot be opened is skipped.
void WriteSample(const QString& path, const QByteArray& contents) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
}

// Waits for the window to be exposed before grabbing its pixels, and returns whether the image was
// saved.
bool Save(QWidget* widget, const QString& path) {
    widget->show();
    QTest::qWaitForWindowExposed(widget);
    const bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this comes first; a value
    // already set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    // Deleted with its contents when main returns.
    QTemporaryDir sample;
    // The windows must not read or write the user's own remembered directory.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sample.filePath(QStringLiteral("config"))));
    // mkpath creates missing parents, so making Exports/2025 also makes Exports, where the sample
    // files go.
    const QString data = sample.filePath(QStringLiteral("Exports"));
    for (const char* folder : {"Exports/2025", "Exports/2026", "Exports/Archives"}) {
        QDir(sample.path()).mkpath(QLatin1String(folder));
    }
    // \xE9 and \xE8 are single bytes, é and è in Latin-1, not UTF-8.
    WriteSample(data + "/clients.txt",
                "Sourcename=CRM\r\n1;;;;;  Dupont (Jean) 12;Paris;;Nord;\r\n"
                "2;;;;;B\xE9rang\xE8re;;Lyon;Sud;\r\n");
    WriteSample(data + "/clients-Nord-Paris.csv", "1;Dupont (Jean)\n");
    WriteSample(data + "/clients-Sud-Lyon.csv", "2;B\xE9rang\xE8re\n");
    WriteSample(data + "/lisez-moi.txt", "");

    TFormPrincipale window;
    window.findChild<tarvelin::ui::DirectoryListBox*>(QStringLiteral("DirectoryListBox1"))
        ->setDirectory(QFile::encodeName(data));
    auto* files = window.findChild<tarvelin::ui::FileListBox*>(QStringLiteral("FileListBox1"));
    // findItems searches only items already listed, so the directory is set first. With no match,
    // value(0) is null and no item becomes current.
    files->setCurrentItem(
        files->findItems(QStringLiteral("clients.txt"), Qt::MatchExactly).value(0));
    TAboutBox about;
    const auto stopped = tarvelin::ui::MakeMessageBox(
        &window,
        QStringLiteral("Erreur lors de l'ouverture du fichier /srv/exports/clients-Nord-x/y.csv "
                       ": caractère « / » interdit dans un nom de groupe (ligne 12)"),
        tarvelin::ui::MessageKind::Warning);
    // && stops at the first failure: if main-window.png cannot be written, the other two are not
    // tried and the exit status is 1.
    const bool saved = Save(&window, outputDir + "/main-window.png") &&
                       Save(&about, outputDir + "/about-box.png") &&
                       Save(stopped.get(), outputDir + "/message-box.png");
    return saved ? 0 : 1;
}
