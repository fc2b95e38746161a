/*
 * Reads the arguments from left to right: the first help, version or error decides the answer at
 * once, and otherwise the one path is kept.
 */
#include "common/window_arguments.h"

namespace tarvelin {

WindowArguments ParseWindowArguments(const std::vector<std::string>& arguments) {
    WindowArguments parsed;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        // A lone "-" counts as a path, and so does a second "--" after the first.
        const bool option = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (option && argument == "--") {
            optionsEnded = true;
        } else if (option && (argument == "--help" || argument == "-h")) {
            return {WindowArguments::Action::Help, {}, {}};
        } else if (option && argument == "--version") {
            return {WindowArguments::Action::Version, {}, {}};
        } else if (option) {
            return {
                WindowArguments::Action::UsageError, {}, "option inconnue « " + argument + " »"};
        } else if (!parsed.path.empty()) {
            return {
                WindowArguments::Action::UsageError, {}, "un seul fichier ou dossier à la fois"};
        } else {
            parsed.path = argument;
        }
    }
    // Without a path the action is still Open, with path left empty.
    return parsed;
}

}  // namespace tarvelin
