// The drive selector: the drives of the machine, each with its letter, its label and an icon by
// kind; an owner-drawn combo box.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tarvelin::win32 {

class DirectoryListBox;

class DriveComboBox {
public:
    DriveComboBox() = default;
    DriveComboBox(const DriveComboBox&) = delete;
    DriveComboBox& operator=(const DriveComboBox&) = delete;
    ~DriveComboBox();

    // Lists the drives.
    void Attach(HWND combo);
    // Lists the drives anew: one may have come or gone.
    void RereadDrives();
    HWND Handle() const { return combo_; }

    // The directory list that moves to the root of the drive chosen here, and whose moves to
    // another drive this selector follows.
    void SetDirList(DirectoryListBox* dirList);

    // The root of the selected drive, "C:\".
    std::wstring Drive() const;

    // The user chose another drive (CBN_SELCHANGE).
    void MoveToSelectedDrive();
    // Selects the drive that holds `directory`.
    void SelectDriveOf(const std::wstring& directory);

    // The dialog's WM_DRAWITEM for this selector.
    void DrawItem(const DRAWITEMSTRUCT& item) const;
    void SetDpi(UINT dpi);

private:
    struct DriveItem {
        std::wstring root;
        HICON icon;
    };

    void DestroyIcons();

    HWND combo_ = nullptr;
    std::vector<DriveItem> drives_;
    bool largeIcons_ = false;
    DirectoryListBox* dirList_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
};

}  // namespace tarvelin::win32
