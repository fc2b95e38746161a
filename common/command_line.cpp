/*
 * Walks the arguments once, left to right, and returns at the first one that settles the outcome,
 * so "-x --help" is refused for "-x" and never reaches the help.
 */
#include "common/command_line.h"

#include "platform/conventions.h"

namespace tarvelin {

CommandLine ParseCommandLine(const std::vector<std::string>& arguments, std::size_t mostPaths) {
    CommandLine parsed;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        // A lone "-" is too short to be an option and counts as a path.
        const bool option = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        const bool windowsHelp = kSlashQuestionMarkAsksForHelp && !optionsEnded && argument == "/?";
        if (option && argument == "--") {
            // Only the first "--" is dropped; a second one is kept as a path.
            optionsEnded = true;
        } else if ((option && (argument == "--help" || argument == "-h")) || windowsHelp) {
            return {CommandLine::Action::Help, {}, {}};
        } else if (option && argument == "--version") {
            return {CommandLine::Action::Version, {}, {}};
        } else if (option) {
            return {CommandLine::Action::UsageError, {}, "option inconnue « " + argument + " »"};
        } else if (parsed.paths.size() == mostPaths) {
            return {CommandLine::Action::UsageError, {}, "un seul fichier ou dossier à la fois"};
        } else {
            parsed.paths.push_back(argument);
        }
    }
    // No path at all still gives Run: the caller must check for it.
    return parsed;
}

}  // namespace tarvelin
