/*
 * Waits on a worker thread for changes in one directory and posts a message to the window for each
 * signal, so the window's own thread does the rereading. Watch ends the previous thread through
 * Stop before starting another, so at most one runs. The thread closes the change handles, and
 * Stop closes the event once the thread has ended.
 */
#include "DirectoryWatcher.h"

#include <filesystem>
#include <vector>

#include "platform/utf16.h"

namespace tarvelin::win32 {

void DirectoryWatcher::Watch(const std::wstring& directory) {
    Stop();
    std::vector<HANDLE> changes;
    const auto watch = [&changes](const std::wstring& path, DWORD what) {
        const HANDLE change =
            FindFirstChangeNotificationW(ExtendedLengthPath(path).c_str(), FALSE, what);
        if (change != INVALID_HANDLE_VALUE)
            changes.push_back(change);
    };
    watch(directory, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
    // The folder's own handle sees nothing when the folder itself is deleted or renamed: the
    // folder above sees its name go.
    const std::wstring parent = std::filesystem::path(directory).parent_path().wstring();
    // A root is its own parent and has no folder above to watch.
    if (parent != directory)
        watch(parent, FILE_NOTIFY_CHANGE_DIR_NAME);
    if (changes.empty())
        return;  // F5 still reads the lists anew
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The stop event goes first: when several handles are signalled the lowest index is reported,
    // so stopping wins over pending changes.
    changes.insert(changes.begin(), stop_);
    thread_ = std::thread([window = window_, changes] {
        const auto count = static_cast<DWORD>(changes.size());
        for (;;) {
            const DWORD signalled =
                WaitForMultipleObjects(count, changes.data(), FALSE, INFINITE) - WAIT_OBJECT_0;
            // A failed wait also ends up at or above `count`, and ends the thread instead of
            // spinning.
            if (signalled == 0 || signalled >= count)
                break;
            PostMessageW(window, WM_DIRECTORYCHANGED, 0, 0);
            // Arms the handle again; without this it would stay signalled and flood the window
            // with messages.
            if (!FindNextChangeNotification(changes[signalled]))
                break;
        }
        for (DWORD i = 1; i < count; ++i)
            FindCloseChangeNotification(changes[i]);
    });
}

void DirectoryWatcher::Stop() {
    if (!thread_.joinable())
        return;
    SetEvent(stop_);
    thread_.join();
    // Closed only after the join, since the thread waits on it until then.
    CloseHandle(stop_);
    stop_ = nullptr;
}

}  // namespace tarvelin::win32
