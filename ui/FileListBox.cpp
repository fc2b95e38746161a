#include "FileListBox.h"

#include <QKeyEvent>
#include <QScrollBar>

#include "LocalPaths.h"
#include "WholeNameTip.h"

namespace tarvelin::ui {

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    new WholeNameTip(this);
}

void FileListBox::setDirectory(const QByteArray& directory) {
    if (directory == directory_)
        return;
    directory_ = directory;
    clear();
    rereadDirectory();
}

void FileListBox::keyPressEvent(QKeyEvent* event) {
    // Focus from the keyboard makes the first file current without selecting it; the first
    // Down selects that file rather than stepping past it.
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier &&
        currentItem() != nullptr && selectedItems().isEmpty()) {
        setCurrentRow(currentRow(), QItemSelectionModel::ClearAndSelect);
        return;
    }
    QListWidget::keyPressEvent(event);
}

QByteArray FileListBox::fileName() const {
    const QListWidgetItem* item = currentItem();
    if (item == nullptr || !item->isSelected())
        return QByteArray();
    return JoinPath(directory_, names_.value(row(item)));
}

bool FileListBox::selectFile(const QByteArray& name) {
    const qsizetype row = names_.indexOf(name);
    if (row < 0)
        return false;
    setCurrentRow(int(row));
    return true;
}

void FileListBox::rereadDirectory() {
    const QByteArray selected = currentItem() != nullptr && currentItem()->isSelected()
                                    ? names_.value(currentRow())
                                    : QByteArray();
    const int scrolled = verticalScrollBar()->value();
    // Painted once, when the list is whole again: no flicker when another program's change
    // has it read anew.
    setUpdatesEnabled(false);
    clear();
    names_ = ListEntries(directory_, EntryKind::File);
    // All rows in one insertion: one by one, each told a screen reader apart, which took
    // most of a second over a folder of 30,000 group files.
    QStringList shown;
    shown.reserve(names_.size());
    for (const QByteArray& name : names_)
        shown.append(DisplayName(name));
    addItems(shown);
    if (const qsizetype row = names_.indexOf(selected); !selected.isEmpty() && row >= 0)
        setCurrentRow(int(row));
    verticalScrollBar()->setValue(scrolled);
    setUpdatesEnabled(true);
}

}  // namespace tarvelin::ui
