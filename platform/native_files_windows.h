// What only the Windows half of the platform layer shares between its files.
#pragma once

namespace tarvelin {

// The errno value of a Windows error whose cause the messages tell apart, else `otherwise`.
int ErrnoOf(unsigned long error, int otherwise);

}  // namespace tarvelin
