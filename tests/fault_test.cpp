// Limits, faults and hostile input: the export is never changed, nothing but the old group files
// of its base is deleted, every record is written once or the user is told why the run stopped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/build_system.h"

#ifndef TARVELIN_WINDOWS
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "conversion/conversion.h"
#include "conversion/messages.h"
#include "conversion/run/conversion_run.h"
#include "reference_run.h"
#include "test_support.h"

namespace tarvelin {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::Line;
using testing::MessageLog;
using testing::PerRecordLoop;
using testing::ReadDirectory;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using Files = std::map<std::string, std::string>;

// The group files of a run in `dir`, keyed by path as the reference gives them.
Files GroupFilesIn(const TempDir& dir, const std::string& exportName = "export.txt") {
    Files files;
    for (const auto& [name, contents] : ReadDirectory(dir.path())) {
        if (name != exportName)
            files[dir / name] = contents;
    }
    return files;
}

// Each of the group files `written` must be a beginning of what the per-record loop gives it,
// cut after a whole line; answers how many bytes they hold in all.
std::uint64_t ExpectBeginningsOfWholes(const Files& written, const Files& expected) {
    std::uint64_t bytes = 0;
    for (const auto& [path, contents] : written) {
        EXPECT_EQ(contents, expected.at(path).substr(0, contents.size())) << path;
        EXPECT_TRUE(contents.empty() || contents.ends_with("\n")) << path;
        bytes += contents.size();
    }
    return bytes;
}

TEST(FaultTest, ThousandsOfGroupsUnderAnOpenFileLimit) {
#ifdef TARVELIN_WINDOWS
    constexpr int kGroups = 2000;  // creating files is slow under Wine
#else
    constexpr int kGroups = 20000;
#endif
    TempDir dir;
    std::string exportText;
    for (int i = 0; i < 3 * kGroups; ++i) {
        const int group = i % kGroups;
        exportText += Line(std::to_string(i), "n", group % 3 ? "x" : "", "", std::to_string(group));
    }
    WriteFile(dir / "export.txt", exportText);
#ifdef TARVELIN_WINDOWS
    // The C runtime's own limit, 512 descriptors, stands in for the shell's.
    const auto run = testing::RunProgram(TARVELIN_CONVERT, dir, "export.txt");
#else
    const auto run = testing::RunProgram(TARVELIN_CONVERT, dir, "export.txt", "ulimit -n 256");
#endif
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const auto expected = PerRecordLoop(exportText, dir / "export.txt", dir / "export");
    EXPECT_EQ(expected.files.size(), static_cast<std::size_t>(kGroups));
    EXPECT_EQ(GroupFilesIn(dir), expected.files);
}

TEST(FaultTest, LimitsThatLeaveNoRoomToConvertLeaveTheFolderAsItWas) {
    // Descriptors for the export, its lock and the folder, and none to list the folder with or
    // to hold the run's own folder open: the run stops at the first it can't have. A listing
    // that fails stops it too, never taken for one without old outputs.
    SKIP_ON_WINDOWS("no descriptor limit for a process on Windows");
    SKIP_UNDER_SANITIZERS("a sanitizer's own threads need descriptors the limit leaves none of");
    TempDir dir;
    WriteFile(dir / "export.txt", testing::RecordsOverGroups(3000, 1000));
    WriteFile(dir / "export-old.csv", "old\n");
    const auto before = ReadDirectory(dir.path());
    // Descriptors a test runner leaves open would count too.
    const auto run = testing::RunProgram(
        TARVELIN_CONVERT, dir, "export.txt",
        "for fd in \\$(ls /proc/\\$\\$/fd); do [ \\$fd -gt 2 ] && eval exec \\$fd'>&-'; done; "
        "ulimit -n 8");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "tarvelin-convert : Erreur lors de la lecture du fichier . : trop de fichiers "
              "ouverts (limite : 8)\n");
    EXPECT_TRUE(testing::RunFolders(dir.path()).empty());
    EXPECT_EQ(ReadDirectory(dir.path()), before);
}

