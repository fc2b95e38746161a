#include "DirectoryListBox.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include "FileListBox.h"

namespace tarvelin::ui {
namespace {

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
    connect(this, &QListWidget::itemDoubleClicked, this, &DirectoryListBox::openItem);
}

bool DirectoryListBox::setDirectory(const QString& directory) {
    const QFileInfo info(directory);
    if (directory.isEmpty() || !info.isDir() || !info.isExecutable())
        return false;
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    if (path == directory_)
        return true;
    directory_ = path;

    clear();
    // The path from the root down: "/", "home", "user", each one level deeper.
    QDir walker(path);
    QStringList chain{path};
    while (walker.cdUp())
        chain.prepend(walker.absolutePath());
    for (int level = 0; level < chain.size(); ++level) {
        const QString name =
            level == 0 ? QDir::toNativeSeparators(chain[0]) : QFileInfo(chain[level]).fileName();
        addFolder(chain[level], name, level, true);
    }
    setCurrentRow(count() - 1);
    const QStringList children =
        QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& child : children) {
        addFolder(QDir(path).filePath(child), child, static_cast<int>(chain.size()), false);
    }

    if (fileList_ != nullptr)
        fileList_->setDirectory(directory_);
    emit directoryChanged(directory_);
    return true;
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
    QListWidget::keyPressEvent(event);
}

void DirectoryListBox::openItem(const QListWidgetItem* item) {
    if (item != nullptr)
        setDirectory(item->data(kPathRole).toString());
}

void DirectoryListBox::addFolder(const QString& path, const QString& name, int level, bool open) {
    auto* item = new QListWidgetItem(
        style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon), name,
        this);
    item->setData(kPathRole, path);
    item->setData(kLevelRole, level);
}

}  // namespace tarvelin::ui
