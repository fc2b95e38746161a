/*
 * Shows one open directory as a list: the chain of folders from the root down to it, then its
 * subfolders one level deeper. Double-clicks, Enter and Backspace all end in setDirectory, which
 * checks the target, rebuilds the rows through listFolders, and then passes the new path to the
 * linked file list and to the directoryChanged signal. Each row carries its full path and its
 * depth as item data; the delegate reads the depth to indent, and navigation reads the path.
 */
#include "DirectoryListBox.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include "FileListBox.h"
#include "LocalPaths.h"
#include "WholeNameTip.h"
#include "common/texts.h"

namespace tarvelin::ui {
namespace {

// The path is kept as raw bytes beside the shown name, because a name that is not UTF-8 can't be
// turned back into its path from the text.
constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kIndentPixels = 10;
constexpr int kItemHeight = 16;

// Draws each folder indented by its depth, as a tree without branches.
class IndentedFolderDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(option.rect.left() + Indent(index));
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The width grows by the same indent that paint takes off the left: at level 3, 30 pixels.
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        return {size.width() + Indent(index), std::max(size.height(), kItemHeight)};
    }

private:
    static int Indent(const QModelIndex& index) {
        return index.data(kLevelRole).toInt() * kIndentPixels;
    }
};

}  // namespace

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new IndentedFolderDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    new WholeNameTip(this);
    connect(this, &QListWidget::itemDoubleClicked, this, &DirectoryListBox::openItem);
}

bool DirectoryListBox::setDirectory(const QByteArray& directory) {
    if (!IsEnterableDirectory(directory))
        return false;
    const QByteArray path = CleanAbsolutePath(directory);
    // Opening the directory already open succeeds without rereading it or emitting the signal;
    // rereadDirectory is what refreshes it.
    if (path == directory_)
        return true;
    directory_ = path;
    listFolders(path, path);
    setAccessibleDescription(QString::fromUtf8(texts::kOpenDirectory) + DisplayName(path));

    // The file list moves first, so slots of directoryChanged find it already on the new
    // directory.
    if (fileList_ != nullptr)
        fileList_->setDirectory(directory_);
    emit directoryChanged(directory_);
    return true;
}

void DirectoryListBox::rereadDirectory() {
    if (directory_.isEmpty())
        return;
    if (!IsEnterableDirectory(directory_)) {
        openNearestFolderAbove();
        return;
    }
    const QListWidgetItem* current = currentItem();
    // Taken before listFolders deletes the items. directory_ as the fallback matches no subfolder,
    // which leaves the open folder's own row selected.
    const QByteArray selected =
        current != nullptr ? current->data(kPathRole).toByteArray() : directory_;
    const int scrolled = verticalScrollBar()->value();
    setUpdatesEnabled(false);
    listFolders(directory_, selected);
    verticalScrollBar()->setValue(scrolled);
    setUpdatesEnabled(true);
}

void DirectoryListBox::listFolders(const QByteArray& path, const QByteArray& selected) {
    clear();
    // The path from the root down: "/", "home", "user", each one level deeper.
    QList<QByteArray> chain{path};
    // Needs an absolute, cleaned path, or "/" is never reached. "/home/user" has its last slash at
    // 5, giving "/home"; that one's is at 0, where left(0) would be empty, hence the explicit "/".
    // The levels are then 0, 1 and 2, and the subfolders get 3.
    while (chain.first() != "/") {
        const qsizetype slash = chain.first().lastIndexOf('/');
        chain.prepend(slash == 0 ? QByteArray("/") : chain.first().left(slash));
    }
    for (int level = 0; level < chain.size(); ++level)
        addFolder(chain[level], DisplayFileName(chain[level]), level, true);
    // The open folder's row is the default; a matching subfolder below replaces it.
    setCurrentRow(count() - 1);
    for (const QByteArray& child : ListEntries(path, EntryKind::Directory)) {
        addFolder(JoinPath(path, child), DisplayName(child), static_cast<int>(chain.size()), false);
        if (JoinPath(path, child) == selected)
            setCurrentRow(count() - 1);
    }
}

void DirectoryListBox::setFileList(FileListBox* fileList) {
    fileList_ = fileList;
    if (fileList_ != nullptr)
        fileList_->setDirectory(directory_);
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openItem(currentItem());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        openParent();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void DirectoryListBox::openParent() {
    // The folder left is selected, as a file manager does, so that Enter goes back into it.
    const QByteArray left = directory_;
    // The root is its own parent, so there is nothing to open above it. When the folder left isn't
    // listed, as with a name beginning with ".", the parent's own row stays selected.
    if (ParentPath(left) == left || !setDirectory(ParentPath(left)))
        return;
    for (int row = 0; row < count(); ++row) {
        if (item(row)->data(kPathRole).toByteArray() == left) {
            setCurrentRow(row);
            return;
        }
    }
}

void DirectoryListBox::openNearestFolderAbove() {
    // Deleted, or closed to us, by another program: showing it as open would store a folder
    // that is no more.
    QByteArray above = directory_;
    // From "/a/b/c" this tries "/a/b", "/a", then "/", and stops at the first that can be entered.
    for (QByteArray next = ParentPath(above); next != above; next = ParentPath(above)) {
        above = next;
        if (setDirectory(above))
            return;
    }
}

// The item doesn't outlive a successful move, since listFolders clears the list; only its path,
// copied out beforehand, is passed on.
void DirectoryListBox::openItem(const QListWidgetItem* item) {
    if (item != nullptr)
        setDirectory(item->data(kPathRole).toByteArray());
}

void DirectoryListBox::addFolder(const QByteArray& path, const QString& name, int level,
                                 bool open) {
    // Constructing the item with the list as parent appends it, so listFolders finds it at count()
    // - 1.
    auto* item = new QListWidgetItem(
        style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon), name,
        this);
    item->setData(kPathRole, path);
    item->setData(kLevelRole, level);
}

}  // namespace tarvelin::ui
