// The command line, read alike by the window, in both its versions, and tarvelin-convert.
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/build_system.h"

namespace tarvelin {
namespace {

// Runs a table of argument lists through ParseCommandLine and compares the action, the paths and
// the French error text with what the row expects. Options are recognised before or after a path
// until "--"; past it, "--version" is just a path. A refused line yields no paths, not even those
// that came before the unknown option.
TEST(CommandLineTest, OptionsEndAtDoubleDashAndUnknownOnesAreRefused) {
    using Action = CommandLine::Action;
    // The largest std::size_t, so no row can exceed it: three paths pass here, where a limit of 1
    // refuses a second.
    constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();
    struct Case {
        std::vector<std::string> arguments;
        std::size_t mostPaths;  // 1 for the window, any number for tarvelin-convert
        Action action;
        std::vector<std::string> paths;
        std::string error;
    };
    // A lone "-" is a path, not an option. "/?" asks for help only on Windows, since elsewhere a
    // slash begins an absolute path.
    const Case cases[] = {
        {{}, 1, Action::Run, {}, ""},
        {{"export.txt"}, 1, Action::Run, {"export.txt"}, ""},
        {{"--", "-x.txt"}, 1, Action::Run, {"-x.txt"}, ""},
        {{"-"}, 1, Action::Run, {"-"}, ""},
        {{"-h"}, 1, Action::Help, {}, ""},
        {{"export.txt", "--help"}, 1, Action::Help, {}, ""},
        {{"--version"}, 1, Action::Version, {}, ""},
        {{"--", "--version"}, 1, Action::Run, {"--version"}, ""},
        {{"--bogus"}, 1, Action::UsageError, {}, "option inconnue « --bogus »"},
        {{"-platform", "offscreen"}, 1, Action::UsageError, {}, "option inconnue « -platform »"},
        {{"a.txt", "b.txt"}, 1, Action::UsageError, {}, "un seul fichier ou dossier à la fois"},
        {{"a.txt", "--", "-b.txt", "c.txt"}, kAny, Action::Run, {"a.txt", "-b.txt", "c.txt"}, ""},
        {{"a.txt", "--bogus", "b.txt"},
         kAny,
         Action::UsageError,
         {},
         "option inconnue « --bogus »"},
#ifdef TARVELIN_WINDOWS
        {{"/?"}, 1, Action::Help, {}, ""},
        {{"--", "/?"}, kAny, Action::Run, {"/?"}, ""},
#else
        {{"/?"}, kAny, Action::Run, {"/?"}, ""},
#endif
    };
    for (const Case& line : cases) {
        const CommandLine parsed = ParseCommandLine(line.arguments, line.mostPaths);
        // The first row has no arguments, and front() on an empty vector is undefined.
        const std::string shown = line.arguments.empty() ? "(none)" : line.arguments.front();
        EXPECT_EQ(parsed.action, line.action) << shown;
        EXPECT_EQ(parsed.paths, line.paths) << shown;
        EXPECT_EQ(parsed.error, line.error) << shown;
    }
}

}  // namespace
}  // namespace tarvelin
