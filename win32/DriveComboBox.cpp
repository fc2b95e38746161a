/*
 * Fills a combo box with the machine's drives and keeps its selection in step with a directory
 * list. A choice by the user goes through MoveToSelectedDrive to the directory list, and the
 * list's moves come back through the callback set in SetDirList, which selects the matching drive.
 * drives_ runs parallel to the combo box rows and owns the icons. Attach must come first, because
 * the other methods send messages to the combo box.
 */
#include "DriveComboBox.h"

#include <shellapi.h>

#include <cwctype>

#include "DirectoryListBox.h"
#include "FormStyle.h"
#include "IconItem.h"
#include "ListItemText.h"

namespace tarvelin::win32 {
namespace {

// The shell's stock icon for the drive's kind, or the one it shows for the drive itself.
HICON DriveIcon(const std::wstring& root, bool large) {
    const UINT driveType = GetDriveTypeW(root.c_str());
    // Kinds without a case below, fixed and unknown drives among them, keep this icon.
    SHSTOCKICONID id = SIID_DRIVEFIXED;
    switch (driveType) {
        case DRIVE_REMOVABLE:
            id = SIID_DRIVEREMOVE;
            break;
        case DRIVE_REMOTE:
            id = SIID_DRIVENET;
            break;
        case DRIVE_CDROM:
            id = SIID_DRIVECD;
            break;
        case DRIVE_RAMDISK:
            id = SIID_DRIVERAM;
            break;
    }
    SHSTOCKICONINFO stock{};
    stock.cbSize = sizeof stock;
    // Some shells answer success and no icon.
    if (SUCCEEDED(SHGetStockIconInfo(id, SHGSI_ICON | (large ? SHGSI_LARGEICON : SHGSI_SMALLICON),
                                     &stock)) &&
        stock.hIcon != nullptr)
        return stock.hIcon;
    // The fallback reads the icon of the drive itself. Either way the caller owns the icon; it can
    // be null if this call fails too, which is why the handles are tested before being destroyed.
    SHFILEINFOW shown{};
    SHGetFileInfoW(root.c_str(), 0, &shown, sizeof shown,
                   SHGFI_ICON | (large ? SHGFI_LARGEICON : SHGFI_SMALLICON));
    return shown.hIcon;
}

// "C:  [Système]": the letter, and the volume's label when a medium is there to give one.
std::wstring DriveLabel(const std::wstring& root) {
    wchar_t label[MAX_PATH + 1] = L"";
    // This fails for a drive without a medium, and the text is then just the letter and colon.
    const bool known = GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr,
                                             nullptr, nullptr, 0);
    std::wstring text = root.substr(0, 2);
    if (known && label[0] != L'\0')
        text += std::wstring(L"  [") + label + L"]";
    return text;
}

bool SameDrive(const std::wstring& root, const std::wstring& directory) {
    // The letter is compared without regard to case, so "c:\data" is on "C:\". A network path such
    // as "\\server\share" has no colon in second place and matches no drive.
    return directory.size() >= 2 && directory[1] == L':' &&
           std::towupper(directory[0]) == std::towupper(root[0]);
}

}  // namespace

DriveComboBox::~DriveComboBox() {
    DestroyIcons();
}

// The destroyed handles stay in drives_, so the caller must clear it or be going away itself.
void DriveComboBox::DestroyIcons() {
    for (const DriveItem& drive : drives_) {
        if (drive.icon != nullptr)
            DestroyIcon(drive.icon);
    }
}

void DriveComboBox::Attach(HWND combo) {
    combo_ = combo;
    RereadDrives();
}

void DriveComboBox::RereadDrives() {
    DestroyIcons();
    drives_.clear();
    SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
    wchar_t roots[512];
    const DWORD length = GetLogicalDriveStringsW(512, roots);
    // The buffer holds the roots one after another, each ended by a zero, with one more zero at
    // the end: "C:\" takes 4 characters, so the next root starts 4 further. Even 26 drives need
    // only 105 of the 512. On failure `length` is 0 and the loop doesn't run.
    for (const wchar_t* root = roots; root < roots + length && *root != L'\0';
         root += wcslen(root) + 1) {
        drives_.push_back({root, DriveIcon(root, largeIcons_)});
        SendMessageW(combo_, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(DriveLabel(drives_.back().root).c_str()));
    }
    // Emptying the combo box dropped its selection, so it is taken again from the open directory.
    if (dirList_ != nullptr)
        SelectDriveOf(dirList_->Directory());
}

void DriveComboBox::SetDirList(DirectoryListBox* dirList) {
    dirList_ = dirList;
    if (dirList_ == nullptr)
        return;
    // The list keeps one callback, so this replaces an earlier one. It holds `this`, so the
    // selector must still exist whenever the list moves.
    dirList_->SetDirectoryChanged(
        [this](const std::wstring& directory) { SelectDriveOf(directory); });
    SelectDriveOf(dirList_->Directory());
}

std::wstring DriveComboBox::Drive() const {
    const LRESULT index = SendMessageW(combo_, CB_GETCURSEL, 0, 0);
    // With no selection the answer is an empty text.
    if (index == CB_ERR || static_cast<std::size_t>(index) >= drives_.size())
        return {};
    return drives_[index].root;
}

void DriveComboBox::SelectDriveOf(const std::wstring& directory) {
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        if (SameDrive(drives_[i].root, directory)) {
            // CB_SETCURSEL sends no CBN_SELCHANGE, so following the list here doesn't start
            // another move. With no matching drive the selection stays as it was.
            SendMessageW(combo_, CB_SETCURSEL, i, 0);
            return;
        }
    }
}

void DriveComboBox::MoveToSelectedDrive() {
    if (dirList_ == nullptr)
        return;
    // A drive that can't be entered (an empty card reader) leaves the lists, and so this
    // selector, as they were.
    if (!dirList_->SetDirectory(Drive()))
        SelectDriveOf(dirList_->Directory());
}

void DriveComboBox::SetDpi(UINT dpi) {
    dpi_ = dpi;
    if (WantsLargeIcons(dpi) != largeIcons_) {
        largeIcons_ = WantsLargeIcons(dpi);
        // Only the icons are exchanged, which leaves the rows and the selection alone.
        for (DriveItem& drive : drives_) {
            if (drive.icon != nullptr)
                DestroyIcon(drive.icon);
            drive.icon = DriveIcon(drive.root, largeIcons_);
        }
    }
    // Index -1 is the closed selection field and 0 the items of the dropped list; each has its own
    // height.
    SendMessageW(combo_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                 FormStyle::Scale(kListItemHeight, dpi));
    SendMessageW(combo_, CB_SETITEMHEIGHT, 0, FormStyle::Scale(kListItemHeight, dpi));
}

void DriveComboBox::DrawItem(const DRAWITEMSTRUCT& item) const {
    const std::optional<std::wstring> text = ComboItemText(combo_, static_cast<int>(item.itemID));
    // An itemID of -1, sent when nothing is selected, is caught here before it can index drives_.
    if (!text || item.itemID >= drives_.size()) {
        DrawNoItem(item);
        return;
    }
    DrawIconItem(item, drives_[item.itemID].icon, 0, *text, dpi_);
}

}  // namespace tarvelin::win32
