// The file list: the files of one directory, one of which the user selects.
#pragma once

#include <QByteArray>
#include <QListWidget>

namespace tarvelin::ui {

class FileListBox : public QListWidget {
    Q_OBJECT

public:
    explicit FileListBox(QWidget* parent = nullptr);

    QByteArray directory() const { return directory_; }
    // Lists the regular files of `directory`, and the links to them, sorted by name. Names
    // beginning with "." are not shown.
    void setDirectory(const QByteArray& directory);

    // The full path of the selected file, or an empty text when none is selected.
    QByteArray fileName() const;

    // Reads the directory anew, keeping the selection when its file is still there.
    void rereadDirectory();

    // Selects the file `name` of the directory; false when it is not listed.
    bool selectFile(const QByteArray& name);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QByteArray directory_;
    // The files' own names, row by row: what is shown may differ when a name is not UTF-8.
    QList<QByteArray> names_;
};

}  // namespace tarvelin::ui
