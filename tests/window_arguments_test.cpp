// The window program's command line, read alike by both windows.
#include "common/window_arguments.h"

#include <gtest/gtest.h>

namespace tarvelin {
namespace {

// Runs a table of command lines through ParseWindowArguments and compares the action, path and
// error of each result with the row's. EXPECT rather than ASSERT lets the remaining rows run after
// a mismatch.
TEST(WindowArgumentsTest, OptionsEndAtDoubleDashAndUnknownOnesAreRefused) {
    using Action = WindowArguments::Action;
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        // Stays empty unless the action is Open: "export.txt --help" expects Help and no path,
        // though a file came first.
        std::string path;
        std::string error;
    };
    // After "--" a leading dash no longer makes an option, so "-- --version" opens a file named
    // "--version"; a lone "-" is a path too.
    const Case cases[] = {
        {{}, Action::Open, "", ""},
        {{"export.txt"}, Action::Open, "export.txt", ""},
        {{"--", "-x.txt"}, Action::Open, "-x.txt", ""},
        {{"-"}, Action::Open, "-", ""},
        {{"-h"}, Action::Help, "", ""},
        {{"export.txt", "--help"}, Action::Help, "", ""},
        {{"--version"}, Action::Version, "", ""},
        {{"--", "--version"}, Action::Open, "--version", ""},
        {{"--bogus"}, Action::UsageError, "", "option inconnue « --bogus »"},
        {{"-platform", "offscreen"}, Action::UsageError, "", "option inconnue « -platform »"},
        {{"a.txt", "b.txt"}, Action::UsageError, "", "un seul fichier ou dossier à la fois"},
    };
    for (const Case& line : cases) {
        const WindowArguments parsed = ParseWindowArguments(line.arguments);
        const std::string shown = line.arguments.empty() ? "(none)" : line.arguments.front();
        EXPECT_EQ(parsed.action, line.action) << shown;
        EXPECT_EQ(parsed.path, line.path) << shown;
        EXPECT_EQ(parsed.error, line.error) << shown;
    }
}

}  // namespace
}  // namespace tarvelin
