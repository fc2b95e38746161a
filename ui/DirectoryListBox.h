// The directory list: the path down to the current directory as open folders, then its
// subdirectories as closed ones.
#pragma once

#include <QByteArray>
#include <QListWidget>

namespace tarvelin::ui {

class FileListBox;

class DirectoryListBox : public QListWidget {
    Q_OBJECT

public:
    explicit DirectoryListBox(QWidget* parent = nullptr);

    QByteArray directory() const { return directory_; }
    // Moves to `directory`; answers false, staying where it is, when it can't be entered.
    bool setDirectory(const QByteArray& directory);

    // The file list that shows the files of this list's directory.
    void setFileList(FileListBox* fileList);

    // Reads the open directory's subfolders anew, keeping the selected one where it still is;
    // a directory that is gone leaves the nearest folder above it open.
    void rereadDirectory();

    // Opens the folder above the open one, as Alt+Up or Backspace do in a file manager.
    void openParent();

signals:
    void directoryChanged(const QByteArray& directory);

protected:
    // Enter opens the current folder here, rather than reaching the window's default button;
    // Backspace opens the one above.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openItem(const QListWidgetItem* item);
    void openNearestFolderAbove();
    // Lists the folders down to `path`, then its subfolders, and selects `selected`, or `path`.
    void listFolders(const QByteArray& path, const QByteArray& selected);
    void addFolder(const QByteArray& path, const QString& name, int level, bool open);

    QByteArray directory_;
    FileListBox* fileList_ = nullptr;
};

}  // namespace tarvelin::ui
