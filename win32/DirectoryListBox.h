// The directory list: the path down to the current directory as open folders, indented by
// depth, then its subfolders; an owner-drawn list box.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "IconItem.h"
#include "ListToolTip.h"
#include "TypeAhead.h"

namespace tarvelin::win32 {

class FileListBox;

class DirectoryListBox {
public:
    DirectoryListBox();
    DirectoryListBox(const DirectoryListBox&) = delete;
    DirectoryListBox& operator=(const DirectoryListBox&) = delete;
    ~DirectoryListBox();

    // Enter in the list opens the folder under the selection, whatever the default button.
    void Attach(HWND list);
    HWND Handle() const { return list_; }
    // Shows the whole name of the folder under the mouse.
    const ListToolTip& ToolTip() const { return toolTip_; }

    const std::wstring& Directory() const { return directory_; }
    // Moves to `directory`; answers false, staying where it is, when it can't be entered.
    bool SetDirectory(const std::wstring& directory);

    // The file list that shows the files of this list's directory.
    void SetFileList(FileListBox* fileList);
    // Told each time the list moves to another directory.
    void SetDirectoryChanged(std::function<void(const std::wstring&)> changed) {
        directoryChanged_ = std::move(changed);
    }

    // Opens the folder under the selection: a double click, or Enter.
    void OpenSelected();
    // Opens the folder above the open one, as Alt+Up or Backspace do in a file manager.
    void OpenParent();

    // Reads the open directory's subfolders anew, keeping the selected one where it still is;
    // a directory that is gone leaves the nearest folder above it open.
    void RereadDirectory();

    // The dialog's WM_DRAWITEM for this list.
    void DrawItem(const DRAWITEMSTRUCT& item) const;
    // Item height and indent follow the monitor's DPI.
    void SetDpi(UINT dpi);

private:
    void OpenNearestFolderAbove();
    // Takes Enter from the dialog manager, which would give it to the default button.
    static LRESULT CALLBACK KeyProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR id, DWORD_PTR self);

    struct Folder {
        std::wstring path;
        int level;
        bool open;
    };

    // Lists the folders down to `path`, then its subfolders, and selects `selected`, or `path`.
    void ListFolders(const std::wstring& path, const std::wstring& selected = {});
    void AddFolder(const std::wstring& path, const std::wstring& name, int level, bool open,
                   ItemWidths& widths);

    HWND list_ = nullptr;
    ListToolTip toolTip_;
    TypeAhead typeAhead_;
    std::wstring directory_;
    std::vector<Folder> folders_;
    FileListBox* fileList_ = nullptr;
    std::function<void(const std::wstring&)> directoryChanged_;
    HICON openIcon_;
    HICON closedIcon_;
    bool largeIcons_ = false;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
};

}  // namespace tarvelin::win32
