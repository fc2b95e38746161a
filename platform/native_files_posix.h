// What only the POSIX half of the platform layer shares between its files.
#pragma once

#include "platform/open_flags.h"

namespace tarvelin {

// open(2)'s flags for `flags`, O_CLOEXEC among them.
int SystemFlags(OpenFlags flags);

}  // namespace tarvelin
