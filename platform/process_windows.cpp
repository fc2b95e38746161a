/*
 * Nothing is reopened here, so shared code can call this on either system.
 */
#include "platform/process.h"

namespace tarvelin {

void OpenClosedStandardStreams() {}

}  // namespace tarvelin
