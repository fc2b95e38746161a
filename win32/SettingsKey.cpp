/*
 * Reads and writes string values under the program's registry key for the current user. Each call
 * names the key anew, so no handle is kept between calls.
 */
#include "SettingsKey.h"

#include <windows.h>

#include "common/texts.h"
#include "platform/utf16.h"

namespace tarvelin::win32 {

std::wstring SettingsKey::ReadString(const std::wstring& name) const {
    const std::wstring key = Widen(texts::kSettingsKey);
    DWORD size = 0;
    // Asks only for the size, in bytes. If the value grows before the second call, that one fails
    // and the result is empty.
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr,
                     value.data(), &size) != ERROR_SUCCESS) {
        return {};
    }
    // The size now counts what was copied, with the terminating null: "ab" comes as 6 bytes, and
    // the loop drops the third character.
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    return value;
}

bool SettingsKey::WriteString(const std::wstring& name, const std::wstring& value) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, Widen(texts::kSettingsKey).c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LONG written =
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    // Closed before the result is looked at, so that a failed write leaves no key open.
    RegCloseKey(key);
    return written == ERROR_SUCCESS;
}

std::string SettingsKey::Location() {
    return std::string("HKEY_CURRENT_USER\\") + texts::kSettingsKey;
}

}  // namespace tarvelin::win32
