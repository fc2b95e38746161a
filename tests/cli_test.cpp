// tarvelin-convert as a script sees it: exit status, standard output and standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/build_system.h"

#ifndef TARVELIN_WINDOWS
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "reference_run.h"
#include "tarvelin_version.h"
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

TEST(CliTest, AnExportWithoutARecordSaysSoAndKeepsTheLastResult) {
    TempDir dir;
    WriteFile(dir / "export.txt", "Sourcename=x\r\n");
    WriteFile(dir / "export-A.csv", "1;old\n");
    const ProgramRun run = RunConverter(dir, "export.txt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "tarvelin-convert : Conversion terminée : aucun enregistrement converti ; les "
              "fichiers de groupe précédents sont restés en place.\n");
    EXPECT_EQ(ReadFile(dir / "export-A.csv"), "1;old\n");
}

TEST(CliTest, AFailedRunGoesOnWithTheNextFileAndExitsOne) {
    TempDir dir;
    WriteFile(dir / "short.txt", "1;2;3\n");
    WriteFile(dir / "good.txt", "1;;;;;n;;;G;\n");
    const ProgramRun outcome = RunConverter(dir, "missing.txt short.txt good.txt");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "tarvelin-convert : Erreur lors de l'ouverture du fichier missing.txt : fichier "
              "introuvable\n"
              "tarvelin-convert : Enregistrement incomplet (3 champs au lieu de 9) à la ligne 1 "
              "du fichier short.txt\n");
    EXPECT_EQ(ReadFile(dir / "good-G.csv"), testing::Lines("1;n\n"));
}

TEST(CliTest, TextAfterACtrlZStopsTheRunAndExitsOne) {
    TempDir dir;
    WriteFile(dir / "ends.txt", "1;;;;;n;;;G;\r\n\x1A\r\n");
    WriteFile(dir / "cut.txt",
              "1;;;;;n;;;G;\r\n\x1A"
              "2;;;;;m;;;H;\r\n");
    const ProgramRun ends = RunConverter(dir, "ends.txt");
    EXPECT_EQ(ends.status, 0);
    EXPECT_EQ(ends.err, "");
    const ProgramRun cut = RunConverter(dir, "cut.txt ends.txt");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err,
              "tarvelin-convert : Fin de fichier (Ctrl-Z) à la ligne 2 du fichier cut.txt : la "
              "suite n'est pas lue\n");
    EXPECT_EQ(ReadFile(dir / "cut-G.csv"), testing::Lines("1;n\n"));
    EXPECT_FALSE(std::filesystem::exists(testing::PathOf(dir / "cut-H.csv")));
    EXPECT_EQ(ReadFile(dir / "ends-G.csv"), testing::Lines("1;n\n"));
}

#ifdef TARVELIN_WINDOWS
TEST(CliTest, SlashQuestionMarkIsTheHelpOnWindows) {
    TempDir dir;
    const ProgramRun help = RunConverter(dir, "/?");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage : tarvelin-convert")) << help.out;
    EXPECT_EQ(help.err, "");
    // Windows has no signals to add to 128: an interrupted run ends with 1, and says so.
    EXPECT_NE(help.out.find("1 aussi après une interruption"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("SIGTERM"), std::string::npos) << help.out;
}
#endif

#ifdef TARVELIN_WINDOW
TEST(CliTest, TheWindowProgramAnswersWithoutADisplay) {
    // No display at all, as over ssh: every answer that needs no window still comes, in French.
    TempDir dir;
    const std::string noDisplay = "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM";
    const auto window = [&](const std::string& arguments) {
        return testing::RunProgram(TARVELIN_WINDOW, dir, arguments, noDisplay);
    };
    const ProgramRun bogus = window("--bogus");
    EXPECT_EQ(bogus.status, 2);
    EXPECT_EQ(bogus.out, "");
    EXPECT_EQ(bogus.err,
              "tarvelin : option inconnue « --bogus »\n"
              "tarvelin : « tarvelin --help » pour l'aide.\n");
    const ProgramRun help = window("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage : tarvelin [--] [FICHIER | DOSSIER]")) << help.out;
    const ProgramRun none = window("-- -x.txt");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err,
              "tarvelin : aucun affichage disponible : la fenêtre a besoin d'un affichage "
              "graphique (DISPLAY ou WAYLAND_DISPLAY) ; tarvelin-convert convertit sans "
              "fenêtre.\n");
}
#endif

