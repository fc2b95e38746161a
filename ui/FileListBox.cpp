#include "FileListBox.h"

#include <QDir>

namespace tarvelin::ui {

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileListBox::setDirectory(const QString& directory) {
    if (directory == directory_)
        return;
    directory_ = directory;
    clear();
    rereadDirectory();
}

QString FileListBox::fileName() const {
    const QListWidgetItem* item = currentItem();
    if (item == nullptr || !item->isSelected())
        return QString();
    return QDir(directory_).filePath(item->text());
}

void FileListBox::rereadDirectory() {
    const QString selected = currentItem() != nullptr ? currentItem()->text() : QString();
    clear();
    if (directory_.isEmpty())
        return;
    // QDir::Files without QDir::System leaves out FIFOs, sockets, devices and broken links.
    const QStringList names = QDir(directory_).entryList(QDir::Files, QDir::Name);
    addItems(names);
    const qsizetype index = names.indexOf(selected);
    if (index >= 0)
        setCurrentRow(static_cast<int>(index));
}

}  // namespace tarvelin::ui
