/*
 * Shows the chain of folders down to the open one, then its subfolders, and moves between them.
 * Opening by key, by the owner's call or from the drive selector goes through SetDirectory, which
 * checks the folder, stores it, refills the rows through ListFolders, and then passes it to the
 * file list and the change callback. folders_ runs parallel to the list box rows: the row index
 * finds the path, indent and icon, so both are cleared and filled together. Attach must come
 * before the calls that send messages to the list.
 */
#include "DirectoryListBox.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "DirectoryEntries.h"
#include "FileListBox.h"
#include "FormStyle.h"
#include "IconItem.h"
#include "ListItemText.h"

namespace tarvelin::win32 {
namespace {

constexpr int kIndentPixels = 10;

// The shell's folder icon, open or closed, whatever folder it is, small or large.
HICON FolderIcon(bool open, bool large) {
    SHFILEINFOW info{};
    // SHGFI_USEFILEATTRIBUTES makes the shell go by the attribute alone, so no folder named
    // "folder" need exist. The caller owns the icon and must destroy it.
    SHGetFileInfoW(L"folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                   SHGFI_USEFILEATTRIBUTES | SHGFI_ICON |
                       (large ? SHGFI_LARGEICON : SHGFI_SMALLICON) | (open ? SHGFI_OPENICON : 0));
    return info.hIcon;
}

// Where the path's root ends: "C:\" or "\\server\share\".
std::size_t RootLength(const std::wstring& path) {
    if (path.starts_with(L"\\\\")) {
        // For "\\server\share\docs" the separator after the server is at 8 and the one after the
        // share at 14, so the root is 15 long. Without anything after the share, the whole path is
        // the root.
        const std::size_t share = path.find(L'\\', 2);
        const std::size_t end =
            share == std::wstring::npos ? path.npos : path.find(L'\\', share + 1);
        return end == std::wstring::npos ? path.size() : end + 1;
    }
    return std::min<std::size_t>(3, path.size());
}

// The folder that holds `path`; a root holds itself.
std::wstring ParentPath(const std::wstring& path) {
    const std::size_t root = RootLength(path);
    const std::size_t separator = path.find_last_of(L'\\');
    if (path.size() <= root || separator == std::wstring::npos)
        return path;
    // "C:\data\exports" is cut at its last separator, 7, to "C:\data". For "C:\data" the separator
    // is at 2, inside the root, so the root length 3 wins and keeps the backslash of "C:\".
    return path.substr(0, std::max(separator, root));
}

}  // namespace

DirectoryListBox::DirectoryListBox()
    : openIcon_(FolderIcon(true, false)), closedIcon_(FolderIcon(false, false)) {}

DirectoryListBox::~DirectoryListBox() {
    // The subclass holds a bare pointer to this object, so it is taken off before the object goes,
    // in case the window lives longer.
    if (list_ != nullptr)
        RemoveWindowSubclass(list_, KeyProc, 0);
    DestroyIcon(openIcon_);
    DestroyIcon(closedIcon_);
}

void DirectoryListBox::Attach(HWND list) {
    list_ = list;
    toolTip_.Attach(list, [this](int item) {
        // The index is checked because the rows can be refilled between two mouse moves; an
        // unknown one gets no indent.
        const bool known = item >= 0 && static_cast<std::size_t>(item) < folders_.size();
        return ItemShape{known ? folders_[item].level * kIndentPixels : 0, true};
    });
    typeAhead_.Attach(list);
    SetWindowSubclass(list, KeyProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CALLBACK DirectoryListBox::KeyProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR self) {
    const auto* key = reinterpret_cast<const MSG*>(lParam);
    // lParam is null when the dialog manager asks in general rather than about one key. Only Enter
    // is claimed; for other keys the default answer stands, so Tab still moves between controls.
    if (message == WM_GETDLGCODE && key != nullptr && key->message == WM_KEYDOWN &&
        key->wParam == VK_RETURN)
        return DefSubclassProc(list, message, wParam, lParam) | DLGC_WANTMESSAGE;
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        reinterpret_cast<DirectoryListBox*>(self)->OpenSelected();
        return 0;
    }
    if (message == WM_KEYDOWN && wParam == VK_BACK) {
        reinterpret_cast<DirectoryListBox*>(self)->OpenParent();
        return 0;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

void DirectoryListBox::OpenParent() {
    // The folder left is selected, as a file manager does, so that Enter goes back into it.
    const std::wstring left = directory_;
    // A root is its own parent, so nothing happens there. `left` is a copy because SetDirectory
    // overwrites directory_.
    if (ParentPath(left) == left || !SetDirectory(ParentPath(left)))
        return;
    const auto folder = std::find_if(folders_.begin(), folders_.end(),
                                     [&](const Folder& shown) { return shown.path == left; });
    // The folder left may be missing from the rows, for instance when it is hidden; the selection
    // then stays on the folder just opened.
    if (folder != folders_.end())
        SendMessageW(list_, LB_SETCURSEL, folder - folders_.begin(), 0);
}

void DirectoryListBox::OpenNearestFolderAbove() {
    // Deleted, or closed to us, by another program: showing it as open would store a folder
    // that is no more.
    std::wstring above = directory_;
    // From "C:\data\exports" this tries "C:\data", then "C:\", and ends at the root, whose parent
    // is itself. If none can be entered, the list stays as it was.
    for (std::wstring next = ParentPath(above); next != above; next = ParentPath(above)) {
        above = next;
        if (SetDirectory(above))
            return;
    }
}

bool DirectoryListBox::SetDirectory(const std::wstring& directory) {
    if (!IsEnterableDirectory(directory))
        return false;
    std::wstring path = FullPath(directory);
    // One spelling per folder: "C:\data\" becomes "C:\data", while a root keeps its backslash. The
    // comparison below and ParentPath both rely on this.
    if (path.size() > RootLength(path) && path.ends_with(L'\\'))
        path.pop_back();
    // Already open: the rows and the selection stay, and nobody is told.
    if (path == directory_)
        return true;
    // Stored before the file list and the callback hear of it, so Directory() already gives the
    // new folder if they ask.
    directory_ = path;
    ListFolders(path);

    if (fileList_ != nullptr)
        fileList_->SetDirectory(directory_);
    if (directoryChanged_)
        directoryChanged_(directory_);
    return true;
}

void DirectoryListBox::RereadDirectory() {
    // An empty directory_ means none has been opened yet, so there is no folder to climb from.
    if (!directory_.empty() && !IsEnterableDirectory(directory_)) {
        OpenNearestFolderAbove();
        return;
    }
    const LRESULT index = SendMessageW(list_, LB_GETCURSEL, 0, 0);
    // The path is remembered rather than the row number, since folders added or removed in the
    // meantime shift the rows.
    const std::wstring selected =
        index != LB_ERR && static_cast<std::size_t>(index) < folders_.size() ? folders_[index].path
                                                                             : directory_;
    // Read before the refill, which scrolls the list back to the top.
    const LRESULT top = SendMessageW(list_, LB_GETTOPINDEX, 0, 0);
    ListFolders(directory_, selected);
    SendMessageW(list_, LB_SETTOPINDEX, top, 0);
}

void DirectoryListBox::ListFolders(const std::wstring& path, const std::wstring& selected) {
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list_, LB_RESETCONTENT, 0, 0);
    folders_.clear();
    {
        // The inner block ends the life of `widths` before redrawing is turned on again.
        ItemWidths widths(list_);
        // The path from the root down: "C:\", "data", "exports", each one level deeper.
        const std::size_t rootLength = RootLength(path);
        AddFolder(path.substr(0, rootLength), path.substr(0, rootLength), 0, true, widths);
        int level = 1;
        // For "C:\data\exports" the root ends at 3; the first pass adds "data" with path "C:\data"
        // at level 1, the second "exports" with the whole path at level 2. `level` leaves the loop
        // as 3, the depth of the subfolders.
        for (std::size_t start = rootLength; start < path.size(); ++level) {
            const std::size_t end = std::min(path.find(L'\\', start), path.size());
            AddFolder(path.substr(0, end), path.substr(start, end - start), level, true, widths);
            start = end + 1;
        }
        // The last row so far is the open folder, which is selected first; a subfolder equal to
        // `selected` takes the selection over below.
        SendMessageW(list_, LB_SETCURSEL, folders_.size() - 1, 0);
        for (const std::wstring& child : ListEntries(path, EntryKind::Directory)) {
            AddFolder(JoinPath(path, child), child, level, false, widths);
            if (folders_.back().path == selected)
                SendMessageW(list_, LB_SETCURSEL, folders_.size() - 1, 0);
        }
    }
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
}

void DirectoryListBox::SetFileList(FileListBox* fileList) {
    fileList_ = fileList;
    if (fileList_ != nullptr)
        fileList_->SetDirectory(directory_);
}

void DirectoryListBox::OpenSelected() {
    const LRESULT index = SendMessageW(list_, LB_GETCURSEL, 0, 0);
    if (index != LB_ERR && static_cast<std::size_t>(index) < folders_.size()) {
        const std::wstring path = folders_[index].path;  // SetDirectory clears folders_
        SetDirectory(path);
    }
}

void DirectoryListBox::AddFolder(const std::wstring& path, const std::wstring& name, int level,
                                 bool open, ItemWidths& widths) {
    // Both additions belong together: the row number must stay the index into folders_.
    folders_.push_back({path, level, open});
    SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    widths.Add(name, {level * kIndentPixels, true});
}

void DirectoryListBox::SetDpi(UINT dpi) {
    // Icons are reloaded only when the DPI crosses between small and large. largeIcons_ starts
    // false, matching the small icons loaded by the constructor.
    if (WantsLargeIcons(dpi) != largeIcons_) {
        largeIcons_ = WantsLargeIcons(dpi);
        DestroyIcon(openIcon_);
        DestroyIcon(closedIcon_);
        openIcon_ = FolderIcon(true, largeIcons_);
        closedIcon_ = FolderIcon(false, largeIcons_);
    }
    dpi_ = dpi;
    SendMessageW(list_, LB_SETITEMHEIGHT, 0, FormStyle::Scale(kListItemHeight, dpi));
}

void DirectoryListBox::DrawItem(const DRAWITEMSTRUCT& item) const {
    const std::optional<std::wstring> name = ListItemText(list_, static_cast<int>(item.itemID));
    // An empty list with the focus asks for item -1, which as an unsigned itemID is beyond the end
    // of folders_.
    if (!name || item.itemID >= folders_.size()) {
        DrawNoItem(item);
        return;
    }
    const Folder& folder = folders_[item.itemID];
    DrawIconItem(item, folder.open ? openIcon_ : closedIcon_, folder.level * kIndentPixels, *name,
                 dpi_);
}

}  // namespace tarvelin::win32
