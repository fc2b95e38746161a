// The text of one item of a list box or of a combo box's list.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tarvelin::win32 {

// None for item -1, which an empty list draws its focus with, and for any item the list does not
// hold: its LB_ERR is no length.
std::optional<std::wstring> ListItemText(HWND list, int item);
std::optional<std::wstring> ComboItemText(HWND combo, int item);

}  // namespace tarvelin::win32