TEST(FaultTest, ClosedStandardDescriptorsNeverBecomeAGroupFile) {
    SKIP_ON_WINDOWS("Windows hands a program no descriptor it did not inherit");
    TempDir dir;
    WriteFile(dir / "export.txt", Line("1", "n", "", "", "A") + "2;short\n");
    const auto run = testing::RunProgram(TARVELIN_CONVERT, dir, "export.txt <&- >&- 2>&-");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(dir / "export-A.csv"), "1;n\n");  // and no message in it
}

TEST(FaultTest, MemoryThatRunsOutKeepsWhatWasConvertedOnAnyNumberOfCores) {
    SKIP_UNDER_SANITIZERS("a sanitizer's shadow memory does not fit under a memory limit");
    SKIP_ON_WINDOWS("no memory limit for a process on Windows");
    // Long keys over many groups: the run's memory grows by tens of MB as the export is read.
    // A run's threads and buffers come from its limit, not from the cores it may use: under the
    // same limit, one core or all of them convert alike, whole or up to the memory there is.
    std::string exportText;
    const std::string longKey = "G" + std::string(230, 'x');
    for (int i = 0; i < 100000; ++i)
        exportText += Line(std::to_string(i), "Nom", "", "", longKey + std::to_string(i));
    struct Case {
        int kibibytes;  // ulimit -v
        bool whole;
    };
    const unsigned all = std::max(std::thread::hardware_concurrency(), 1u);
    for (const Case limit : {Case{30000, false}, Case{100000, true}}) {
        for (const unsigned cores : {1u, 2u, 4u, all}) {
            if (cores > all)
                continue;
            SCOPED_TRACE("ulimit -v " + std::to_string(limit.kibibytes) + " on " +
                         std::to_string(cores) + " cores");
            TempDir dir;
            WriteFile(dir / "export.txt", exportText);
            const auto run = testing::RunProgram(TARVELIN_CONVERT, dir, "export.txt",
                                                 "taskset -pc 0-" + std::to_string(cores - 1) +
                                                     " \\$\\$ >/dev/null; ulimit -v " +
                                                     std::to_string(limit.kibibytes));
            const Files expected =
                PerRecordLoop(exportText, dir / "export.txt", dir / "export").files;
            if (limit.whole) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(GroupFilesIn(dir), expected);
                continue;
            }
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err,
                      "tarvelin-convert : Erreur lors de la conversion du fichier export.txt : "
                      "mémoire insuffisante\n");
            EXPECT_GT(ExpectBeginningsOfWholes(GroupFilesIn(dir), expected), 0u);
        }
    }
}

TEST(FaultTest, AFullDiskStopsTheRunAndKeepsWhatWasWritten) {
    // A file-size limit binds root too. The converter ignores SIGXFSZ, so that the write fails
    // with EFBIG and the user is told, rather than the signal ending it without a word.
    SKIP_ON_WINDOWS("no file-size limit for a process on Windows");
    TempDir dir;
    std::string exportText;
    for (int i = 0; i < 20000; ++i) {
        exportText += Line(std::to_string(i), "Dupont", "", "", i % 10 ? "Big" : "Small");
    }
    WriteFile(dir / "export.txt", exportText);
    const auto run = testing::RunProgram(TARVELIN_CONVERT, dir, "export.txt", "ulimit -f 64");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "tarvelin-convert : Erreur lors de l'écriture du fichier export-Big.csv : fichier "
              "trop grand\n");
    const auto expected = PerRecordLoop(exportText, dir / "export.txt", dir / "export");
    const Files written = GroupFilesIn(dir);
    ASSERT_EQ(written.size(), 2u);
    // Cut back to its last whole line: half a line would read as a record.
    ExpectBeginningsOfWholes(written, expected.files);
    EXPECT_GT(written.at(dir / "export-Big.csv").size(), 60u << 10);
    EXPECT_EQ(ReadFile(dir / "export.txt"), exportText);
}

