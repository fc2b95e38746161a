#include "DriveComboBox.h"

#include <QAccessibleWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardItemModel>
#include <QStorageInfo>

#include "DirectoryListBox.h"
#include "common/texts.h"

namespace tarvelin::ui {
namespace {

// What the selector shows of a volume: its label, or its mount point where it has none.
QString VolumeName(const QStorageInfo& volume) {
    return QDir::toNativeSeparators(volume.displayName());
}

// Where the volume is, and from which device: what its name alone doesn't tell.
QString VolumeWhere(const QStorageInfo& volume) {
    return QDir::toNativeSeparators(volume.rootPath()) + "  [" +
           QString::fromLocal8Bit(volume.device()) + "]";
}

// On Linux Qt names a combo box by its value; this one is named "Lecteur", and its value is the
// volume, as a screen reader reads a labelled selector.
class DriveSelectorAccessible : public QAccessibleWidget {
public:
    explicit DriveSelectorAccessible(QWidget* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return static_cast<const QComboBox*>(widget())->currentText();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* MakeDriveSelectorAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(DriveComboBox::staticMetaObject.className()) &&
        object->isWidgetType())
        return new DriveSelectorAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

QByteArray RootOf(const QStorageInfo& volume) {
    return QFile::encodeName(volume.rootPath());
}

// A volume the user keeps files on: the root, a disk, a network share or a folder held in memory
// (/tmp on many systems); not the system's own pseudo and internal mounts (/proc, /sys, /run,
// /boot, snaps, containers' layers).
bool IsUserVolume(const QStorageInfo& volume) {
    const QString root = volume.rootPath();
    if (root == QLatin1String("/"))
        return true;
    for (const char* internal : {"/proc", "/sys", "/dev", "/boot", "/snap", "/var/lib", "/run"}) {
        const QString prefix = QLatin1String(internal);
        if ((root == prefix || root.startsWith(prefix + '/')) &&
            !root.startsWith(QLatin1String("/run/media/")))
            return false;
    }
    const QByteArray type = volume.fileSystemType();
    const bool networkShare =
        type.startsWith("nfs") || type == "cifs" || type == "smb3" || type.startsWith("fuse.sshfs");
    return volume.device().startsWith("/dev/") || networkShare || type == "tmpfs";
}

// Volumes that a directory list can enter: bind mounts of single files are volumes too.
QList<QStorageInfo> EnterableVolumes() {
    QList<QStorageInfo> volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady() && IsUserVolume(volume) &&
            QFileInfo(volume.rootPath()).isDir())
            volumes.append(volume);
    }
    return volumes;
}

// The volume holding `directory`: the one with the longest root that is a prefix of it, found
// by bytes, since the directory's name need not be UTF-8.
QStorageInfo VolumeOf(const QByteArray& directory) {
    QStorageInfo best;
    qsizetype bestLength = -1;
    for (const QStorageInfo& volume : EnterableVolumes()) {
        const QByteArray root = RootOf(volume);
        const bool holds = directory == root || root == "/" ||
                           (directory.startsWith(root) && directory[root.size()] == '/');
        if (holds && root.size() > bestLength) {
            best = volume;
            bestLength = root.size();
        }
    }
    return best;
}

}  // namespace

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(MakeDriveSelectorAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAccessibleName(QString::fromUtf8(texts::kDriveSelectorName));
    // The selected volume's place shows over the closed selector too.
    connect(this, &QComboBox::currentIndexChanged, this,
            [this](int index) { setToolTip(itemData(index, Qt::ToolTipRole).toString()); });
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

void DriveComboBox::rereadVolumes() {
    clear();
    listVolumes();
    if (dirList_ != nullptr)
        selectVolumeOf(dirList_->directory());
}

void DriveComboBox::listVolumes() {
    QList<QStorageInfo> volumes = EnterableVolumes();
    std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
        return a.rootPath() < b.rootPath();
    });
    for (const QStorageInfo& volume : volumes)
        addVolume(volume);
}

void DriveComboBox::addVolume(const QStorageInfo& volume) {
    // Made whole before it is added: the first item added becomes current at once.
    auto* item = new QStandardItem(VolumeName(volume));
    item->setData(RootOf(volume), Qt::UserRole);
    item->setToolTip(VolumeWhere(volume));
    static_cast<QStandardItemModel*>(model())->appendRow(item);
}

void DriveComboBox::selectVolumeOf(const QByteArray& directory) {
    if (directory.isEmpty())
        return;
    const QStorageInfo volume = VolumeOf(directory);
    if (!volume.isValid())
        return;
    int index = findData(RootOf(volume));
    if (index < 0) {
        // Mounted since the list was made.
        addVolume(volume);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

void DriveComboBox::moveToDrive(int index) {
    if (dirList_ == nullptr)
        return;
    // A volume that can't be entered leaves the directory list, and so this selector, as it was.
    if (!dirList_->setDirectory(itemData(index).toByteArray()))
        selectVolumeOf(dirList_->directory());
}

}  // namespace tarvelin::ui