TEST(CliTest, UsageErrorsExitTwoAndPointToHelp) {
    TempDir dir;
    const std::string pointer = "tarvelin-convert : « tarvelin-convert --help » pour l'aide.\n";
    const std::pair<const char*, std::string> cases[] = {
        {"", "tarvelin-convert : aucun fichier à convertir\n"},
        {"--", "tarvelin-convert : aucun fichier à convertir\n"},
        {"--verbose x.txt", "tarvelin-convert : option inconnue « --verbose »\n"},
        {"-x", "tarvelin-convert : option inconnue « -x »\n"}};
    for (const auto& [arguments, problem] : cases) {
        const ProgramRun outcome = RunConverter(dir, arguments);
        EXPECT_EQ(outcome.status, 2) << arguments;
        EXPECT_EQ(outcome.err, problem + pointer) << arguments;
        EXPECT_EQ(outcome.out, "") << arguments;
    }
}

TEST(CliTest, HelpAndVersionGoToStandardOutput) {
    TempDir dir;
    for (const char* option : {"--help", "-h"}) {
        const ProgramRun help = RunConverter(dir, option);
        EXPECT_EQ(help.status, 0) << option;
        EXPECT_TRUE(help.out.starts_with("Usage : tarvelin-convert")) << option;
        EXPECT_EQ(help.err, "") << option;
    }
    const ProgramRun version = RunConverter(dir, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tarvelin-convert " TARVELIN_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

#ifndef TARVELIN_WINDOWS

// What the converter wrote on its terminal, and how it ended.
struct TerminalRun {
    std::string output;
    int status;
};

// Runs the converter on `file` with its output on a pseudo-terminal, its progress line due at
// once. `whileRunning`, when given, runs beside it with its process and the terminal.
TerminalRun RunOnTerminal(const TempDir& dir, const std::string& file,
                          const std::function<void(pid_t child, int terminal)>& whileRunning = {},
                          const char* progressDelayMs = "0",
                          const testing::RunHolds* holds = nullptr) {
    int terminal;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (::chdir(dir.path().c_str()) == 0) {
            ::setenv("TARVELIN_PROGRESS_DELAY", progressDelayMs, 1);
            if (holds != nullptr) {
                ::setenv("TARVELIN_PAUSE", holds->moments().c_str(), 1);
                ::setenv("TARVELIN_PAUSE_DIR", holds->folder().path().c_str(), 1);
            }
            ::execl(TARVELIN_CONVERT, TARVELIN_CONVERT, file.c_str(), nullptr);
        }
        ::_exit(127);
    }
    std::jthread beside;
    if (whileRunning)
        beside = std::jthread(whileRunning, child, terminal);
    std::string output;
    char block[4096];
    for (ssize_t count; (count = ::read(terminal, block, sizeof block)) > 0;)
        output.append(block, count);  // the read fails with EIO once the child is gone
    int status;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status)};
}

// A run on a terminal that `signal` interrupts once it is held at `moment`; heard, the signal
// lets the run go on.
TerminalRun InterruptOnceHeld(const TempDir& dir, const std::string& file, const char* moment,
                              int signal) {
    const testing::RunHolds holds(moment);
    const auto interrupt = [&](pid_t child, int) {
        ASSERT_TRUE(holds.WaitUntilHeld(0));
        ::kill(child, signal);
    };
    return RunOnTerminal(dir, file, interrupt, "0", &holds);
}

// What a terminal shows of `output`: a carriage return goes back to the start of the line,
// and what follows writes over it.
std::vector<std::string> Screen(const std::string& output) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : output) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    for (std::string& line : lines)
        line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

TEST(CliTest, OnATerminalALongRunShowsOneLineThatOnlyTheMessagesOutlast) {
    TempDir dir;
    std::string exportText;
    for (int i = 0; i < 200000; ++i)
        exportText += testing::Line(std::to_string(i), "n", "", "", "A");
    WriteFile(dir / "export.txt", exportText + "1;2\n");
    const std::string output = RunOnTerminal(dir, "export.txt").output;
    EXPECT_NE(output.find("\rexport.txt :"), std::string::npos) << output;
    EXPECT_NE(output.find(" Mio/s)"), std::string::npos) << output;
    const std::string message =
        "tarvelin-convert : Enregistrement incomplet (2 champs au lieu de 9) à la ligne 200001 "
        "du fichier export.txt";
    EXPECT_EQ(Screen(output), (std::vector<std::string>{message, ""}));

    // Not on a terminal, only the message.
    const ProgramRun piped = testing::RunProgram(TARVELIN_CONVERT, dir, "export.txt",
                                                 "export TARVELIN_PROGRESS_DELAY=0");
    EXPECT_EQ(piped.err, message + "\n");
}