#ifndef TARVELIN_WINDOWS
// A file system of a given size on a fresh directory, for as long as the object lives.
class SmallFileSystem {
public:
    explicit SmallFileSystem(std::uint64_t bytes) {
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tarvelin-test", dir.path().c_str(), "tmpfs", 0, options.c_str()) != 0)
            error = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (error.empty())
            ::umount(dir.path().c_str());
    }
    TempDir dir;
    std::string error;  // empty when mounted
};

std::uint64_t InBlocks(std::uint64_t bytes) {
    return (bytes + 4095) / 4096 * 4096;
}

// Space for the export and `outputShare` of its group files, as whole blocks, and `spare`.
std::uint64_t SpaceFor(const std::string& exportText, const testing::ReferenceRun& expected,
                       double outputShare, std::uint64_t spare) {
    std::uint64_t output = 0;
    for (const auto& [path, contents] : expected.files)
        output += InBlocks(contents.size());
    return InBlocks(exportText.size()) + static_cast<std::uint64_t>(output * outputShare) + spare;
}

// 200 groups whose lines go through the spill file, some 4 MiB of group files in all.
std::string SpilledExport() {
    std::string text;
    for (int i = 0; i < 60000; ++i) {
        text += Line(std::to_string(i),
                     "Dupont-Durand Jean-Baptiste Marie-Christine " + std::to_string(i), "", "",
                     "G" + std::to_string(i % 200));
    }
    return text;
}

TEST(FaultTest, TheSpillFileNeverCostsTheOutputItsSpace) {
    const std::string exportText = SpilledExport();
    const auto expected = PerRecordLoop(exportText, "/d/export.txt", "/d/export");
    // The export, the group files and half a megabyte: not the spill file besides.
    SmallFileSystem disk(SpaceFor(exportText, expected, 1.0, 512 << 10));
    if (!disk.error.empty())
        GTEST_SKIP() << "no small file system to be had here: " << disk.error;
    const TempDir& dir = disk.dir;
    WriteFile(dir / "export.txt", exportText);
    MessageLog log;
    EXPECT_TRUE(ConvertFile(dir / "export.txt", log.sink(), {}, RunOptions{{}, 64 << 10}));
    EXPECT_EQ(log.messages, std::vector<std::string>{});
    EXPECT_EQ(GroupFilesIn(dir),
              PerRecordLoop(exportText, dir / "export.txt", dir / "export").files);
}

TEST(FaultTest, OnADiskTooSmallForTheOutputTheGroupFilesGetTheSpaceNotTheSpillFile) {
    const std::string exportText = SpilledExport();
    const auto reference = PerRecordLoop(exportText, "/d/export.txt", "/d/export");
    SmallFileSystem disk(SpaceFor(exportText, reference, 0.5, 0));
    if (!disk.error.empty())
        GTEST_SKIP() << "no small file system to be had here: " << disk.error;
    const TempDir& dir = disk.dir;
    WriteFile(dir / "export.txt", exportText);
    MessageLog log;
    EXPECT_FALSE(ConvertFile(dir / "export.txt", log.sink(), {}, RunOptions{{}, 64 << 10}));
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_TRUE(log.messages[0].starts_with("Erreur lors de l'écriture du fichier "))
        << log.messages[0];
    EXPECT_TRUE(log.messages[0].ends_with(".csv : plus de place sur le disque")) << log.messages[0];
    const auto expected = PerRecordLoop(exportText, dir / "export.txt", dir / "export").files;
    std::uint64_t written = 0;
    for (const auto& [path, contents] : GroupFilesIn(dir)) {
        EXPECT_EQ(contents, expected.at(path).substr(0, contents.size())) << path;
        written += contents.size();
    }
    // Most of what the export left free holds group files.
    EXPECT_GT(written, SpaceFor("", reference, 0.5, 0) / 2);
}

