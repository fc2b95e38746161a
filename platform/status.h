// What a call on the system came to, as a value: errno, which the next call may change, carries
// nothing from one call to another.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tarvelin {

// Nothing wrong, or the cause, an errno value or one of own_errors.h, and the path it concerns.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(int cause, std::string path) : cause_(cause), path_(std::move(path)) {}

    bool ok() const { return cause_ == 0; }
    // The same cause, said of `path`: calls on an open file don't know the name it was opened by.
    Status At(std::string path) const { return ok() ? Status() : Status(cause_, std::move(path)); }
    int cause() const { return cause_; }
    const std::string& path() const { return path_; }

private:
    int cause_ = 0;
    std::string path_;
};

// A value, or the failed Status that kept it from being had.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status failure) : status_(std::move(failure)) {}

    bool ok() const { return value_.has_value(); }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const Status& status() const { return status_; }

private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace tarvelin
