// What only the Windows half of the platform layer shares between its files.
#pragma once

#include <string>

#include "platform/status.h"

namespace tarvelin {

// The errno value of a Windows error whose cause the messages tell apart, else `otherwise`.
int ErrnoOf(unsigned long error, int otherwise);

// What the system's call just failed for (GetLastError), said of `path`.
Status SystemError(int otherwise, std::string path = {});

}  // namespace tarvelin
