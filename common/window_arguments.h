// What the window program's command line asks for: the same rules for both windows.
#pragma once

#include <string>
#include <vector>

namespace tarvelin {

struct WindowArguments {
    enum class Action { Open, Help, Version, UsageError };
    Action action = Action::Open;
    std::string path;   // the file or folder to show, if any
    std::string error;  // with UsageError, what was wrong, in French
};

// `arguments` without the program's name. "--" ends the options, so that a file named "-x"
// still opens; any other argument starting with "-" is refused, as tarvelin-convert does.
WindowArguments ParseWindowArguments(const std::vector<std::string>& arguments);

}  // namespace tarvelin
