#include "DriveComboBox.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include "DirectoryListBox.h"

namespace tarvelin::ui {
namespace {

QString VolumeLabel(const QStorageInfo& volume) {
    const QString name =
        volume.name().isEmpty() ? QString::fromLocal8Bit(volume.device()) : volume.name();
    return QDir::toNativeSeparators(volume.rootPath()) + "  [" + name + "]";
}

}  // namespace

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
    listVolumes();
    // activated, not currentIndexChanged: only the user's choice moves the directory list.
    connect(this, &QComboBox::activated, this, &DriveComboBox::moveToDrive);
}

void DriveComboBox::setDirList(DirectoryListBox* dirList) {
    if (dirList_ != nullptr)
        disconnect(dirList_, nullptr, this, nullptr);
    dirList_ = dirList;
    if (dirList_ == nullptr)
        return;
    connect(dirList_, &DirectoryListBox::directoryChanged, this, &DriveComboBox::selectVolumeOf);
    selectVolumeOf(dirList_->directory());
}

void DriveComboBox::listVolumes() {
    QList<QStorageInfo> volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // Bind mounts of single files are volumes too, but no directory list can enter them.
        if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir()) {
            volumes.append(volume);
        }
    }
    std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
        return a.rootPath() < b.rootPath();
    });
    for (const QStorageInfo& volume : volumes)
        addItem(VolumeLabel(volume), volume.rootPath());
}

void DriveComboBox::selectVolumeOf(const QString& directory) {
    if (directory.isEmpty())
        return;
    const QStorageInfo volume(directory);
    int index = findData(volume.rootPath());
    if (index < 0) {
        // Mounted since the list was made.
        addItem(VolumeLabel(volume), volume.rootPath());
        index = count() - 1;
    }
    setCurrentIndex(index);
}

void DriveComboBox::moveToDrive(int index) {
    if (dirList_ == nullptr)
        return;
    // A volume that can't be entered leaves the directory list, and so this selector, as it was.
    if (!dirList_->setDirectory(itemData(index).toString()))
        selectVolumeOf(dirList_->directory());
}

}  // namespace tarvelin::ui
