/*
 * Lists the files of one directory and tells the dialog when the selection may have changed.
 * SetDirectory and RereadDirectory share one refill, which carries the selection over by name and
 * ends with a notification. The names live only in the list box, so SelectedName reads the text
 * back from it and FileName joins it to directory_. Attach must come first.
 */
#include "FileListBox.h"

#include "DirectoryEntries.h"
#include "FormStyle.h"
#include "IconItem.h"
#include "ListItemText.h"

namespace tarvelin::win32 {
namespace {

// Plain text lines: file names need no icon.
constexpr int kFileItemHeight = 13;

}  // namespace

std::wstring JoinPath(const std::wstring& directory, const std::wstring& name) {
    // "C:\" and "a.txt" give "C:\a.txt", "C:\data" and "a.txt" give "C:\data\a.txt". An empty
    // directory leaves the name alone, with no separator that would make it a path from the root.
    if (directory.empty() || directory.ends_with(L'\\') || directory.ends_with(L'/'))
        return directory + name;
    return directory + L'\\' + name;
}

void FileListBox::SetDirectory(const std::wstring& directory) {
    if (directory == directory_)
        return;
    directory_ = directory;
    // Emptied before the reread, which would otherwise remember the old selection and select a
    // file of the same name in the new directory.
    SendMessageW(list_, LB_RESETCONTENT, 0, 0);
    RereadDirectory();
}

std::wstring FileListBox::SelectedName() const {
    const LRESULT index = SendMessageW(list_, LB_GETCURSEL, 0, 0);
    if (index == LB_ERR)
        return {};
    return ListItemText(list_, static_cast<int>(index)).value_or(std::wstring());
}

std::wstring FileListBox::FileName() const {
    const std::wstring name = SelectedName();
    return name.empty() ? std::wstring() : JoinPath(directory_, name);
}

bool FileListBox::SelectFile(const std::wstring& name) {
    // Starting at -1 searches the whole list; the match covers the whole name but ignores case.
    const LRESULT index =
        SendMessageW(list_, LB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>(name.c_str()));
    if (index != LB_ERR)
        SendMessageW(list_, LB_SETCURSEL, index, 0);
    // Sent even when the name isn't found: after a reread the dialog must learn that its file is
    // gone.
    NotifySelectionChange();
    return index != LB_ERR;
}

void FileListBox::NotifySelectionChange() const {
    SendMessageW(GetParent(list_), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list_), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list_));
}

void FileListBox::RereadDirectory() {
    // Read before the list is emptied, since the name is kept nowhere else.
    const std::wstring selected = SelectedName();
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list_, LB_RESETCONTENT, 0, 0);
    {
        ItemWidths widths(list_);
        for (const std::wstring& name : ListEntries(directory_, EntryKind::File)) {
            SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            widths.Add(name, {});
        }
    }
    // Each branch notifies exactly once, SelectFile doing so itself.
    if (!selected.empty())
        SelectFile(selected);
    else
        NotifySelectionChange();
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
}

void FileListBox::SetDpi(UINT dpi) {
    dpi_ = dpi;
    SendMessageW(list_, LB_SETITEMHEIGHT, 0, FormStyle::Scale(kFileItemHeight, dpi));
}

void FileListBox::DrawItem(const DRAWITEMSTRUCT& item) const {
    // itemID is -1 when the list is empty and has the focus.
    const std::optional<std::wstring> name = ListItemText(list_, static_cast<int>(item.itemID));
    if (!name) {
        DrawNoItem(item);
        return;
    }
    DrawIconItem(item, nullptr, 0, *name, dpi_);
}

}  // namespace tarvelin::win32
