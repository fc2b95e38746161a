// Two conversions of one base never run at once: the second is refused and touches nothing;
// conversions of other bases go on side by side, and a killed one leaves no lock behind.
#include "conversion/run/base_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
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
using testing::Line;
using testing::MessageLog;
using testing::PerRecordLoop;
using testing::ReadDirectory;
using testing::TempDir;
using testing::WriteFile;

// Small chunks, so that the run reports its progress after the first few records.
const RunOptions kSmallChunks{{1, 4096}};

// An export of `records` records over 40 groups, written to `path`.
std::string WriteExport(const std::string& path, int records, const std::string& tag) {
    std::string text = "Sourcename=" + tag + "\n";
    for (int i = 0; i < records; ++i)
        text += Line(tag + std::to_string(i), "Nom", i % 3 ? "x" : "", "", std::to_string(i % 20));
    WriteFile(path, text);
    return text;
}

// A conversion on its own thread, stopped in the middle of its run, lock held, until Finish.
class PausedConversion {
public:
    explicit PausedConversion(const std::string& exportPath)
        : thread_([this, exportPath] {
              converted_ = ConvertFile(
                               exportPath, log_.sink(),
                               [this](std::uint64_t, std::uint64_t) {
                                   std::unique_lock lock(mutex_);
                                   paused_ = true;
                                   changed_.notify_all();
                                   changed_.wait(lock, [this] { return released_; });
                                   return true;
                               },
                               kSmallChunks)
                               .converted;
          }) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return paused_; });
    }
    ~PausedConversion() {
        if (thread_.joinable())
            Finish();
    }

    bool Finish() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        thread_.join();
        return converted_ && log_.messages.empty();
    }

private:
    MessageLog log_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    bool released_ = false;
    bool converted_ = false;
    std::thread thread_;
};

// The group files of `base` in `dir` must be exactly those the per-record loop makes.
void ExpectGroupFiles(const TempDir& dir, const std::string& base, const std::string& exportText) {
    const auto expected = PerRecordLoop(exportText, dir / (base + ".txt"), dir / base);
    std::map<std::string, std::string> actual;
    for (const auto& [name, contents] : ReadDirectory(dir.path())) {
        if (name.starts_with(base + "-") && name.ends_with(".csv"))
            actual[dir / name] = contents;
    }
    EXPECT_EQ(actual, expected.files);
}

TEST(BaseLockTest, ASecondConversionOfTheSameBaseIsRefusedAndTouchesNothing) {
    TempDir dir;
    const std::string exportText = WriteExport(dir / "export.txt", 3000, "t");
    // Another export of the same base: its group files would be the same files.
    WriteExport(dir / "export.dat", 50, "d");
    {
        PausedConversion first(dir / "export.txt");
        for (const char* name : {"export.txt", "export.dat"}) {
            const auto second = testing::RunProgram(TARVELIN_CONVERT, dir, name);
            EXPECT_EQ(second.status, 1) << name;
            EXPECT_EQ(second.err, "tarvelin-convert : Conversion déjà en cours pour " +
                                      std::string(name) + "\n");
        }
        EXPECT_TRUE(first.Finish());
    }
    ExpectGroupFiles(dir, "export", exportText);
    // Exports, group files and nothing else: the lock has gone with the run.
    EXPECT_EQ(ReadDirectory(dir.path()).size(), 2u + 40u);
}

TEST(BaseLockTest, ConversionsWhoseGroupFilesCouldMixExcludeEachOther) {
    // e's old group files (e-*.csv) include e-x's: converting e would delete e-x's mid-run.
    // Bases of 245 bytes have a lock name longer than a file name holds: it fits all the same.
    const std::string longName(245, 'L');
    const std::pair<std::string, std::string> cases[] = {
        {"e", "e-x"},
        {"e-x", "e"},
        {longName, longName + "-x"},
    };
    for (const auto& [running, refused] : cases) {
        SCOPED_TRACE(refused.substr(0, 8));
        TempDir dir;
        const std::string exportText = WriteExport(dir / (running + ".txt"), 3000, "t");
        WriteExport(dir / (refused + ".txt"), 50, "r");
        {
            PausedConversion first(dir / (running + ".txt"));
            const auto second = testing::RunProgram(TARVELIN_CONVERT, dir, refused + ".txt");
            EXPECT_EQ(second.status, 1);
            EXPECT_TRUE(second.err.starts_with("tarvelin-convert : Conversion déjà en cours pour " +
                                               refused))
                << second.err;
            EXPECT_TRUE(first.Finish());
        }
        ExpectGroupFiles(dir, running, exportText);
    }
}

