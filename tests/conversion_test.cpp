// Whole runs of ConvertFile over small exports in a temporary directory.
#include "conversion/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/folder_settler.h"
#include "conversion/messages.h"
#include "conversion/parse/name_trim.h"
#include "conversion/run/base_lock.h"
#include "conversion/run/conversion_run.h"
#include "platform/build_system.h"
#include "reference_run.h"
#include "test_support.h"

namespace tarvelin {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Files = std::map<std::string, std::string>;
using testing::Line;
using testing::Lines;
using testing::MakeFifo;
using testing::MessageLog;
using testing::ReadDirectory;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string OpenError(const std::string& path) {
    return std::string(messages::kOpenError) + path;
}

class ConversionTest : public ::testing::Test {
protected:
    // Writes the export, converts it, and answers what ConvertFile answered.
    bool Convert(const std::string& contents, const std::string& name = "export.txt") {
        WriteFile(dir / name, contents);
        return ConvertFile(dir / name, log.sink()).converted;
    }
    // The files of the directory other than the export.
    Files Outputs(const std::string& exportName = "export.txt") {
        Files files = ReadDirectory(dir.path());
        files.erase(exportName);
        return files;
    }

    TempDir dir;
    MessageLog log;
};

TEST_F(ConversionTest, KeyFieldsNameTheGroupFile) {
    const std::string exportText =
        "Sourcename=x\r\nPassword=y\r\n" + Line("1", " Dupont (Jean) 12", "x", "y", "A") +
        Line("2", "Martin", "", "y", "A") + Line("3", "12345", "", "", "A") +
        Line("4", "nowhere", "x", "", "") + Line("5", "B\xE9rang\xE8re 9", "x", "y", "A") +
        Line(" 6 ", "  ", "x", "", "A");
    EXPECT_TRUE(Convert(exportText));
    EXPECT_EQ(Outputs(),
              (Files{{"export-A-x.csv", Lines("1;Dupont (Jean)\n5;B\xE9rang\xE8re\n 6 ;\n")},
                     {"export-A-y.csv", Lines("2;Martin\n")},
                     {"export-A.csv", Lines("3;\n")}}));
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(ConversionTest, SecondRunGivesTheSameFilesNotDoubledOnes) {
    const std::string exportText = Line("1", "a", "x", "", "G") + Line("2", "b", "x", "", "G");
    ASSERT_TRUE(Convert(exportText));
    const Files first = Outputs();
    ASSERT_TRUE(Convert(exportText));
    EXPECT_EQ(Outputs(), first);
    EXPECT_EQ(first.at("export-G-x.csv"), Lines("1;a\n2;b\n"));
}

TEST_F(ConversionTest, OldOutputsOfTheBaseGoAndNothingElse) {
    SKIP_ON_WINDOWS("names differ in case and dot files are hidden only on POSIX systems");
    const Files untouched = {{"export-.txt", "k"},     {"export.csv", "k"},  {"export-A.CSV", "k"},
                             {"Export-A.csv", "k"},    {"exportA.csv", "k"}, {"other-A.csv", "k"},
                             {"export-A.csv.bak", "k"}};
    for (const auto& [name, contents] : untouched)
        WriteFile(dir / name, contents);
    for (const char* name : {"export-notes.csv", "export-.csv", ".x-export-A.csv"}) {
        WriteFile(dir / name, "old");
    }
    WriteFile(dir / ".hidden-A.csv", "old");
    // The old outputs go, and the new one comes.
    const std::string oneRecord = "Delimiter=;\r\npassword\r\n" + Line("1", "n", "", "", "Z");
    EXPECT_TRUE(Convert(oneRecord));
    Files expected = untouched;
    expected[".x-export-A.csv"] = "old";
    expected[".hidden-A.csv"] = "old";
    expected["export-Z.csv"] = Lines("1;n\n");
    EXPECT_EQ(Outputs(), expected);
    EXPECT_TRUE(Convert(oneRecord, ".hidden.txt"));
    EXPECT_FALSE(fs::exists(dir / ".hidden-A.csv"));
}

TEST_F(ConversionTest, WildcardCharactersOfTheBaseAreLiteral) {
    SKIP_ON_WINDOWS("Windows refuses \"*\" and \"?\" in names");
    for (const char* name : {"e*-A.csv", "e?-A.csv", "e[x]-A.csv", "ex-A.csv"}) {
        WriteFile(dir / name, "old");
    }
    EXPECT_TRUE(Convert(Line("1", "n", "", "", "Z"), "e*.txt"));
    EXPECT_FALSE(fs::exists(dir / "e*-A.csv"));
    for (const char* name : {"e?-A.csv", "e[x]-A.csv", "ex-A.csv"}) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
}

TEST_F(ConversionTest, MatchingLinksGoButNotTheirTargetsAndOtherKindsStay) {
#ifdef TARVELIN_WINDOWS
    GTEST_SKIP() << "symbolic links need a privilege on Windows, and it has no FIFOs";
#endif
    TempDir elsewhere;
    WriteFile(elsewhere / "target.csv", "keep");
    fs::create_symlink(elsewhere / "target.csv", dir / "export-L.csv");
    fs::create_directory(dir / "export-D.csv");
    ASSERT_TRUE(MakeFifo(dir / "export-F.csv"));
    EXPECT_TRUE(Convert(Line("1", "a", "", "", "L")));
    EXPECT_FALSE(fs::is_symlink(dir / "export-L.csv"));
    EXPECT_EQ(ReadFile(dir / "export-L.csv"), Lines("1;a\n"));
    EXPECT_EQ(ReadFile(elsewhere / "target.csv"), "keep");
    EXPECT_TRUE(fs::is_directory(dir / "export-D.csv"));
    EXPECT_TRUE(fs::is_fifo(dir / "export-F.csv"));
}

TEST_F(ConversionTest, BasePathIsCutAtTheFileNamesLastDot) {
    fs::create_directory(dir / "my.dir");
    WriteFile(dir / "my-A.csv", "parent's");
    EXPECT_TRUE(Convert(Line("1", "a", "", "", "A"), "my.dir/export"));
    EXPECT_EQ(ReadFile(dir / "my.dir/export-A.csv"), Lines("1;a\n"));
    EXPECT_EQ(ReadFile(dir / "my-A.csv"), "parent's");

    EXPECT_TRUE(Convert(Line("1", "a", "", "", "A"), "archive.tar.txt"));
    EXPECT_EQ(ReadFile(dir / "archive.tar-A.csv"), Lines("1;a\n"));
}

TEST_F(ConversionTest, UnopenableExportChangesNothing) {
    WriteFile(dir / "export-A.csv", "old");
    fs::create_directory(dir / "folder.txt");
    WriteFile(dir / "folder-A.csv", "old");
    WriteFile(dir / "fifo-A.csv", "old");
    std::vector<std::pair<std::string, std::string>> unopenable = {
        {dir / "missing.txt", "fichier introuvable"},
        {dir / "folder.txt", "c'est un dossier"},
        {"", "fichier introuvable"}};
    if (MakeFifo(dir / "fifo.txt"))
        unopenable.emplace_back(dir / "fifo.txt", "ce n'est pas un fichier ordinaire");
    for (const auto& [path, cause] : unopenable) {
        log.messages.clear();
        EXPECT_FALSE(ConvertFile(path, log.sink()));
        EXPECT_EQ(log.messages, std::vector<std::string>{OpenError(path) + " : " + cause});
    }
    EXPECT_EQ(ReadDirectory(dir.path()),
              (Files{{"export-A.csv", "old"}, {"folder-A.csv", "old"}, {"fifo-A.csv", "old"}}));
}

// A record that stops the run: the earlier records are written, the later ones are not.
struct StopCase {
    const char* name;
    std::string stoppingLine;
    std::string message;  // with {dir} for the directory
};
void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class ConversionStopTest : public ConversionTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ConversionStopTest, StopsAfterTheRecordsBefore) {
    fs::create_directory(dir / "export-Dir.csv");
    if (!MakeFifo(dir / "export-Fifo.csv") && std::string(GetParam().name) == "GroupFileIsAFifo")
        GTEST_SKIP() << "no FIFOs on this platform";
    const std::string exportText = "Password\r\n" + Line("1", "a", "", "", "A") +
                                   Line("2", "b", "", "", "B") + GetParam().stoppingLine +
                                   Line("3", "c", "", "", "A");
    EXPECT_FALSE(Convert(exportText));
    std::string message = GetParam().message;
    message.replace(message.find("{dir}/"), 6, dir / "");
    EXPECT_EQ(log.messages, std::vector<std::string>{message});
    EXPECT_EQ(Outputs(),
              (Files{{"export-A.csv", Lines("1;a\n")}, {"export-B.csv", Lines("2;b\n")}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionStopTest,
    ::testing::Values(
        StopCase{"EightFields", "x;x;x;x;x;x;x;x\r\n",
                 "Enregistrement incomplet (8 champs au lieu de 9) à la ligne 4 du fichier "
                 "{dir}/export.txt"},
        StopCase{"Backslash", Line("9", "z", "", "", "A\\B"),
                 "Erreur lors de l'ouverture du fichier {dir}/export-A\\B.csv : caractère « \\ » "
                 "interdit dans un nom de groupe (ligne 4)"},
        StopCase{"Slash", Line("9", "z", "..", "", "A/.."),
                 "Erreur lors de l'ouverture du fichier {dir}/export-A/..-...csv : caractère « / » "
                 "interdit dans un nom de groupe (ligne 4)"},
        StopCase{"ColonInField7", Line("9", "z", "c:", "", "A"),
                 "Erreur lors de l'ouverture du fichier {dir}/export-A-c:.csv : caractère « : » "
                 "interdit dans un nom de groupe (ligne 4)"},
        StopCase{"SlashInField8", Line("9", "z", "", "x/y", "A"),
                 "Erreur lors de l'ouverture du fichier {dir}/export-A-x/y.csv : caractère « / » "
                 "interdit dans un nom de groupe (ligne 4)"},
        StopCase{"Nul", Line("9", "z", "", "", "A\0B"s),
                 "Erreur lors de l'ouverture du fichier {dir}/export-A\0B.csv : caractère NUL "
                 "interdit dans un nom de groupe (ligne 4)"s},
        StopCase{"GroupFileIsADirectory", Line("9", "z", "", "", "Dir"),
                 "Erreur lors de l'ouverture du fichier {dir}/export-Dir.csv : c'est un dossier "
                 "(ligne 4)"},
        StopCase{
            "GroupFileIsAFifo", Line("9", "z", "", "", "Fifo"),
            "Erreur lors de l'ouverture du fichier {dir}/export-Fifo.csv : ce n'est pas un fichier "
            "ordinaire (ligne 4)"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConversionTest, UnusedField8MayHoldAnything) {
    EXPECT_TRUE(Convert(Line("1", "a", "x", "/:\\", "A")));
    EXPECT_EQ(Outputs(), (Files{{"export-A-x.csv", Lines("1;a\n")}}));
}

TEST_F(ConversionTest, TwoKeysNamingOneFileShareItInExportOrder) {
    EXPECT_TRUE(Convert(Line("1", "a", "x", "", "A") + Line("2", "b", "", "", "A-x") +
                        Line("3", "c", "x", "", "A")));
    EXPECT_EQ(Outputs(), (Files{{"export-A-x.csv", Lines("1;a\n2;b\n3;c\n")}}));
}

// Key fields enter file names in UTF-8, whichever of the two encodings the export used.
struct KeyCase {
    const char* name;
    std::string field7;
    std::string field9;
    std::string fileName;  // empty: the open is refused
};
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class KeyEncodingTest : public ConversionTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyEncodingTest, NamesTheGroupFileInUtf8) {
    const KeyCase& key = GetParam();
#ifdef TARVELIN_WINDOWS
    if (key.fileName.empty())
        GTEST_SKIP() << "Windows names count UTF-16 units, which UTF-8 does not make more";
#endif
    const bool converted = Convert(Line("1", "Jean", key.field7, "", key.field9));
    if (key.fileName.empty()) {
        EXPECT_FALSE(converted);
        EXPECT_EQ(Outputs(), Files{});
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_TRUE(log.messages[0].starts_with(OpenError(dir / "export-\xC3\xA9\xC3\xA9")));
    } else {
        EXPECT_TRUE(converted);
        EXPECT_EQ(Outputs(), (Files{{key.fileName, Lines("1;Jean\n")}}));
        EXPECT_TRUE(log.messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyEncodingTest,
    ::testing::Values(
        KeyCase{"Ascii", "x", "Compta", "export-Compta-x.csv"},
        KeyCase{"Utf8", "", "Comptabilit\xC3\xA9", "export-Comptabilit\xC3\xA9.csv"},
        KeyCase{"Windows1252", "", "Comptabilit\xE9", "export-Comptabilit\xC3\xA9.csv"},
        KeyCase{"OneOfEach", "caf\xC3\xA9", "\xE9t\xE9",
                "export-\xC3\xA9t\xC3\xA9-caf\xC3\xA9.csv"},
        KeyCase{"EachPartOnItsOwn", "\x80", "\xE2\x82\xAC", "export-\xE2\x82\xAC-\xE2\x82\xAC.csv"},
        // Not UTF-8 as a whole, so every byte is read as Windows-1252.
        KeyCase{"MixedInOneField", "", "\xC3\xA9\xE9", "export-\xC3\x83\xC2\xA9\xC3\xA9.csv"},
        KeyCase{"UndefinedBytes", "\x8D", "A\x81\x9D", "export-A\xC2\x81\xC2\x9D-\xC2\x8D.csv"},
        // 124 bytes as read, 248 in UTF-8: past the longest name a directory entry holds.
        KeyCase{"GrowsPastTheNameLimit", "", std::string(124, '\xE9'), ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConversionTest, BothEncodingsOfOneKeyShareItsFileInExportOrder) {
    EXPECT_TRUE(
        Convert("1;b;c;d;e;Jean;;;Comptabilit\xE9;\r\n2;b;c;d;e;Marie;;;Comptabilit\xC3\xA9;\r\n"));
    EXPECT_EQ(Outputs(), (Files{{"export-Comptabilit\xC3\xA9.csv", Lines("1;Jean\n2;Marie\n")}}));
}

// Field 1 and field 6 are the user's data: written as read, never transcoded.
TEST_F(ConversionTest, WrittenFieldsKeepTheirBytes) {
    EXPECT_TRUE(Convert(Line("n\xB0 1", "\xE9lodie", "", "", "A")));
    EXPECT_EQ(Outputs(), (Files{{"export-A.csv", Lines("n\xB0 1;\xE9lodie\n")}}));
}

TEST_F(ConversionTest, AKeyWithANulIsRefusedEvenWhenItSpellsAnotherGroupsKey) {
    // Field 9 "A", field 7 "x" is found by "A", a NUL, "x": a field 9 of those three bytes must
    // not find it.
    EXPECT_FALSE(Convert(Line("1", "a", "x", "", "A") + Line("2", "b", "", "", "A\0x"s)));
    EXPECT_EQ(Outputs(), (Files{{"export-A-x.csv", Lines("1;a\n")}}));
    EXPECT_EQ(log.messages, std::vector<std::string>{
                                OpenError(dir / "export-A\0x.csv"s) +
                                " : caractère NUL interdit dans un nom de groupe (ligne 2)"});
}

// Every entry of a directory, hidden ones and folders too, with a regular file's contents.
Files EverythingIn(const fs::path& directory) {
    Files entries;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = testing::Utf8(entry.path().filename());
        entries[name] = entry.is_regular_file() ? ReadFile(testing::Utf8(entry.path())) : "<dir>";
    }
    return entries;
}

TEST_F(ConversionTest, AnnulerAtAnyMomentGivesTheFolderBackAsItWas) {
#ifdef TARVELIN_WINDOWS
    // Files are made and removed slowly under Wine.
    constexpr int kGroups = 150;
    constexpr std::size_t kStops = 8;
#else
    constexpr int kGroups = 700;
    constexpr std::size_t kStops = 23;
#endif
    // Many groups, so that the run opens files between checks, spills and writes out in
    // several blocks; old outputs to replace, one of them read-only.
    std::string exportText;
    for (int i = 0; i < 6000; ++i)
        exportText +=
            Line(std::to_string(i), "nom", i % 3 ? "x" : "", "", "K" + std::to_string(i % kGroups));
    const Files old = {{"export-K1-x.csv", "old 1\n"},
                       {"export-K3.csv", "old 3\n"},
                       {"export-notes.csv", "notes\n"},
                       {"export-ro.csv", "read-only\n"}};
    const RunOptions options{{1, 4096}, 16 << 10, std::chrono::milliseconds(0)};
    const auto prepare = [&] {
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            fs::permissions(entry.path(), fs::perms::owner_all);
            fs::remove_all(entry.path());
        }
        WriteFile(dir / "export.txt", exportText);
        for (const auto& [name, contents] : old)
            WriteFile(dir / name, contents);
        fs::permissions(testing::PathOf(dir / "export-ro.csv"), fs::perms::owner_read);
    };
    // A run that is never stopped counts the moments it offers, and those before its commit.
    prepare();
    const Files before = EverythingIn(dir.path());
    std::size_t moments = 0;
    std::size_t beforeCommit = 0;
    RunOptions counted = options;
    counted.pause = [&](RunPoint point, std::uint64_t) {
        if (point == RunPoint::FilesOnDisk)
            beforeCommit = moments;
        return false;
    };
    ASSERT_TRUE(ConvertFile(
        dir / "export.txt", log.sink(), [&](std::uint64_t, std::uint64_t) { return ++moments > 0; },
        counted));
    const Files converted = EverythingIn(dir.path());
    ASSERT_GT(moments, 20u);
    for (std::size_t stopAt = 1; stopAt < moments;
         stopAt += std::max<std::size_t>(1, moments / kStops)) {
        SCOPED_TRACE(stopAt);
        prepare();
        log.messages.clear();
        std::size_t calls = 0;
        const ConversionSummary summary = ConvertFile(
            dir / "export.txt", log.sink(),
            [&](std::uint64_t, std::uint64_t) { return ++calls < stopAt; }, options);
        if (summary.converted) {
            // Asked once the result was committed: too late to stop.
            EXPECT_GT(stopAt, beforeCommit);
            EXPECT_EQ(EverythingIn(dir.path()), converted);
            EXPECT_TRUE(log.messages.empty());
        } else {
            EXPECT_EQ(EverythingIn(dir.path()), before);
            EXPECT_EQ(log.messages, std::vector<std::string>{std::string(messages::kCancelled)});
        }
    }
}

TEST_F(ConversionTest, ProgressMovesThroughEveryStageAndIsWholeOnlyAtTheEnd) {
    // Old outputs to replace and remove, many groups written out at the end: the figure told
    // never goes back, and is whole only once, last.
    std::string exportText;
    for (int i = 0; i < 20000; ++i)
        exportText += Line(std::to_string(i), "nom", "", "", "K" + std::to_string(i % 2000));
    WriteFile(dir / "export.txt", exportText);
    for (int i = 0; i < 300; ++i)
        WriteFile(dir / ("export-old" + std::to_string(i) + ".csv"), "old\n");
    std::vector<double> told;
    const ConversionSummary summary = ConvertFile(
        dir / "export.txt", log.sink(),
        [&](std::uint64_t done, std::uint64_t total) {
            told.push_back(total == 0 ? 0.0 : static_cast<double>(done) / total);
            return true;
        },
        RunOptions{{1, 8192}, 64 << 10, std::chrono::milliseconds(0)});
    ASSERT_TRUE(summary.converted);
    EXPECT_EQ(summary.groupFiles, 2000u);
    EXPECT_EQ(summary.lines, 20000u);
    ASSERT_GT(told.size(), 100u);
    EXPECT_EQ(told.back(), 1.0);
    for (std::size_t i = 0; i + 1 < told.size(); ++i) {
        EXPECT_LT(told[i], 1.0) << i;
        EXPECT_LE(told[i], told[i + 1] + 1e-9) << i;
    }
    // Each stage has its share: reading, writing out, placing the new files and removing the old.
    const auto toldBetween = [&](double from, double to) {
        return std::count_if(told.begin(), told.end(),
                             [&](double f) { return f >= from && f < to; });
    };
    EXPECT_GT(toldBetween(0.0, 0.25), 0);
    EXPECT_GT(toldBetween(0.25, 0.75), 0);
    EXPECT_GT(toldBetween(0.75, 1.0), 0);
}

// Runs a conversion that dies, as a kill ends a process, once it reaches `point` with at least
// `count`.
void KillAt(const std::string& exportPath, RunPoint point, std::uint64_t count) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RunOptions options{{1, 4096}, 16 << 10, std::chrono::milliseconds(0)};
    options.pause = [point, count](RunPoint reached, std::uint64_t so) {
        if (reached == point && so >= count)
            std::_Exit(3);
        return false;
    };
    EXPECT_EXIT(ConvertFile(
                    exportPath, [](const std::string&) {}, {}, options),
                ::testing::ExitedWithCode(3), "");
}

// Where a run is killed, and what the next run, or a window opening the folder, finds: the last
// complete result before the commit, the new one whole from it on. Long bases too, whose
// private folders once no longer fitted a name.
struct Kill {
    const char* name;
    RunPoint point;
    std::uint64_t count;
    std::string base = "export";
    bool settledByOpening = false;
};

class KilledRunTest : public ::testing::TestWithParam<Kill> {};

TEST_P(KilledRunTest, TheNextRunFindsOneCompleteResultWhole) {
    const Kill& kill = GetParam();
    const std::string& base = kill.base;
    const fs::path dir =
        testing::DeathTestFolder("killed-" + std::string(kill.name) + std::to_string(base.size()) +
                                 (kill.settledByOpening ? "-opened" : ""));
    const auto in = [&](const std::string& name) { return testing::Utf8(dir / name); };
    const std::string exportPath = in(base + ".txt");
    // A is replaced, Z is left over and removed, B is new.
    const Files old = {{base + "-A.csv", "1;old\n"}, {base + "-Z.csv", "9;old\n"}};
    for (const auto& [name, contents] : old)
        WriteFile(in(name), contents);
    std::string exportText;
    for (int i = 0; i < 4000; ++i)
        exportText += Line(std::to_string(i), "new", "", "", i % 2 ? "A" : "B");
    WriteFile(exportPath, exportText);
    KillAt(exportPath, kill.point, kill.count);
    ASSERT_EQ(testing::RunFolders(dir).size(), 1u);

    MessageLog log;
    if (kill.settledByOpening) {
        // A folder under a lock that is held may be a live run's: it is left to that run. (The
        // killed run's lock file, hidden, goes with the lock taken here.)
        const auto groupFiles = [&] {
            Files files = ReadDirectory(dir);
            std::erase_if(files, [](const auto& file) { return file.first.starts_with("."); });
            return files;
        };
        const Files before = groupFiles();
        {
            BaseLock live(exportPath, in(base));
            ASSERT_EQ(live.state(), BaseLock::State::Held);
            SettleInterruptedRuns(testing::Utf8(dir), log.sink());
            EXPECT_EQ(testing::RunFolders(dir).size(), 1u);
            EXPECT_EQ(log.messages, std::vector<std::string>{});
        }
        EXPECT_EQ(groupFiles(), before);
        // As both windows settle a folder they open: on a thread, its messages taken after.
        FolderSettling settling([] {});
        settling.Opened(testing::Utf8(dir));
        settling.WaitForAll()();
        for (const std::string& message : settling.TakeMessages())
            log.sink()(message);
        EXPECT_EQ(settling.TakeMessages(), std::vector<std::string>{});
        // Said once: opened again, the folder has nothing more to settle.
        SettleInterruptedRuns(testing::Utf8(dir), log.sink());
    } else {
        // A run that stops before its first line leaves the settled folder as it finds it.
        WriteFile(exportPath, "incomplete;line\r\n");
        EXPECT_FALSE(ConvertFile(exportPath, log.sink()));
    }
    Files settled = ReadDirectory(dir);
    settled.erase(base + ".txt");
    const Files converted = testing::PerRecordLoop(exportText, exportPath, in(base)).files;
    const bool committed = kill.point == RunPoint::Committed ||
                           kill.point == RunPoint::FilePlaced ||
                           kill.point == RunPoint::OldOutputRemoved;
    Files expected = old;
    std::vector<std::string> said = {messages::PreviousRunDiscarded(base + ".txt", false)};
    if (committed) {
        expected.clear();
        for (const auto& [path, contents] : converted)
            expected[testing::Utf8(testing::PathOf(path).filename())] = contents;
        said = {messages::PreviousRunFinished(base + ".txt")};
    }
    EXPECT_EQ(settled, expected);
    if (!kill.settledByOpening)
        said.push_back(messages::IncompleteRecord(1, 2, false, exportPath));
    EXPECT_EQ(log.messages, said);
    EXPECT_TRUE(testing::RunFolders(dir).empty());

    // And a run that converts replaces whatever was settled, saying nothing more.
    WriteFile(exportPath, exportText);
    log.messages.clear();
    EXPECT_TRUE(ConvertFile(exportPath, log.sink()));
    EXPECT_EQ(log.messages, std::vector<std::string>{});
    std::map<std::string, std::string> after;
    for (const auto& [name, contents] : ReadDirectory(dir)) {
        if (name != base + ".txt")
            after[in(name)] = contents;
    }
    EXPECT_EQ(after, converted);
    fs::remove_all(dir);
}

const std::string kLongBase(236, 'L');

INSTANTIATE_TEST_SUITE_P(
    Moments, KilledRunTest,
    ::testing::Values(
        Kill{"starting", RunPoint::StageBegun, static_cast<std::uint64_t>(RunStage::Converting)},
        Kill{"making", RunPoint::GroupFileMade, 1},
        Kill{"converting", RunPoint::RecordsConverted, 1},
        Kill{"writing", RunPoint::StageBegun, static_cast<std::uint64_t>(RunStage::WritingOut)},
        Kill{"onDisk", RunPoint::FilesOnDisk, 0}, Kill{"committed", RunPoint::Committed, 0},
        Kill{"placing", RunPoint::FilePlaced, 1}, Kill{"removing", RunPoint::OldOutputRemoved, 1},
        Kill{"converting", RunPoint::RecordsConverted, 1, kLongBase},
        Kill{"placing", RunPoint::FilePlaced, 1, std::string(238, 'L')},
        Kill{"converting", RunPoint::RecordsConverted, 1, "export", true},
        Kill{"onDisk", RunPoint::FilesOnDisk, 0, "export", true},
        Kill{"placing", RunPoint::FilePlaced, 1, "export", true}),
    [](const auto& info) {
        return std::string(info.param.name) + std::to_string(info.param.base.size()) +
               (info.param.settledByOpening ? "Opened" : "");
    });

TEST_F(ConversionTest, EachStageIsToldAndGivingBackHasItsOwnProgress) {
    std::string exportText;
    for (int i = 0; i < 6000; ++i)
        exportText += Line(std::to_string(i), "nom", "", "", "K" + std::to_string(i % 700));
    WriteFile(dir / "export.txt", exportText);
    WriteFile(dir / "export-old.csv", "old\n");
    const RunOptions options{{1, 4096}, 16 << 10, std::chrono::milliseconds(0)};
    std::vector<RunStage> stages;
    const StageSink stageChanged = [&](RunStage stage) { stages.push_back(stage); };
    ASSERT_TRUE(ConvertFile(dir / "export.txt", log.sink(), {}, options, {}, stageChanged));
    EXPECT_EQ(stages,
              (std::vector{RunStage::Preparing, RunStage::Converting, RunStage::WritingOut}));

    // Cancelled once 300 group files are made: giving them back is told from 0 to whole.
    for (const auto& [name, contents] : Outputs())
        fs::remove(dir.path() / name);
    stages.clear();
    std::vector<double> givingBack;
    std::uint64_t made = 0;
    RunOptions counting = options;
    counting.pause = [&](RunPoint point, std::uint64_t count) {
        if (point == RunPoint::GroupFileMade)
            made = count;
        return false;
    };
    const auto cancelOnceMade = [&](std::uint64_t done, std::uint64_t total) {
        const double told = total == 0 ? 0.0 : static_cast<double>(done) / total;
        if (!stages.empty() && stages.back() == RunStage::Discarding)
            givingBack.push_back(told);
        return made < 300;
    };
    EXPECT_FALSE(
        ConvertFile(dir / "export.txt", log.sink(), cancelOnceMade, counting, {}, stageChanged));
    EXPECT_EQ(stages,
              (std::vector{RunStage::Preparing, RunStage::Converting, RunStage::Discarding}));
    ASSERT_GE(givingBack.size(), 100u);
    EXPECT_LT(givingBack.front(), 0.05);
    EXPECT_GT(givingBack.back(), 0.95);
    EXPECT_TRUE(std::is_sorted(givingBack.begin(), givingBack.end()));
}

TEST_F(ConversionTest, ProgressMovesWhileGroupFilesAreMade) {
    // Thousands of groups whose files are all made within the first chunk: the figure must not
    // stand still meanwhile.
    std::string exportText;
    for (int i = 0; i < 3000; ++i)
        exportText += Line(std::to_string(i), "nom", "", "", "K" + std::to_string(i));
    WriteFile(dir / "export.txt", exportText);
    std::vector<std::pair<std::uint64_t, double>> filesAndTold;
    std::uint64_t made = 0;
    RunOptions options{{1, std::size_t{1} << 20}, 64 << 10, std::chrono::milliseconds(0)};
    options.pause = [&](RunPoint point, std::uint64_t count) {
        if (point == RunPoint::GroupFileMade)
            made = count;
        return false;
    };
    ASSERT_TRUE(ConvertFile(
        dir / "export.txt", log.sink(),
        [&](std::uint64_t done, std::uint64_t total) {
            filesAndTold.emplace_back(made, total == 0 ? 0.0 : static_cast<double>(done) / total);
            return true;
        },
        options));
    std::vector<double> whileMaking;
    for (const auto& [files, told] : filesAndTold) {
        if (files > 3 && files < 3000)
            whileMaking.push_back(told);
    }
    ASSERT_GE(whileMaking.size(), 5u);
    for (std::size_t i = 1; i < whileMaking.size(); ++i)
        EXPECT_GT(whileMaking[i], whileMaking[i - 1]) << i;
}

TEST_F(ConversionTest, AKilledRunIsNeverTakenForTheOutputsOfAnExportSharingItsLock) {
    // e's files (e-*.csv) include e-x's: e's run killed, then e-x converted well; e's next run
    // must find e-x's result, not a killed run's.
    const fs::path folder = testing::DeathTestFolder("killed-shared-lock");
    const auto in = [&](const std::string& name) { return testing::Utf8(folder / name); };
    std::string eText;
    for (int i = 0; i < 4000; ++i)
        eText += Line(std::to_string(i), "e", i % 2 ? "A" : "", "", i % 3 ? "x" : "B");
    WriteFile(in("e.txt"), eText);
    KillAt(in("e.txt"), RunPoint::RecordsConverted, 1);
    const std::string exText = Line("1", "ex", "", "", "A") + Line("2", "ex", "", "", "C");
    WriteFile(in("e-x.txt"), exText);
    MessageLog exLog;
    EXPECT_TRUE(ConvertFile(in("e-x.txt"), exLog.sink()));
    EXPECT_EQ(exLog.messages,
              std::vector<std::string>{messages::PreviousRunDiscarded("e.txt", false)});
    WriteFile(in("e.txt"), "incomplete;line\r\n");
    EXPECT_FALSE(ConvertFile(in("e.txt"), log.sink()));
    Files outputs = ReadDirectory(folder);
    outputs.erase("e.txt");
    outputs.erase("e-x.txt");
    EXPECT_EQ(outputs, (Files{{"e-x-A.csv", Lines("1;ex\n")}, {"e-x-C.csv", Lines("2;ex\n")}}));
    fs::remove_all(folder);
}

TEST_F(ConversionTest, OldOutputsNearThePathLimitAreSetAsideAsAnyOther) {
    SKIP_ON_WINDOWS("Windows paths have no such limit past their extended-length prefix");
    // A group file's path that fits in a folder 3,800 bytes deep would not fit inside a hidden
    // folder beside it; reached through the folder held open, it never has to.
    fs::path deep = dir.path();
    while (deep.string().size() < 3600)
        deep /= std::string(200, 'd');
    deep /= std::string(3800 - deep.string().size() - 1, 'd');
    fs::create_directories(deep);
    const std::string base = (deep / std::string(200, 'b')).string();
    WriteFile(base + "-A.csv", "old\n");
    WriteFile(base + "-Z.csv", "old\n");
    WriteFile(base + ".txt", Line("1", "new", "", "", "A") + Line("2", "new", "", "", "B"));
    EXPECT_TRUE(ConvertFile(base + ".txt", log.sink()));
    EXPECT_EQ(log.messages, std::vector<std::string>{});
    Files outputs = ReadDirectory(deep);
    outputs.erase(std::string(200, 'b') + ".txt");
    EXPECT_EQ(outputs, (Files{{std::string(200, 'b') + "-A.csv", "1;new\n"},
                              {std::string(200, 'b') + "-B.csv", "2;new\n"}}));
}

TEST_F(ConversionTest, OnlyTheRecordsWithAGroupAreCounted) {
    // Records without a group among the others, over many chunks.
    std::string exportText;
    std::uint64_t grouped = 0;
    for (int i = 0; i < 3000; ++i) {
        const bool hasGroup = i % 7 != 3 && i % 11 != 0;
        grouped += hasGroup;
        exportText += Line(std::to_string(i), "nom", "", "", hasGroup ? "K" : "");
    }
    WriteFile(dir / "export.txt", exportText);
    const ConversionSummary summary =
        ConvertFile(dir / "export.txt", log.sink(), {},
                    RunOptions{{2, 4096}, 64 << 10, std::chrono::milliseconds(0)});
    ASSERT_TRUE(summary.converted);
    EXPECT_EQ(summary.lines, grouped);
}

TEST_F(ConversionTest, TheResultIsToldOnceTheFolderShowsItAndTheExportIsFree) {
    // A window rereads the folder when it tells the result: the new files stand at their names,
    // the old ones that none replaced are gone, and the export is free for another run.
    for (int i = 0; i < 50; ++i)
        WriteFile(dir / ("export-old" + std::to_string(i) + ".csv"), "old\n");
    WriteFile(dir / "export-A.csv", "old A\n");
    WriteFile(dir / "export.txt", Line("1", "n", "", "", "A") + "1;2\n");
    bool toldFirst = false;
    bool lockFree = false;
    Files outputs;
    const ConversionSummary summary = ConvertFile(
        dir / "export.txt", log.sink(), {}, RunOptions(), [&](const ConversionSummary& result) {
            toldFirst = log.messages.size() == 1 && result.lines == 1;
            lockFree =
                BaseLock(dir / "export.txt", dir / "export").state() == BaseLock::State::Held;
            outputs = Outputs();
        });
    EXPECT_EQ(summary.lines, 1u);
    EXPECT_TRUE(toldFirst);
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(outputs, (Files{{"export-A.csv", Lines("1;n\n")}}));
    EXPECT_TRUE(testing::RunFolders(dir.path()).empty());
}

TEST_F(ConversionTest, AnExportWithoutARecordToConvertReplacesNothing) {
    // What a wrong period or a failed download looks like: the last result stays.
    const Files old = {{"export-A.csv", "1;old\n"}, {"export-B.csv", "2;old\n"}};
    const std::string cases[] = {"", "Sourcename=x\r\nPassword=y\r\nDelimiter=;\r\n",
                                 Line("1", "n", "x", "", "") + Line("2", "n", "", "", "")};
    for (const std::string& contents : cases) {
        SCOPED_TRACE(contents);
        for (const auto& [name, text] : old)
            WriteFile(dir / name, text);
        log.messages.clear();
        WriteFile(dir / "export.txt", contents);
        const ConversionSummary summary = ConvertFile(dir / "export.txt", log.sink());
        EXPECT_TRUE(summary.converted);
        EXPECT_EQ(summary.lines, 0u);
        EXPECT_EQ(log.messages, std::vector<std::string>{});
        EXPECT_EQ(Outputs(), old);
        EXPECT_TRUE(testing::RunFolders(dir.path()).empty());
    }
}

TEST_F(ConversionTest, ARunThatStopsBeforeItsFirstLineDeletesNothing) {
    // Converting a group file by mistake (its records are two fields long), an export whose
    // first record names a refused group, one whose first group file can't be made.
    const Files old = {{"export-A-x.csv", "1;x\n"}, {"export-A-y.csv", "2;y\n"}};
    const std::string cases[] = {
        "1;x\n",
        Line("1", "n", "", "", "A/B") + Line("2", "n", "", "", "C"),
        Line("1", "n", "", "", std::string(300, 'L')) + Line("2", "n", "", "", "C"),
    };
    for (const std::string& contents : cases) {
        SCOPED_TRACE(contents.substr(0, 40));
        for (const auto& [name, text] : old)
            WriteFile(dir / name, text);
        log.messages.clear();
        EXPECT_FALSE(Convert(contents, "export-A.csv"));
        EXPECT_EQ(log.messages.size(), 1u);
        Files expected = old;
        expected["export-A.csv"] = contents;
        EXPECT_EQ(EverythingIn(dir.path()), expected);
        fs::remove(testing::PathOf(dir / "export-A.csv"));
    }
    // Once a line is written, a stop keeps what was converted, and the old files are gone.
    for (const auto& [name, text] : old)
        WriteFile(dir / name, text);
    EXPECT_FALSE(Convert(Line("1", "n", "", "", "B") + "2;x\n", "export-A.csv"));
    EXPECT_EQ(Outputs("export-A.csv"), (Files{{"export-A-B.csv", Lines("1;n\n")}}));
}

struct CtrlZCase {
    const char* name;
    std::string contents;
    Files made;              // the group files it leaves
    std::uint64_t stopLine;  // of the message, 0 for none
};

void PrintTo(const CtrlZCase& c, std::ostream* out) {
    *out << c.name;
}

// The files of RecordsOverGroups(1000, 3): enough lines for many chunks before a Ctrl-Z.
Files ManyRecordsFiles() {
    Files files;
    for (int i = 0; i < 1000; ++i)
        files["export-G" + std::to_string(i % 3) + ".csv"] += Lines(std::to_string(i) + ";n\n");
    return files;
}

class CtrlZTest : public ConversionTest, public ::testing::WithParamInterface<CtrlZCase> {};

TEST_P(CtrlZTest, EndsTheExportAndStopsTheRunWhenMoreFollows) {
    // One chunk, chunks of a byte (a Ctrl-Z ends every block, what follows it is in the next
    // ones) and of a few lines, read ahead on several workers.
    const RunOptions options[] = {RunOptions{{1, std::size_t{1} << 20}}, RunOptions{{3, 1}},
                                  RunOptions{{2, 7}}, RunOptions{{2, 4096}}};
    const CtrlZCase& c = GetParam();
    const Files old = {{"export-old.csv", "old\n"}};
    for (const RunOptions& option : options) {
        SCOPED_TRACE(option.parse.chunkBytes);
        for (const auto& [name, text] : old)
            WriteFile(dir / name, text);
        log.messages.clear();
        WriteFile(dir / "export.txt", c.contents);
        const ConversionSummary summary = ConvertFile(dir / "export.txt", log.sink(), {}, option);
        EXPECT_EQ(summary.converted, c.stopLine == 0);
        std::vector<std::string> said;
        if (c.stopLine != 0)
            said.push_back(messages::TextAfterCtrlZ(c.stopLine, dir / "export.txt"));
        EXPECT_EQ(log.messages, said);
        // As an incomplete record: what was converted before stays, and a run that wrote no line
        // leaves the old files.
        Files expected = c.made.empty() ? old : c.made;
        expected["export.txt"] = c.contents;
        EXPECT_EQ(EverythingIn(dir.path()), expected);
        std::uint64_t lines = 0;
        for (const auto& [name, text] : c.made)
            lines += std::count(text.begin(), text.end(), '\n');
        EXPECT_EQ(summary.lines, lines);
        for (const auto& [name, text] : c.made)
            fs::remove(testing::PathOf(dir / name));
    }
}

const std::string kFirst = Line("1", "n", "", "", "A");
const Files kFirstFile = {{"export-A.csv", Lines("1;n\n")}};

INSTANTIATE_TEST_SUITE_P(
    Cases, CtrlZTest,
    ::testing::Values(
        CtrlZCase{"AtTheEnd", kFirst + "\x1A", kFirstFile, 0},
        CtrlZCase{"ThenALineBreak", kFirst + "\x1A\r\n", kFirstFile, 0},
        CtrlZCase{"ThenLineBreaksAndCtrlZ", kFirst + "\x1A\n\x1A\n", kFirstFile, 0},
        CtrlZCase{"ThenARecord", kFirst + "\x1A" + Line("2", "m", "", "", "B"), kFirstFile, 2},
        CtrlZCase{"ThenSpaces", kFirst + "\x1A  ", kFirstFile, 2},
        CtrlZCase{"ThenLineBreaksThenText", kFirst + "\x1A\r\n\r\n\x1A\r\nx", kFirstFile, 2},
        CtrlZCase{"AfterTheLastField",
                  kFirst + "2;b;c;d;e;m;;;B\x1A;\r\n",
                  {{"export-A.csv", Lines("1;n\n")}, {"export-B.csv", Lines("2;m\n")}},
                  2},
        CtrlZCase{"BeforeTheNinthField", kFirst + "2;b;c\x1A;d;e;m;;;B;\r\n", kFirstFile, 2},
        CtrlZCase{"OnTheFirstLine", "\x1A" + kFirst, {}, 1},
        CtrlZCase{"AfterManyChunks", testing::RecordsOverGroups(1000, 3) + "\x1A\r\n" + kFirst,
                  ManyRecordsFiles(), 1001},
        CtrlZCase{"AtTheEndOfManyChunks", testing::RecordsOverGroups(1000, 3) + "\x1A\r\n",
                  ManyRecordsFiles(), 0}),
    [](const auto& info) { return info.param.name; });

struct IncompleteCase {
    const char* name;
    std::string line;    // with its line break, if any
    std::string counts;  // what the message says in its parentheses
};

void PrintTo(const IncompleteCase& c, std::ostream* out) {
    *out << c.name;
}

class IncompleteRecordTest : public ConversionTest,
                             public ::testing::WithParamInterface<IncompleteCase> {};

TEST_P(IncompleteRecordTest, TheMessageCountsTheFieldsAndTellsOfAFinalDelimiter) {
    const IncompleteCase& c = GetParam();
    const std::string exportPath = dir / "export.txt";
    // On the first line and after many chunks, read in one chunk, then ahead on several workers
    // in chunks of a byte and of a few lines.
    const RunOptions options[] = {RunOptions{{1, std::size_t{1} << 20}}, RunOptions{{3, 1}},
                                  RunOptions{{2, 4096}}};
    for (const bool far : {false, true}) {
        for (const RunOptions& option : options) {
            SCOPED_TRACE(std::to_string(option.parse.chunkBytes) + (far ? " far" : " first"));
            for (const auto& entry : fs::directory_iterator(dir.path()))
                fs::remove(entry.path());
            log.messages.clear();
            const std::string before = far ? testing::RecordsOverGroups(1000, 3) : "";
            const std::string after = c.line.back() == '\n' ? Line("x", "m", "", "", "G0") : "";
            WriteFile(exportPath, before + c.line + after);
            EXPECT_FALSE(ConvertFile(exportPath, log.sink(), {}, option).converted);
            EXPECT_EQ(log.messages, std::vector<std::string>{
                                        "Enregistrement incomplet (" + c.counts + ") à la ligne " +
                                        (far ? "1001" : "1") + " du fichier " + exportPath});
            EXPECT_EQ(Outputs(), far ? ManyRecordsFiles() : Files{});
        }
    }
}

const std::string kFinalRule = " ; le « ; » final n'ouvre pas de champ vide";

INSTANTIATE_TEST_SUITE_P(
    Cases, IncompleteRecordTest,
    ::testing::Values(
        IncompleteCase{"OneField", "x\r\n", "1 champ au lieu de 9"},
        IncompleteCase{"OneFieldAndDelimiter", ";\n", "1 champ au lieu de 9" + kFinalRule},
        IncompleteCase{"SixFields", "ID;a;b;c;d;Nom\r\n", "6 champs au lieu de 9"},
        IncompleteCase{"SixFieldsAndDelimiter", "ID;a;b;c;d;Nom;\n",
                       "6 champs au lieu de 9" + kFinalRule},
        IncompleteCase{"EightFields", "ID;a;b;c;d;Nom;x;y\n", "8 champs au lieu de 9"},
        IncompleteCase{"EightFieldsAndDelimiterCrLf", "ID500;a;b;c;d;Nom500;;;\r\n",
                       "8 champs au lieu de 9" + kFinalRule},
        IncompleteCase{"EightFieldsAndDelimiterLf", "ID500;a;b;c;d;Nom500;;;\n",
                       "8 champs au lieu de 9" + kFinalRule},
        IncompleteCase{"EightFieldsAndDelimiterAtTheEnd", "ID500;a;b;c;d;Nom500;;;",
                       "8 champs au lieu de 9" + kFinalRule}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConversionTest, ANinthDelimiterGivesAnEmptyNinthField) {
    // Nine fields, the ninth empty: a record with no group, which goes nowhere.
    EXPECT_TRUE(Convert(Line("1", "n", "", "", "A") + "2;a;b;c;d;Nom;;;;\r\n"));
    EXPECT_EQ(Outputs(), (Files{{"export-A.csv", Lines("1;n\n")}}));
    EXPECT_TRUE(log.messages.empty());
}

// One worker with the usual chunks, and several with chunks of a few lines, which stop in the
// middle of a chunk: both must leave what the per-record loop leaves.
class PerRecordLoopTest : public ConversionTest,
                          public ::testing::WithParamInterface<RunOptions> {};

TEST_P(PerRecordLoopTest, RunsLeaveWhatThePerRecordLoopLeaves) {
    // Up to 270 groups, more than the run keeps open at once.
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::mt19937 random(seed);
        const std::string exportText = testing::RandomExport(random);
        for (const auto& entry : fs::directory_iterator(dir.path()))
            fs::remove(entry.path());
        log.messages.clear();
        WriteFile(dir / "export.txt", exportText);
        const bool converted =
            ConvertFile(dir / "export.txt", log.sink(), {}, GetParam()).converted;
        const testing::ReferenceRun expected =
            testing::PerRecordLoop(exportText, dir / "export.txt", (dir / "export").c_str());
        Files actual;
        for (const auto& [name, contents] : Outputs())
            actual[dir / name] = contents;
        ASSERT_EQ(actual, expected.files) << "seed " << seed;
        ASSERT_EQ(log.messages, expected.messages) << "seed " << seed;
        ASSERT_EQ(converted, expected.messages.empty()) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, PerRecordLoopTest,
                         ::testing::Values(RunOptions{{1, std::size_t{1} << 20}},
                                           RunOptions{{3, 200}}, RunOptions{{2, 1}},
                                           // Lines spilled every few kilobytes.
                                           RunOptions{{2, 4096}, 2048}),
                         [](const auto& info) {
                             return std::to_string(info.param.parse.workers) + "Workers" +
                                    std::to_string(info.param.parse.chunkBytes) + "BytesSpill" +
                                    std::to_string(info.param.bufferedBytes);
                         });

}  // namespace
}  // namespace tarvelin
