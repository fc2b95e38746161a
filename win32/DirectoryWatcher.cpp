#include "DirectoryWatcher.h"

#include "common/utf16.h"

namespace tarvelin::win32 {

void DirectoryWatcher::Watch(const std::wstring& directory) {
    Stop();
    const HANDLE change =
        FindFirstChangeNotificationW(ExtendedLengthPath(directory).c_str(), FALSE,
                                     FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
    if (change == INVALID_HANDLE_VALUE)
        return;  // F5 still reads the lists anew
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([window = window_, change, stop = stop_] {
        const HANDLE handles[] = {stop, change};
        while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            PostMessageW(window, WM_DIRECTORYCHANGED, 0, 0);
            if (!FindNextChangeNotification(change))
                break;
        }
        FindCloseChangeNotification(change);
    });
}

void DirectoryWatcher::Stop() {
    if (!thread_.joinable())
        return;
    SetEvent(stop_);
    thread_.join();
    CloseHandle(stop_);
    stop_ = nullptr;
}

}  // namespace tarvelin::win32
