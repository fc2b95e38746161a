// Causes of the program's own, carried where the system's error numbers are: negative, so that
// no system's number is ever taken for one.
#pragma once

namespace tarvelin {

inline constexpr int kNotARegularFile = -1;  // a FIFO, a device
inline constexpr int kFileInUse = -2;        // open in another program, on Windows
inline constexpr int kInternalError = -3;    // a fault of the program's own
inline constexpr int kForeignLink = -4;      // another user's symbolic link on the way to a file
inline constexpr int kNotPrivate = -5;       // a folder another user owns or may reach, or a link

}  // namespace tarvelin
