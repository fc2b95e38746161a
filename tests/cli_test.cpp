// tarvelin-convert as a script sees it: exit status, standard output and standard error.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace tarvelin {
namespace {

using testing::ProgramRun;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

ProgramRun RunConverter(const TempDir& dir, const std::string& arguments) {
    return testing::RunProgram(TARVELIN_CONVERT, dir, arguments);
}

TEST(CliTest, ConvertsEveryFileSilently) {
    TempDir dir;
    WriteFile(dir / "a.txt", "1;;;;;  Jean 7;x;;G;\r\n");
    WriteFile(dir / "-b.txt", "2;;;;;Luc;;;H;\r\n");
    const ProgramRun outcome = RunConverter(dir, "a.txt -- -b.txt");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(ReadFile(dir / "a-G-x.csv"), testing::Lines("1;Jean\n"));
    EXPECT_EQ(ReadFile(dir / "-b-H.csv"), testing::Lines("2;Luc\n"));
}

TEST(CliTest, AFailedRunGoesOnWithTheNextFileAndExitsOne) {
    TempDir dir;
    WriteFile(dir / "short.txt", "1;2;3\n");
    WriteFile(dir / "good.txt", "1;;;;;n;;;G;\n");
    const ProgramRun outcome = RunConverter(dir, "missing.txt short.txt good.txt");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "Erreur lors de l'ouverture du fichier missing.txt\n"
              "Enregistrement incomplet (moins de neuf champs) à la ligne 1 du fichier "
              "short.txt\n");
    EXPECT_EQ(ReadFile(dir / "good-G.csv"), testing::Lines("1;n\n"));
}

TEST(CliTest, UsageErrorsExitTwoAndHelpPrintsUsage) {
    TempDir dir;
    for (const char* arguments : {"", "--verbose x.txt", "-x", "--"}) {
        const ProgramRun outcome = RunConverter(dir, arguments);
        EXPECT_EQ(outcome.status, 2) << arguments;
        EXPECT_NE(outcome.err.find("Usage : tarvelin-convert"), std::string::npos) << arguments;
        EXPECT_EQ(outcome.out, "") << arguments;
    }
    const ProgramRun help = RunConverter(dir, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage : tarvelin-convert"), std::string::npos);
}

}  // namespace
}  // namespace tarvelin
