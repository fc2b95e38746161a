// The main window: browse drives and directories, pick an export, convert it.
#pragma once

#include <QDialog>
#include <QEventLoopLocker>
#include <QFileSystemWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "MessageBox.h"
#include "common/folder_settler.h"
#include "common/run_waiter.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarvelin::ui {
class DirectoryListBox;
class RunInputFilter;
class DriveComboBox;
class FileListBox;
}  // namespace tarvelin::ui

// A dialog, so that Enter pressed in the file list reaches the default button, Convertir.
class TFormPrincipale : public QDialog {
    Q_OBJECT

public:
    explicit TFormPrincipale(QWidget* parent = nullptr);
    // Stores the remembered directory.
    ~TFormPrincipale() override;

    // Where the window's messages go; by default a message box. Tests collect them instead.
    using MessageHandler =
        std::function<void(const QString& message, tarvelin::ui::MessageKind kind)>;
    void setMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }

    // How long a conversion runs before its progress dialog shows; tests shorten it.
    void setProgressDelay(int milliseconds) { progressDelayMs_ = milliseconds; }

    // Moves the lists to the directory of the file at `path` and selects it there, ready for
    // Convertir; a folder is shown itself. Anything else leaves the window as it is. The file
    // given on the command line, and the file or folder dropped on the window, come here.
    void showFile(const QByteArray& path);

signals:
    // A run's messages have been shown, and the window is back as before it.
    void conversionEnded();

protected:
    // Escape does not close the main window, as it would close a plain dialog; F5 reads the
    // lists anew.
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void ButtonConvertClick();
    void ButtonInfosClick();
    void ButtonQuitClick();
    // Convertir is there only for a selected file, so that Enter and a double click on nothing
    // convert nothing either.
    void FileListBox1Change();
    // Reads the drives, the folders and the files anew, keeping the selections that still exist.
    void rereadLists();
    // Watches the open directory, so that what other programs change in it shows, and settles
    // what a conversion killed there left.
    void watchDirectory(const QByteArray& directory);
    // Tells what settling an opened folder did, and shows the files it left.
    void folderSettled();

    void showMessage(const QString& text, tarvelin::ui::MessageKind kind);
    // On the run's timer: the progress dialog, once the run has lasted, follows it.
    void showProgress();
    void makeProgressDialog();
    // Heard once the run's result is ready: the window's input back, the run's messages, the
    // focus on the export.
    Q_SLOT void conversionDone();

    tarvelin::ui::FileListBox* FileListBox1;
    tarvelin::ui::DirectoryListBox* DirectoryListBox1;
    tarvelin::ui::DriveComboBox* DriveComboBox1;
    QPushButton* ButtonInfos;
    QPushButton* ButtonConvert;
    QPushButton* ButtonQuit;
    QLabel* Label1;
    QLabel* Label2;
    MessageHandler messageHandler_;
    int progressDelayMs_;
    // An interrupt closes the window, and any box open over it, once a conversion under way has
    // given its folder back.
    void interrupted();

    QFileSystemWatcher watcher_;
    // Gathers a burst of changes into one reading of the lists.
    QTimer changesSettled_;
    tarvelin::FolderSettling settling_;
    tarvelin::RunWaiter run_;
    QTimer progressTicks_;
    std::unique_ptr<tarvelin::ui::RunInputFilter> runInput_;
    std::unique_ptr<QProgressDialog> progress_;
    // Moved by itself: QProgressDialog::setValue handles the pending events for a modal dialog,
    // the run's end among them, inside the tick.
    QProgressBar* progressBar_ = nullptr;
    // Closed during a run, the window hides at once, but the program, whose loop ends with its
    // last window, goes on until the run has told its end.
    std::optional<QEventLoopLocker> keepsTheProgram_;
};

// The application's main window.
extern TFormPrincipale* FormPrincipale;
