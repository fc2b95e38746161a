// The file system as the core reaches it: UTF-8 paths on every platform.
#pragma once

#include <fcntl.h>

#include <string>
#include <string_view>

// Flags that only POSIX systems have mean nothing elsewhere.
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace tarvelin {

// open(2) on a UTF-8 path, retried after EINTR. On Windows the file is opened in binary mode
// through the wide-character call, so that any name and paths past MAX_PATH work.
int OpenPath(const std::string& path, int flags, int mode = 0);

}  // namespace tarvelin