TEST(BaseLockTest, WhatStandsAtTheLocksNameKeepsARunFromStarting) {
    // Without its lock a run would mix its files with another's: it does not start, says why,
    // and touches nothing.
    SKIP_ON_WINDOWS("links, FIFOs and modes are tried on Linux; Wine keeps no such files");
    TempDir elsewhere;
    WriteFile(elsewhere / "target", "outside\n");
    struct Case {
        const char* what;
        std::function<void(const std::string& lock)> plant;
        std::string cause;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& lock) { fs::create_directory(lock); },
         "c'est un dossier"},
        {"a link", [&](const std::string& lock) { fs::create_symlink(elsewhere / "target", lock); },
         "lien symbolique refusé"},
        {"a FIFO", [](const std::string& lock) { testing::MakeFifo(lock); },
         "ce n'est pas un fichier ordinaire"},
    };
    for (const Case& hostile : cases) {
        SCOPED_TRACE(hostile.what);
        TempDir dir;
        WriteExport(dir / "export.txt", 10, "t");
        WriteFile(dir / "export-old.csv", "old\n");
        hostile.plant(dir / ".export.tarvelin-lock");
        MessageLog log;
        EXPECT_FALSE(ConvertFile(dir / "export.txt", log.sink()));
        EXPECT_EQ(log.messages,
                  std::vector<std::string>{"Erreur lors de l'ouverture du fichier " +
                                           dir / ".export.tarvelin-lock" + " : " + hostile.cause});
        auto left = ReadDirectory(dir.path());
        left.erase(".export.tarvelin-lock");
        EXPECT_EQ(left.size(), 2u);
        EXPECT_EQ(testing::ReadFile(dir / "export-old.csv"), "old\n");
    }
    EXPECT_EQ(testing::ReadFile(elsewhere / "target"), "outside\n");
}

TEST(BaseLockTest, ALockFileIsLockableByEveryoneWhateverTheUmask) {
    SKIP_ON_WINDOWS("Windows has no umask");
    TempDir dir;
    WriteExport(dir / "export.txt", 3000, "t");
    const mode_t umask = ::umask(077);
    {
        PausedConversion paused(dir / "export.txt");
        struct stat lock;
        ASSERT_EQ(::stat((dir / ".export.tarvelin-lock").c_str(), &lock), 0);
        EXPECT_EQ(lock.st_mode & 0777, 0666u);
        EXPECT_TRUE(paused.Finish());
    }
    ::umask(umask);
}

TEST(BaseLockTest, ConversionsOfTwoBasesInOneFolderRunSideBySide) {
    TempDir dir;
    const std::string first = WriteExport(dir / "a.txt", 3000, "a");
    const std::string second = WriteExport(dir / "b.txt", 3000, "b");
    {
        PausedConversion paused(dir / "a.txt");
        const auto run = testing::RunProgram(TARVELIN_CONVERT, dir, "b.txt");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(paused.Finish());
    }
    ExpectGroupFiles(dir, "a", first);
    ExpectGroupFiles(dir, "b", second);
}

