// The program's one setting, in the registry: HKEY_CURRENT_USER\Software\Tarvelin.
#pragma once

#include <string>

namespace tarvelin::win32 {

class SettingsKey {
public:
    // The string value `name`, or an empty text when the key or the value is missing or is not
    // a string.
    std::wstring ReadString(const std::wstring& name) const;
    // Stores the string value `name`, creating the key when missing; false when it can't be
    // stored.
    bool WriteString(const std::wstring& name, const std::wstring& value);

    // Where the key lives, to name it to the user.
    static std::string Location();
};

}  // namespace tarvelin::win32