TEST(FaultTest, ASpillThatMeetsAFullDiskGivesItsSpaceBackToTheGroupFiles) {
    // A thousand groups, each too small to be written when the 16 MiB log is full: the first
    // spill meets the full disk. What it had written of its run is cut back, so that the group
    // files still get the disk.
    std::string exportText;
    for (int i = 0; i < 700000; ++i) {
        exportText += Line(std::to_string(i), "Dupont-Durand Jean " + std::to_string(i), "", "",
                           "G" + std::to_string(i % 1000));
    }
    const auto reference = PerRecordLoop(exportText, "/d/export.txt", "/d/export");
    const std::uint64_t space = SpaceFor(exportText, reference, 1.0, 0) - (8000 << 10);
    SmallFileSystem disk(space);
    if (!disk.error.empty())
        GTEST_SKIP() << "no small file system to be had here: " << disk.error;
    const TempDir& dir = disk.dir;
    WriteFile(dir / "export.txt", exportText);
    MessageLog log;
    EXPECT_FALSE(ConvertFile(dir / "export.txt", log.sink()));
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_TRUE(log.messages[0].ends_with(".csv : plus de place sur le disque")) << log.messages[0];
    const auto expected = PerRecordLoop(exportText, dir / "export.txt", dir / "export").files;
    const std::uint64_t written = ExpectBeginningsOfWholes(GroupFilesIn(dir), expected);
    // All but a few blocks a file of what the export left free holds group files.
    EXPECT_GT(written, space - InBlocks(exportText.size()) - expected.size() * 4096);
}

TEST(FaultTest, OldOutputsGiveTheirSpaceToTheNewOnesWhenTheDiskIsFull) {
    // The old outputs of an earlier run take as much room as the new ones: a disk with room for
    // one set only must still take the conversion, as it did when they were deleted first.
    const std::string exportText = SpilledExport();
    const auto reference = PerRecordLoop(exportText, "/d/export.txt", "/d/export");
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled);
        SmallFileSystem disk(SpaceFor(exportText, reference, 1.0, 512 << 10));
        if (!disk.error.empty())
            GTEST_SKIP() << "no small file system to be had here: " << disk.error;
        const TempDir& dir = disk.dir;
        WriteFile(dir / "export.txt", exportText);
        const auto expected = PerRecordLoop(exportText, dir / "export.txt", dir / "export").files;
        for (const auto& [path, contents] : expected)
            WriteFile(path, std::string(contents.size(), 'o'));
        // Annuler once the old outputs were given up: the folder can't be as it was any more.
        const auto gaveUp = [&] { return testing::RunFolderHolds(dir.path(), "gave-up"); };
        bool hadGivenUp = false;
        const auto stopOnceGivenUp = [&](std::uint64_t, std::uint64_t) {
            hadGivenUp = hadGivenUp || gaveUp();
            return !cancelled || !hadGivenUp;
        };
        MessageLog log;
        const ConversionSummary summary =
            ConvertFile(dir / "export.txt", log.sink(), stopOnceGivenUp,
                        RunOptions{{1}, 64 << 10, std::chrono::milliseconds(0)});
        EXPECT_TRUE(hadGivenUp);
        EXPECT_TRUE(testing::RunFolders(dir.path()).empty());
        if (!cancelled) {
            EXPECT_TRUE(summary.converted);
            EXPECT_EQ(log.messages, std::vector<std::string>{});
            EXPECT_EQ(GroupFilesIn(dir), expected);
            continue;
        }
        EXPECT_FALSE(summary.converted);
        EXPECT_EQ(log.messages, std::vector<std::string>{std::string(messages::kCancelledOldLost)});
        // What was converted stays, every file a beginning of its whole.
        const Files written = GroupFilesIn(dir);
        EXPECT_FALSE(written.empty());
        for (const auto& [path, contents] : written)
            EXPECT_EQ(contents, expected.at(path).substr(0, contents.size())) << path;
    }
}

std::optional<testing::ProgramRun> RunAsAnotherUser(const TempDir& dir,
                                                    const std::string& arguments, std::string& why,
                                                    const std::string& limits = "",
                                                    unsigned user = testing::kNobody) {
    return testing::RunAsAnotherUser(TARVELIN_CONVERT, dir, arguments, why, limits, user);
}

