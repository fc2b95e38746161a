#include "FileListBox.h"

#include <QKeyEvent>
#include <QScrollBar>

#include "LocalPaths.h"
#include "WholeNameTip.h"

namespace tarvelin::ui {
namespace {

// The file's own name: what is shown may differ from it when it is not UTF-8.
constexpr int kNameRole = Qt::UserRole;

}  // namespace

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
    return JoinPath(directory_, item->data(kNameRole).toByteArray());
}

bool FileListBox::selectFile(const QByteArray& name) {
    for (int row = 0; row < count(); ++row) {
        if (item(row)->data(kNameRole).toByteArray() == name) {
            setCurrentRow(row);
            return true;
        }
    }
    return false;
}

void FileListBox::rereadDirectory() {
    const QByteArray selected = currentItem() != nullptr && currentItem()->isSelected()
                                    ? currentItem()->data(kNameRole).toByteArray()
                                    : QByteArray();
    const int scrolled = verticalScrollBar()->value();
    // Painted once, when the list is whole again: no flicker when another program's change
    // has it read anew.
    setUpdatesEnabled(false);
    clear();
    for (const QByteArray& name : ListEntries(directory_, EntryKind::File)) {
        auto* item = new QListWidgetItem(DisplayName(name), this);
        item->setData(kNameRole, name);
        if (name == selected)
            setCurrentItem(item);
    }
    verticalScrollBar()->setValue(scrolled);
    setUpdatesEnabled(true);
}

}  // namespace tarvelin::ui
