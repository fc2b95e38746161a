// The file list: the files of one directory, one of which the user selects; an owner-drawn list
// box, so that it shows the focus as the directory list does.
#pragma once

#include <windows.h>

#include <string>

#include "ListToolTip.h"
#include "TypeAhead.h"

namespace tarvelin::win32 {

class FileListBox {
public:
    void Attach(HWND list) {
        list_ = list;
        toolTip_.Attach(list, [](int) { return ItemShape{}; });
        typeAhead_.Attach(list);
    }
    HWND Handle() const { return list_; }
    // Shows the whole name of the file under the mouse.
    const ListToolTip& ToolTip() const { return toolTip_; }

    const std::wstring& Directory() const { return directory_; }
    // Lists the files of `directory`, sorted; folders, hidden and system files are not shown.
    void SetDirectory(const std::wstring& directory);

    // The full path of the selected file, or an empty text when none is selected.
    std::wstring FileName() const;

    // Reads the directory anew, keeping the selection when its file is still there.
    void RereadDirectory();

    // Selects the file `name` of the directory; false when it is not listed.
    bool SelectFile(const std::wstring& name);

    void DrawItem(const DRAWITEMSTRUCT& item) const;
    void SetDpi(UINT dpi);

private:
    std::wstring SelectedName() const;
    // Tells the dialog the selection may have changed, as the list box itself does only when the
    // user changes it.
    void NotifySelectionChange() const;

    HWND list_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    ListToolTip toolTip_;
    TypeAhead typeAhead_;
    std::wstring directory_;
};

// `directory` and `name` with one separator between them.
std::wstring JoinPath(const std::wstring& directory, const std::wstring& name);

}  // namespace tarvelin::win32