TEST(FaultTest, AnotherUsersFileOrAFolderThatTakesNothingNeverGetsTheRunsLines) {
    struct Case {
        const char* what;
        fs::perms folder;
        std::function<void(const std::string& dir)> plant;
        std::string message;
    };
    const std::string taken = "un fichier de ce nom existe déjà et n'a pas pu être retiré";
    const Case cases[] = {
        // A shared folder: another user's file at a group's name can't be set aside.
        {"sticky", fs::perms::all | fs::perms::sticky_bit,
         [](const std::string& dir) { ::chown((dir + "/export-A.csv").c_str(), 12345, 12345); },
         "Erreur lors de l'ouverture du fichier export-A.csv : " + taken + " (ligne 2)"},
        // Files may be written, the folder not: no lock, so no run, and the folder is told.
        {"read-only",
         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
             fs::perms::others_read | fs::perms::others_exec,
         [](const std::string&) {}, "Le dossier . n'accepte pas l'écriture : accès refusé"},
        // A lock file another user made private: it can't be locked, so no run.
        {"private lock", fs::perms::all | fs::perms::sticky_bit,
         [](const std::string& dir) {
             const std::string lock = dir + "/.export.tarvelin-lock";
             WriteFile(lock, "");
             ::chown(lock.c_str(), 12345, 12345);
             ::chmod(lock.c_str(), 0600);
         },
         "Erreur lors de l'ouverture du fichier .export.tarvelin-lock : accès refusé"},
    };
    for (const Case& folder : cases) {
        SCOPED_TRACE(folder.what);
        TempDir dir;
        WriteFile(dir / "export.txt", "Password\n" + Line("1", "secret", "", "", "A"));
        WriteFile(dir / "export-A.csv", "theirs\n");
        fs::permissions(dir.path() / "export-A.csv", fs::perms::all);
        folder.plant(dir.path().string());
        fs::permissions(dir.path(), folder.folder);
        const auto before = ReadDirectory(dir.path());
        std::string why;
        const auto run = RunAsAnotherUser(dir, "export.txt", why);
        fs::permissions(dir.path(), fs::perms::all);
        if (!run)
            GTEST_SKIP() << why;
        EXPECT_EQ(run->status, 1);
        EXPECT_EQ(run->err, "tarvelin-convert : " + folder.message + "\n");
        EXPECT_EQ(ReadDirectory(dir.path()), before);
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, before.size());  // nothing hidden left behind
    }
}

TEST(FaultTest, ThreadsThatCantStartLeaveTheWorkToTheCaller) {
    SKIP_UNDER_SANITIZERS("a sanitizer's own threads can't start either");
    // Another user under a limit of one process: not one thread can start. A user of this
    // build's own, whom no other suite's processes count against.
    TempDir dir;
    std::string exportText;
    for (int i = 0; i < 60000; ++i)
        exportText += Line(std::to_string(i), "n", i % 2 ? "x" : "", "", std::to_string(i % 300));
    WriteFile(dir / "export.txt", exportText);
    fs::permissions(dir.path(), fs::perms::all);
    std::string why;
    const auto run =
        RunAsAnotherUser(dir, "export.txt", why, "ulimit -u 1", testing::UserOfThisBuild());
    if (!run)
        GTEST_SKIP() << why;
    EXPECT_EQ(run->status, 0);
    EXPECT_EQ(run->err, "");
    EXPECT_EQ(GroupFilesIn(dir),
              PerRecordLoop(exportText, dir / "export.txt", dir / "export").files);
}

