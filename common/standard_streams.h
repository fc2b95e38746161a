// The standard descriptors a program may be started without.
#pragma once

namespace tarvelin {

// A program started with standard input, output or error closed would give that descriptor to
// the first file it opens, and write its messages into a group file: each closed one is opened
// on the null device instead. Windows hands a program no descriptor it did not inherit.
void OpenClosedStandardStreams();

}  // namespace tarvelin