TEST(BaseLockTest, AConversionKilledHoldingTheLockDoesNotBlockTheNext) {
    // The dying conversion runs in a new process that runs this test again up to it (the only
    // way on Windows).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path dir = testing::DeathTestFolder("killed-lock-holder");
    const std::string exportPath = testing::Utf8(dir / "export.txt");
    const std::string exportText = WriteExport(exportPath, 3000, "t");
    // The process ends in the middle of its run, as a crash or a kill would end it.
    EXPECT_EXIT(ConvertFile(
                    exportPath, [](const std::string&) {},
                    [](std::uint64_t, std::uint64_t) -> bool { std::_Exit(3); }, kSmallChunks),
                ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(testing::RunFolders(dir).size(), 1u);  // it had begun
    MessageLog log;
    EXPECT_TRUE(ConvertFile(exportPath, log.sink()));
    EXPECT_EQ(log.messages,
              std::vector<std::string>{messages::PreviousRunDiscarded("export.txt", false)});
    const auto expected = PerRecordLoop(exportText, exportPath, testing::Utf8(dir / "export"));
    std::map<std::string, std::string> after;
    for (const auto& [name, contents] : ReadDirectory(dir)) {
        if (name != "export.txt")
            after[testing::Utf8(dir / testing::PathOf(name))] = contents;
    }
    // The group files and nothing else: a lock file the killed run left has gone too.
    EXPECT_EQ(after, expected.files);
    std::filesystem::remove_all(dir);
}

TEST(BaseLockTest, ALockFileIsWrittenOnlyWhenTheRunMadeItOrItIsTheUsersOwnWithOneName) {
    // A second name of a private file, planted at the lock's name, would be emptied and shown
    // to the folder: its text is never written, nor read as a run's.
    const std::string killed = "export.txt\ncommit run-1\n";
    struct Case {
        const char* what;
        std::function<void(const TempDir& dir, const std::string& lock)> plant;
        bool mayRecord;
        std::string committed;
        std::string text;  // the lock file's once held
    };
    const Case cases[] = {
        {"none: made by the run", [](const TempDir&, const std::string&) {}, true, "",
         "export.txt\n"},
        {"the user's own, left by a killed run",
         [&](const TempDir&, const std::string& lock) { WriteFile(lock, killed); }, true, "run-1",
         killed},
        {"a second name of a file of the user's",
         [&](const TempDir& dir, const std::string& lock) {
             WriteFile(dir / "private.txt", killed);
             fs::create_hard_link(testing::PathOf(dir / "private.txt"), testing::PathOf(lock));
         },
         false, "", killed},
    };
    for (const Case& planted : cases) {
        SCOPED_TRACE(planted.what);
        TempDir dir;
        const std::string lockPath = dir / ".export.tarvelin-lock";
        planted.plant(dir, lockPath);
        {
            BaseLock lock(dir / "export.txt", dir / "export");
            ASSERT_EQ(lock.state(), BaseLock::State::Held);
            EXPECT_EQ(lock.MayRecord(), planted.mayRecord);
            EXPECT_EQ(lock.committedRun(), planted.committed);
            EXPECT_EQ(testing::ReadFile(lockPath), planted.text);
            const Status recorded = lock.RecordCommit("run-2");
            EXPECT_EQ(recorded.ok(), planted.mayRecord);
            EXPECT_EQ(testing::ReadFile(lockPath),
                      planted.mayRecord ? "export.txt\ncommit run-2\n" : planted.text);
            if (!planted.mayRecord) {
                EXPECT_EQ(recorded.cause(), EPERM);
            }
            // Finished, the commit lets the file go with the lock.
            lock.ForgetCommit();
        }
        EXPECT_FALSE(fs::exists(testing::PathOf(lockPath)));
        if (fs::exists(testing::PathOf(dir / "private.txt"))) {
            EXPECT_EQ(testing::ReadFile(dir / "private.txt"), killed);
        }
    }
}

TEST(BaseLockTest, ACommitLineNamesARunOnlyWhenWholeAndPlain) {
    const std::pair<std::string, std::string> cases[] = {
        {"export.txt\ncommit run-1\n", "run-1"},
        // What a longer text leaves behind a shorter one written over it.
        {"export.txt\ncommit run-1\nn-22\n", "run-1"},
        {"\ncommit run-1\n", "run-1"},
        {"export.txt\ncommit run-1", ""},  // cut short
        {"export.txt\ncommit a/b\n", ""},
        {"export.txt\ncommit a\tb\n", ""},
        {"export.txt\ncommit ..\n", ""},
        {"export.txt\ncommit \n", ""},
        {"export.txt\ncommitrun-1\n", ""},
        {"export.txt\n\ncommit run-1\n", ""},
        {"commit run-1\n", ""},
        {"export.txt", ""},
    };
    for (const auto& [text, run] : cases)
        EXPECT_EQ(lock_text::CommittedRun(text), run) << text;
    // A holder of an earlier version wrote the export's name alone.
    EXPECT_EQ(lock_text::ExportName("export.txt"), "export.txt");
    EXPECT_EQ(lock_text::ExportName("export.txt\ncommit run-1\n"), "export.txt");
    EXPECT_EQ(lock_text::ExportName("a/b\n"), "");
}

TEST(BaseLockTest, ACommitIsRecordedOnlyUnderTheLockAndOnlyAsAPlainName) {
    TempDir dir;
    const std::string lockPath = dir / ".export.tarvelin-lock";
    BaseLock lock(dir / "export.txt", dir / "export");
    ASSERT_EQ(lock.state(), BaseLock::State::Held);
    for (const char* name : {"", "a/b", "a\nb", ".", ".."}) {
        EXPECT_EQ(lock.RecordCommit(name).cause(), EINVAL) << name;
    }
    EXPECT_EQ(testing::ReadFile(lockPath), "export.txt\n");
    BaseLock busy(dir / "export.dat", dir / "export");
    ASSERT_EQ(busy.state(), BaseLock::State::Busy);
    EXPECT_FALSE(busy.MayRecord());
    EXPECT_EQ(busy.RecordCommit("run-1").cause(), ENOLCK);
    EXPECT_EQ(testing::ReadFile(lockPath), "export.txt\n");
}

TEST(BaseLockTest, ACommitRecordedByAKilledRunIsReadByTheNext) {
    // The dying holder runs in a new process that runs this test again up to it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path dir = testing::DeathTestFolder("killed-commit");
    const std::string exportPath = testing::Utf8(dir / "export.txt");
    const std::string base = testing::Utf8(dir / "export");
    EXPECT_EXIT(
        {
            BaseLock lock(exportPath, base);
            std::_Exit(lock.RecordCommit("run-7").ok() ? 3 : 1);
        },
        ::testing::ExitedWithCode(3), "");
    // Kept while the commit is pending, whoever holds the lock meanwhile.
    for (const bool finished : {false, true}) {
        BaseLock next(exportPath, base);
        ASSERT_EQ(next.state(), BaseLock::State::Held);
        EXPECT_EQ(next.committedRun(), "run-7");
        if (finished)
            next.ForgetCommit();
    }
    // Its holder removed the file once the commit was finished.
    EXPECT_FALSE(fs::exists(dir / ".export.tarvelin-lock"));
    EXPECT_EQ(BaseLock(exportPath, base).committedRun(), "");
    fs::remove_all(dir);
}

TEST(BaseLockTest, AHeldLocksTextStaysReadableAndNamesTheExportUnderWay) {
    // Windows' locks keep others from the bytes they cover: the locked byte is none of the
    // text's.
    TempDir dir;
    const BaseLock held(dir / "e-x.txt", dir / "e-x");
    ASSERT_EQ(held.state(), BaseLock::State::Held);
    EXPECT_EQ(testing::ReadFile(dir / ".e.tarvelin-lock"), "e-x.txt\n");
    const BaseLock busy(dir / "e.txt", dir / "e");
    ASSERT_EQ(busy.state(), BaseLock::State::Busy);
    EXPECT_FALSE(busy.holder().foreignFile);
    EXPECT_EQ(busy.holder().exportName, "e-x.txt");
}

TEST(BaseLockTest, LinuxAndWindowsRunsExcludeEachOtherUnderWine) {
    // Wine maps Windows' byte-range locks onto fcntl ones: the Linux and the Windows programs
    // lock the same byte. Run when TARVELIN_WINDOWS_CONVERT names the Windows converter.
    SKIP_ON_WINDOWS("started from Linux, which runs both programs");
    const char* windowsConvert = std::getenv("TARVELIN_WINDOWS_CONVERT");
    if (windowsConvert == nullptr || !fs::exists(windowsConvert))
        GTEST_SKIP() << "TARVELIN_WINDOWS_CONVERT names no Windows converter";
    if (std::system("wine --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no wine";
    const auto underWine = [&](const TempDir& dir, const std::string& environment) {
        auto run = testing::RunProgram("wine", dir, "'" + std::string(windowsConvert) + "' e.txt",
                                       "export WINEDEBUG=-all " + environment);
        std::erase(run.err, '\r');
        return run;
    };
    TempDir dir;
    WriteExport(dir / "e.txt", 3000, "t");
    {
        const BaseLock linuxRun(dir / "e.txt", dir / "e");
        ASSERT_EQ(linuxRun.state(), BaseLock::State::Held);
        const auto refused = underWine(dir, "");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "tarvelin-convert : Conversion déjà en cours pour e.txt\n");
    }
    EXPECT_EQ(ReadDirectory(dir.path()).size(), 1u);

    const testing::RunHolds holds("stage:converting");
    testing::ProgramRun windows;
    std::thread windowsRun([&] {
        windows = underWine(dir, "TARVELIN_PAUSE=" + holds.moments() + " TARVELIN_PAUSE_DIR='" +
                                     holds.folder().path().string() + "'");
    });
    const bool held = holds.WaitUntilHeld(0);
    EXPECT_TRUE(held) << "the Windows run never came to convert";
    if (held) {
        const BaseLock busy(dir / "e.txt", dir / "e");
        EXPECT_EQ(busy.state(), BaseLock::State::Busy);
        EXPECT_FALSE(busy.holder().foreignFile);  // Wine's server runs as the user
        // Its outputs beside the Windows run's would mix.
        const TempDir logs;
        const auto refused = testing::RunProgram(TARVELIN_CONVERT, logs, "'" + dir / "e.txt" + "'");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err,
                  "tarvelin-convert : Conversion déjà en cours pour " + dir / "e.txt" + "\n");
        holds.Release(0);
    }
    windowsRun.join();
    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(windows.err, "");
}

}  // namespace
}  // namespace tarvelin