TEST(FaultTest, ARunOnAReadOnlyMediumIsRefusedBeforeItTouchesAnything) {
    SmallFileSystem disk(1 << 20);
    if (!disk.error.empty())
        GTEST_SKIP() << "no small file system to be had here: " << disk.error;
    const TempDir& dir = disk.dir;
    WriteFile(dir / "export.txt", "Password\n" + Line("1", "n", "", "", "A"));
    ASSERT_EQ(::mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    MessageLog log;
    EXPECT_FALSE(ConvertFile(dir / "export.txt", log.sink()));
    // Where no file can be made the lock can't be either: the run tells the folder, not the
    // lock's hidden name, and goes no further.
    EXPECT_EQ(log.messages, std::vector<std::string>{"Le dossier " + dir.path().string() +
                                                     " n'accepte pas l'écriture : support en "
                                                     "lecture seule"});
}
#endif

TEST(FaultTest, ANameTooLongAndAnErrorWithoutANameOfItsOwn) {
    EXPECT_EQ(messages::Cause(12345), "erreur système 12345");
    SKIP_ON_WINDOWS("Wine cuts names past 255 characters where Windows refuses them");
    TempDir dir;
    const std::string key(300, 'k');
    WriteFile(dir / "export.txt", Line("1", "n", "", "", key));
    MessageLog log;
    EXPECT_FALSE(ConvertFile(dir / "export.txt", log.sink()));
    EXPECT_EQ(log.messages,
              std::vector<std::string>{"Erreur lors de l'ouverture du fichier " + dir / "export-" +
                                       key + ".csv : nom trop long (ligne 1)"});
    EXPECT_EQ(messages::Cause(12345), "erreur système 12345");
}

TEST(FaultTest, GroupFilesDeletedOrMovedDuringARunShareNoFile) {
    // Groups 0 to 19 come first. Once the run is under way, another program deletes group 1's
    // file and moves group 0's to the name group 25 will have: group 25's file then has the
    // identity group 0's had.
    TempDir dir;
    std::string exportText;
    for (int i = 0; i < 4000; ++i) {
        const int group = i % 20 + (i >= 2000 ? 20 : 0);
        exportText += Line(std::to_string(i), "n", "", "", std::to_string(group));
    }
    WriteFile(dir / "export.txt", exportText);
    MessageLog log;
    bool changed = false;
    const auto changeTheFolder = [&](std::uint64_t, std::uint64_t) {
        if (!changed) {
            // Windows deletes or moves no file that a program holds open.
            std::error_code ignored;
            fs::remove(testing::PathOf(dir / "export-1.csv"), ignored);
            fs::rename(testing::PathOf(dir / "export-0.csv"),
                       testing::PathOf(dir / "export-25.csv"), ignored);
            changed = true;
        }
        return true;
    };
    EXPECT_TRUE(
        ConvertFile(dir / "export.txt", log.sink(), changeTheFolder, RunOptions{{1, 4096}}));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(GroupFilesIn(dir),
              PerRecordLoop(exportText, dir / "export.txt", dir / "export").files);
}

TEST(FaultTest, AReadErrorStopsTheRunWithItsMessage) {
    // A regular file whose reading fails: this process's memory, unmapped at offset 0, reached
    // through a link from a folder that takes a lock.
    SKIP_ON_WINDOWS("no /proc on Windows");
    TempDir dir;
    fs::create_symlink("/proc/self/mem", dir / "mem.txt");
    MessageLog log;
    EXPECT_FALSE(ConvertFile(dir / "mem.txt", log.sink()));
    EXPECT_EQ(log.messages,
              std::vector<std::string>{"Erreur lors de la lecture du fichier " + dir / "mem.txt" +
                                       " : erreur d'entrée-sortie"});
}

TEST(FaultTest, ACommitThatCanNotBeMadeKeepsTheOldResultAndSaysSo) {
    // Errors injected where the commit is made: forcing the files to disk, and the rename that
    // marks the commit, as an I/O error or a file system remounted read-only would fail them.
    SKIP_ON_WINDOWS("no strace on Windows");
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace to inject errors with";
    struct Case {
        const char* inject;
        const char* where;  // the end of the path told
        const char* cause;
    };
    const Case cases[] = {
        {"syncfs:error=EIO", "", "erreur d'entrée-sortie"},
        {"renameat2:error=EROFS:when=1", "/commit", "support en lecture seule"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inject);
        TempDir dir;
        WriteFile(dir / "export.txt",
                  Line("1", "new", "", "", "A") + Line("2", "new", "", "", "B"));
        WriteFile(dir / "export-A.csv", "1;old\n");
        WriteFile(dir / "export-Z.csv", "9;old\n");
        const auto before = ReadDirectory(dir.path());
        const auto run = testing::RunProgram(
            "strace", dir,
            "-f -qq -o /dev/null -e trace=" +
                std::string(c.inject).substr(0, std::string(c.inject).find(':')) +
                " -e inject=" + c.inject + " '" + TARVELIN_CONVERT + "' export.txt",
            // LeakSanitizer can't run under ptrace.
            "export ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0");
        EXPECT_EQ(run.status, 1);
        const std::string told =
            "tarvelin-convert : Erreur lors de l'écriture du fichier .tarvelin-run-";
        EXPECT_TRUE(run.err.starts_with(told)) << run.err;
        EXPECT_TRUE(run.err.ends_with(std::string(c.where) + " : " + c.cause +
                                      " ; les fichiers de groupe sont restés tels qu'ils "
                                      "étaient.\n"))
            << run.err;
        EXPECT_EQ(ReadDirectory(dir.path()), before);
        EXPECT_TRUE(testing::RunFolders(dir.path()).empty());
    }
}

TEST(FaultTest, AFolderListingThatFailsAnywhereNeverCostsTheNewResult) {
    // Each listing of a folder the run makes, one after the other: the export's folder for what
    // killed runs left and for the old outputs, the run's own as its files take their names and
    // as it goes. A failed one may fail the run, never report a result that is not there, and
    // the next run leaves the whole new one and nothing of the run's own.
    SKIP_ON_WINDOWS("no strace on Windows");
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace to inject errors with";
    for (int listing = 1; listing <= 10; ++listing) {
        SCOPED_TRACE("getdents64 call " + std::to_string(listing));
        TempDir dir;
        WriteFile(dir / "export.txt",
                  Line("1", "new", "", "", "A") + Line("2", "new", "", "", "B"));
        WriteFile(dir / "export-A.csv", "1;old\n");
        WriteFile(dir / "export-Z.csv", "9;old\n");
        const std::map<std::string, std::string> converted = {
            {"export-A.csv", testing::Lines("1;new\n")},
            {"export-B.csv", testing::Lines("2;new\n")},
            {"export.txt", ReadFile(dir / "export.txt")}};
        const auto failing = testing::RunProgram(
            "strace", dir,
            "-f -qq -o /dev/null -e trace=getdents64 -e inject=getdents64:error=EIO:when=" +
                std::to_string(listing) + " '" + TARVELIN_CONVERT + "' export.txt",
            "export ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0");
        if (failing.status == 0) {
            EXPECT_EQ(ReadDirectory(dir.path()), converted) << failing.err;
        } else {
            EXPECT_EQ(failing.status, 1) << failing.err;
            EXPECT_NE(failing.err.find("entrée-sortie"), std::string::npos) << failing.err;
        }
        // What could not go then, a run's folder emptied but for its header, goes now.
        const auto next = testing::RunProgram(TARVELIN_CONVERT, dir, "export.txt");
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(ReadDirectory(dir.path()), converted) << failing.err << next.err;
        EXPECT_TRUE(testing::RunFolders(dir.path()).empty());
    }
}

TEST(FaultTest, AnExportReachedThroughALinkIsConverted) {
    SKIP_ON_WINDOWS("symbolic links need a privilege on Windows");
    TempDir dir;
    TempDir elsewhere;
    WriteFile(elsewhere / "real.txt", Line("1", "n", "", "", "A"));
    fs::create_symlink(elsewhere / "real.txt", dir / "export.txt");
    MessageLog log;
    EXPECT_TRUE(ConvertFile(dir / "export.txt", log.sink()));
    EXPECT_EQ(ReadFile(dir / "export-A.csv"), testing::Lines("1;n\n"));
    EXPECT_EQ(ReadDirectory(elsewhere.path()).size(), 1u);
}

// Exports no real tool would write; each must convert exactly as the per-record loop does.
std::string RandomBytes(unsigned seed, std::size_t size, const std::string& alphabet) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = alphabet.empty() ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    }
    return bytes;
}

