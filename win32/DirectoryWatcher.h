// Tells a window when other programs change the directory it shows.
#pragma once

#include <windows.h>

#include <string>
#include <thread>

namespace tarvelin::win32 {

// Sent to the window, from the watching thread, after a change in the watched directory.
constexpr UINT WM_DIRECTORYCHANGED = WM_APP + 1;

class DirectoryWatcher {
public:
    explicit DirectoryWatcher(HWND window) : window_(window) {}
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;
    ~DirectoryWatcher() { Stop(); }

    // Watches `directory` (its files and folders, not deeper, and its own name) instead of the
    // one before.
    void Watch(const std::wstring& directory);

private:
    void Stop();

    HWND window_;
    HANDLE stop_ = nullptr;
    std::thread thread_;
};

}  // namespace tarvelin::win32
