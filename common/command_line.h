// What a program's command line asks for: one set of rules for tarvelin, in both windows, and
// tarvelin-convert.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvelin {

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::vector<std::string> paths;  // the files or folder given
    std::string error;               // with UsageError, what was wrong, in French
};

// `arguments` without the program's name, at most `mostPaths` paths among them. "--" ends the
// options, so that a file named "-x" is still a path; any other argument starting with "-" is
// refused. On Windows "/?" asks for the help, as it does of Windows programs.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, std::size_t mostPaths);

}  // namespace tarvelin