struct HostileCase {
    const char* name;
    std::string contents;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileExportTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileExportTest, ConvertsAsThePerRecordLoop) {
    TempDir dir;
    WriteFile(dir / "export.txt", GetParam().contents);
    MessageLog log;
    const bool converted = ConvertFile(dir / "export.txt", log.sink()).converted;
    const auto expected = PerRecordLoop(GetParam().contents, dir / "export.txt", dir / "export");
    EXPECT_EQ(GroupFilesIn(dir), expected.files);
    EXPECT_EQ(log.messages, expected.messages);
    EXPECT_EQ(converted, expected.messages.empty());
    EXPECT_EQ(ReadFile(dir / "export.txt"), GetParam().contents);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileExportTest,
    ::testing::Values(
        HostileCase{"Empty", ""}, HostileCase{"OnlyHeaders", "Password\r\nSOURCENAME=x\nDelimiter"},
        HostileCase{"OnlyEmptyLines", "\n\r\n\n\r\n"},
        HostileCase{"NulInEveryField", "\0a;\0;\0;\0;\0;\0 N\0om\0;\0q;\0;\0k\0;\0\r\n"s},
        HostileCase{"RandomBytes", RandomBytes(1, 1 << 16, "")},
        HostileCase{"RandomStructure", RandomBytes(2, 1 << 16, ";;;;;;;;;;\n\r\x1A\0AB\xE9\xC3"s)},
        HostileCase{"RandomStructureNoEnd",
                    RandomBytes(3, 1 << 16, ";;;;;;;;;;;;;;;;\n\n\r\0AB\xE9"s)},
        HostileCase{"A64MiBLine", Line("1", " " + std::string(64 << 20, 'n') + " 1", "", "", "L")}),
    [](const auto& info) { return info.param.name; });

