// Keeps two conversions of one base from running at once: their group files would mix.
#pragma once

#include <string>

namespace tarvelin {

// A lock on a base path, held by the system, so that a crash or a kill releases it. It lives in
// a hidden file beside the group files, which the holder removes when it is done.
class BaseLock {
public:
    enum class State {
        Held,
        Busy,         // another conversion holds it
        Unavailable,  // the folder takes no lock file; the run goes on without one
    };

    explicit BaseLock(const std::string& base);
    BaseLock(const BaseLock&) = delete;
    BaseLock& operator=(const BaseLock&) = delete;
    ~BaseLock();

    State state() const { return state_; }

    // The lock file of a base: ".name.tarvelin-lock" beside it.
    static std::string FileName(const std::string& base);

private:
    std::string path_;
    State state_ = State::Unavailable;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace tarvelin
