// The drive selector: the mounted volumes of the machine.
#pragma once

#include <QComboBox>
#include <QStorageInfo>

namespace tarvelin::ui {

class DirectoryListBox;

class DriveComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit DriveComboBox(QWidget* parent = nullptr);

    // The directory list that moves to the root of the volume chosen here, and whose moves to
    // another volume this selector follows.
    void setDirList(DirectoryListBox* dirList);

    // The root of the selected volume.
    QByteArray drive() const { return currentData().toByteArray(); }

    // Lists the volumes anew: one may have been mounted or unmounted.
    void rereadVolumes();

private:
    void listVolumes();
    void addVolume(const QStorageInfo& volume);
    void selectVolumeOf(const QByteArray& directory);
    void moveToDrive(int index);

    DirectoryListBox* dirList_ = nullptr;
};

}  // namespace tarvelin::ui