TEST(PropertyTest, DirectoryHoldsWhatItHeldLessOldOutputsPlusNewOnes) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        // Every other run parses on several workers, in chunks of a few lines, and spills.
        const RunOptions options = seed % 2 ? RunOptions{{1}} : RunOptions{{3, 300}, 1024};
        TempDir parent;
        const fs::path dir = parent.path() / "work";
        fs::create_directory(dir);
        // Bystanders: old outputs of this base (they go), look-alikes and a folder (they stay),
        // and a file of the same pattern in the parent directory.
        const Files bystanders = {{"export-1.csv", "old"},  {"export-x-y.csv", "old"},
                                  {"export.csv", "keep"},   {"exportA.csv", "keep"},
                                  {"other-1.csv", "keep"},  {"export-1.csv.bak", "keep"},
#ifndef TARVELIN_WINDOWS  // where names differing in case name one file
                                  {"Export-1.csv", "keep"},
#endif
                                  {".export-1.csv", "keep"}};
        for (const auto& [name, contents] : bystanders)
            WriteFile((dir / name).string(), contents);
        fs::create_directory(dir / "export-D.csv");
        WriteFile(parent / "export-1.csv", "outside");

        std::mt19937 random(seed);
        const std::string exportText = testing::RandomExport(random);
        const std::string exportPath = (dir / "export.txt").string();
        WriteFile(exportPath, exportText);
        MessageLog log;
        ConvertFile(exportPath, log.sink(), {}, options);

        const auto expected = PerRecordLoop(exportText, exportPath, (dir / "export").string());
        Files expectedFiles;
        for (const auto& [name, contents] : bystanders) {
            if (contents == "keep" || expected.KeepsOldOutputs())
                expectedFiles[name] = contents;
        }
        for (const auto& [path, contents] : expected.files) {
            expectedFiles[testing::Utf8(testing::PathOf(path).filename())] = contents;
        }
        expectedFiles["export.txt"] = exportText;
        ASSERT_EQ(ReadDirectory(dir), expectedFiles) << "seed " << seed;
        ASSERT_TRUE(fs::is_directory(dir / "export-D.csv")) << "seed " << seed;
        ASSERT_EQ(log.messages, expected.messages) << "seed " << seed;
        ASSERT_EQ(ReadFile(parent / "export-1.csv"), "outside") << "seed " << seed;
    }
}

}  // namespace
}  // namespace tarvelin