TEST(CliTest, TheSpeedCountsTheExportsBytesOnly) {
    // A small export over many old files: moving them is no reading.
    TempDir dir;
    const std::string exportText = testing::RecordsOverGroups(2000, 2);
    WriteFile(dir / "export.txt", exportText);
    for (int i = 0; i < 5000; ++i)
        WriteFile(dir / ("export-old" + std::to_string(i) + ".csv"), "old\n");
    // Held as the export's reading begins, for longer than the line's delay: the export over
    // that time is some 0.6 Mio/s, far below what counting the 5,000 old files would show (tens
    // of Mio/s), on any machine.
    constexpr auto kHeld = std::chrono::milliseconds(100);
    const testing::RunHolds holds("stage:converting");
    const auto holdAWhile = [&](pid_t, int) {
        ASSERT_TRUE(holds.WaitUntilHeld(0));
        std::this_thread::sleep_for(kHeld);
        holds.Release(0);
    };
    const std::string output = RunOnTerminal(dir, "export.txt", holdAWhile, "10", &holds).output;
    const std::regex speed(R"(\((\d+),(\d) Mio/s\))");
    int shown = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), speed);
         it != std::sregex_iterator(); ++it, ++shown) {
        const double mebibytesPerSecond = std::stod((*it)[1].str() + "." + (*it)[2].str());
        // By the time the run goes on, the whole export could have been read at most.
        const double held = std::chrono::duration<double>(kHeld).count();
        EXPECT_LE(mebibytesPerSecond, exportText.size() / held / (1 << 20) + 0.05);
    }
    EXPECT_GT(shown, 0) << output;
}

TEST(CliTest, AnInterruptGivesTheFolderBackAndExitsWith128PlusTheSignal) {
    struct Case {
        int signal;
        bool typed;  // Ctrl-C on the terminal, rather than a signal from another process
    };
    for (const Case& interrupt : {Case{SIGINT, true}, Case{SIGTERM, false}, Case{SIGHUP, false}}) {
        SCOPED_TRACE(interrupt.signal);
        TempDir dir;
        WriteFile(dir / "export.txt", testing::RecordsOverGroups(200000, 2));
        WriteFile(dir / "export-G0.csv", "1;old\n");
        WriteFile(dir / "export-C.csv", "3;old\n");
        const auto before = testing::ReadDirectory(dir.path());
        // Once the first records are in the new files.
        const testing::RunHolds holds("records:1");
        const auto interruptWhileHeld = [&](pid_t child, int terminal) {
            ASSERT_TRUE(holds.WaitUntilHeld(0));
            // Heard, the interrupt lets the run go on.
            if (interrupt.typed)
                EXPECT_EQ(::write(terminal, "\x03", 1), 1);
            else
                ::kill(child, interrupt.signal);
        };
        const TerminalRun run = RunOnTerminal(dir, "export.txt", interruptWhileHeld, "0", &holds);
        EXPECT_EQ(run.status, 128 + interrupt.signal);
        EXPECT_EQ(Screen(run.output),
                  (std::vector<std::string>{"tarvelin-convert : export.txt : Conversion annulée : "
                                            "les fichiers "
                                            "de groupe sont restés tels qu'ils étaient.",
                                            ""}))
            << run.output;
        EXPECT_EQ(testing::ReadDirectory(dir.path()), before);
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, before.size());  // nothing hidden left behind
    }
}

TEST(CliTest, WhileAnInterruptedRunGivesTheFolderBackTheLineSaysSo) {
    TempDir dir;
    WriteFile(dir / "export.txt", testing::RecordsOverGroups(400000, 20000));
    WriteFile(dir / "export-old.csv", "old\n");
    // Once thousands of group files are made, which then have to go.
    const TerminalRun run = InterruptOnceHeld(dir, "export.txt", "files:5000", SIGINT);
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_NE(run.output.find("export.txt : abandon… "), std::string::npos) << run.output;
    EXPECT_EQ(testing::ReadDirectory(dir.path()).size(), 2u);
}

TEST(CliTest, AnInterruptOnceTheResultIsCompleteEndsWithThatResult) {
    // The interrupt comes once the result is told, before the old files it replaced go.
    TempDir dir;
    const std::string exportText = testing::RecordsOverGroups(2000, 20);
    WriteFile(dir / "export.txt", exportText);
    for (int i = 0; i < 200; ++i)
        WriteFile(dir / ("export-old" + std::to_string(i) + ".csv"), "old\n");
    const TerminalRun run = InterruptOnceHeld(dir, "export.txt", "result", SIGTERM);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Screen(run.output),
              (std::vector<std::string>{"tarvelin-convert : interruption reçue trop tard pour "
                                        "annuler : export.txt est converti.",
                                        ""}))
        << run.output;
    std::map<std::string, std::string> outputs;
    for (const auto& [name, contents] : testing::ReadDirectory(dir.path())) {
        if (name != "export.txt")
            outputs[dir / name] = contents;
    }
    EXPECT_EQ(outputs,
              testing::PerRecordLoop(exportText, dir / "export.txt", dir / "export").files);
}

#endif

}  // namespace
}  // namespace tarvelin
