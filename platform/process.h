// What a program is given by the system as it starts: standard descriptors it can rely on, and,
// for the command line, its arguments in UTF-8.
#pragma once

#include <string>
#include <vector>

namespace tarvelin {

// A program started with standard input, output or error closed would give that descriptor to
// the first file it opens, and write its messages into a group file: each closed one is opened
// on the null device instead. Windows hands a program no descriptor it did not inherit.
void OpenClosedStandardStreams();

// A command-line program's own main, called by the system's entry point (program_entry_*.cpp)
// with the arguments after the program's name in UTF-8, the standard streams settled, and a
// write past a file-size limit made to fail rather than to end the program.
int ProgramMain(const std::vector<std::string>& arguments);

}  // namespace tarvelin
