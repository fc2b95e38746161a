// A folder shared with other users, as one of them would attack a run: links and folders
// planted where a run keeps its hidden folder, a lock file held for nothing, a run of theirs
// meeting what a killed run of ours left. The victim runs as the user nobody; what the attacker
// plants belongs to another user.
#include <gtest/gtest.h>

#include "platform/build_system.h"

#ifndef TARVELIN_WINDOWS
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "conversion/conversion.h"
#include "conversion/messages.h"
#include "conversion/paths.h"
#include "conversion/run/base_lock.h"
#include "conversion/run/conversion_run.h"
#include "conversion/run/run_record.h"
#include "reference_run.h"
#include "test_support.h"

namespace tarvelin {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using testing::kNobody;
using testing::Line;
using testing::ReadDirectory;
using testing::TempDir;
using testing::WriteFile;

constexpr uid_t kAttacker = 12345;
// A conversion's lock file: anyone may lock it.
constexpr fs::perms kEveryoneMayWrite = fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::group_write |
                                        fs::perms::others_read | fs::perms::others_write;

void Own(const fs::path& path, uid_t user, fs::perms perms) {
    ASSERT_EQ(::lchown(path.c_str(), user, user), 0) << path;
    if (!fs::is_symlink(path))
        fs::permissions(path, perms);
}

// A file of `user`'s, readable by everyone.
void Plant(const fs::path& path, const std::string& contents, uid_t user) {
    WriteFile(path.string(), contents);
    Own(path, user,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
            fs::perms::others_read);
}

// Every entry of a folder, hidden ones too: a link by its target, a folder by its entries.
Files Everything(const fs::path& folder) {
    Files entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            for (const auto& [inner, contents] : Everything(entry.path()))
                entries[name + "/" + inner] = contents;
        else
            entries[name] = testing::ReadFile(entry.path().string());
    }
    return entries;
}

// The hidden folder's name that a run of `base` would look for, had it the lock's tag.
std::string RunFolderName(const fs::path& shared, const std::string& base, const char* unique) {
    return ".tarvelin-run-" + BaseLock::Tag((shared / base).string()) + "-" + unique;
}

struct Planted {
    const char* what;
    fs::perms shared;  // sticky like /tmp, or a team folder any member may change
    std::function<void(const fs::path& shared, const fs::path& priv)> plant;
};

TEST(SharedFolderTest, PlantedFoldersAndLinksAreNeverTakenForARunsOwn) {
    const fs::perms sticky = fs::perms::all | fs::perms::sticky_bit;
    const fs::perms team = fs::perms::all;
    const auto link = [](const fs::path& shared, const std::string& name, const fs::path& to) {
        fs::create_directory_symlink(to, shared / name);
        Own(shared / name, kAttacker, {});
    };
    const auto folder = [](const fs::path& shared, const std::string& name) {
        fs::create_directory(shared / name);
        Own(shared / name, kAttacker, fs::perms::all);
        return shared / name;
    };
    const Planted cases[] = {
        // Deleting what a run had superseded would empty the victim's private folder.
        {"superseded link", sticky,
         [&](const fs::path& shared, const fs::path& priv) {
             link(shared, ".e.tarvelin-superseded", priv);
             link(shared, RunFolderName(shared, "e", "00000000"), priv);
         }},
        // Putting back what a run was moving would bring the private files into the open.
        {"moving link", team,
         [&](const fs::path& shared, const fs::path& priv) {
             link(shared, ".e.tarvelin-moving", priv);
             link(shared, ".e.tarvelin-held", priv);
             link(shared, RunFolderName(shared, "e", "11111111"), priv);
         }},
        // Files planted to be placed over the victim's own, in a folder marked committed.
        {"planted files", team,
         [&](const fs::path& shared, const fs::path&) {
             for (const fs::path& planted :
                  {folder(shared, ".e.tarvelin-moving"),
                   folder(shared, RunFolderName(shared, "e", "22222222"))}) {
                 Plant(planted / "e.txt", "planted export\n", kAttacker);
                 Plant(planted / "notes.txt", "planted notes\n", kAttacker);
                 Plant(planted / "e-A.csv", "planted A\n", kAttacker);
             }
             const fs::path run = shared / RunFolderName(shared, "e", "22222222");
             Plant(run / "run", HeaderText({"e.txt", "e", {"e-A.csv", "e-B.csv"}}), kAttacker);
             Plant(run / "commit", "", kAttacker);
         }},
        // An empty folder that says a run was converting, which the victim can't remove.
        {"empty held folder", sticky,
         [&](const fs::path& shared, const fs::path&) {
             folder(shared, ".e.tarvelin-held");
             folder(shared, RunFolderName(shared, "e", "33333333"));
         }},
    };
    for (const Planted& attack : cases) {
        SCOPED_TRACE(attack.what);
        TempDir root;
        fs::permissions(root.path(), fs::perms::all);
        const fs::path shared = root.path() / "shared";
        const fs::path priv = root.path() / "private";
        fs::create_directory(shared);
        fs::create_directory(priv);
        Plant(priv / "secret.txt", "secret\n", kNobody);
        Own(priv, kNobody, fs::perms::owner_all);
        // The victim's export (its first record incomplete: a run that must change nothing),
        // notes and group file.
        Plant(shared / "e.txt", "1;incomplete\n", kNobody);
        Plant(shared / "notes.txt", "notes\n", kNobody);
        Plant(shared / "e-A.csv", "old A\n", kNobody);
        attack.plant(shared, priv);
        fs::permissions(shared, attack.shared);
        const Files before = Everything(shared);
        const Files secret = Everything(priv);

        TempDir logs;
        fs::permissions(logs.path(), fs::perms::all);
        std::string why;
        const auto stopped = testing::RunAsAnotherUser(
            TARVELIN_CONVERT, logs, "'" + (shared / "e.txt").string() + "'", why);
        if (!stopped)
            GTEST_SKIP() << why;
        EXPECT_EQ(stopped->status, 1) << stopped->err;
        EXPECT_EQ(Everything(shared), before);
        EXPECT_EQ(Everything(priv), secret);

        // A run that succeeds replaces its group file, and only that.
        WriteFile((shared / "e.txt").string(), Line("1", "new", "", "", "A"));
        const auto converted = testing::RunAsAnotherUser(
            TARVELIN_CONVERT, logs, "'" + (shared / "e.txt").string() + "'", why);
        EXPECT_EQ(converted->status, 0) << converted->err;
        EXPECT_EQ(converted->err, "");
        Files expected = before;
        expected["e.txt"] = Line("1", "new", "", "", "A");
        expected["e-A.csv"] = "1;new\n";
        EXPECT_EQ(Everything(shared), expected);
        EXPECT_EQ(Everything(priv), secret);
    }
}

TEST(SharedFolderTest, AnotherUsersRunMeetingWhatOursLeftKeepsItsCompleteResult) {
    // A team folder: our run (root) is killed while converting, its files in a folder the other
    // user (nobody) can't read. Their runs convert the same export; ours then finds their
    // complete result and keeps it.
    TempDir shared;
    fs::permissions(shared.path(), fs::perms::all);
    const std::string exportPath = shared / "e.txt";
    const std::string exportText = testing::RecordsOverGroups(20000, 2000);
    WriteFile(exportPath, exportText);
    fs::permissions(exportPath, fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read);
    const RunOptions small{{1, 4096}, 16 << 10, std::chrono::milliseconds(0)};
    ASSERT_TRUE(ConvertFile(
        exportPath, [](const std::string&) {}, {}, small));
    RunOptions dying = small;
    dying.pause = [](RunPoint point, std::uint64_t) {
        if (point == RunPoint::RecordsConverted)
            std::_Exit(3);
        return false;
    };
    EXPECT_EXIT(ConvertFile(
                    exportPath, [](const std::string&) {}, {}, dying),
                ::testing::ExitedWithCode(3), "");
    const auto expected = testing::PerRecordLoop(exportText, exportPath, shared / "e").files;
    const auto groupFiles = [&] {
        std::map<std::string, std::string> files;
        for (const auto& [name, contents] : ReadDirectory(shared.path())) {
            if (name != "e.txt")
                files[shared / name] = contents;
        }
        return files;
    };
    for (int run = 0; run < 2; ++run) {
        std::string why;
        const auto theirs = testing::RunAsAnotherUser(TARVELIN_CONVERT, shared, "e.txt", why);
        if (!theirs)
            GTEST_SKIP() << why;
        EXPECT_EQ(theirs->status, 0) << theirs->err;
        EXPECT_EQ(groupFiles(), expected);
    }
    // Our run that stops before its first line discards what our killed run left, touching
    // nothing of theirs.
    WriteFile(exportPath, "incomplete;line\n");
    testing::MessageLog log;
    EXPECT_FALSE(ConvertFile(exportPath, log.sink()));
    EXPECT_EQ(groupFiles(), expected);
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.messages[0], messages::PreviousRunDiscarded("e.txt", false));
    EXPECT_TRUE(testing::RunFolders(shared.path()).empty());
    // A run of ours that converts replaces their result, and says no more of the killed one.
    WriteFile(exportPath, exportText);
    log.messages.clear();
    EXPECT_TRUE(ConvertFile(exportPath, log.sink()));
    EXPECT_EQ(log.messages, std::vector<std::string>{});
    EXPECT_EQ(groupFiles(), expected);
    EXPECT_TRUE(testing::RunFolders(shared.path()).empty());
}

// What another member of a team folder changes while a run is held after its first records, and
// what the run must then leave: nothing of the user's goes to them, nothing of theirs is taken.
struct Swap {
    const char* what;
    // Done while the run is held, in the team folder `team` holding the export's folder.
    std::function<void(const fs::path& team, const fs::path& folder)> swap;
    // What the folders hold once the run has ended, given what a complete run makes.
    std::function<void(const fs::path& team, const fs::path& folder, const Files& converted,
                       int status)>
        check;
};

Files GroupFilesOf(const fs::path& folder) {
    Files files;
    for (const auto& [name, contents] : ReadDirectory(folder)) {
        if (name.ends_with(".csv"))
            files[name] = contents;
    }
    return files;
}

TEST(SharedFolderTest, WhatAnotherMemberSwapsDuringARunChangesNothingOfTheUsers) {
    const Swap cases[] = {
        // The export's folder moved away and one of theirs put at its name: the rest of the
        // run goes on in the user's folder, wherever it is now.
        {"the export's folder",
         [](const fs::path& team, const fs::path& folder) {
             fs::rename(folder, team / "moved");
             fs::create_directory(folder);
             Own(folder, kAttacker, fs::perms::all);
         },
         [](const fs::path& team, const fs::path& folder, const Files& converted, int status) {
             EXPECT_EQ(status, 0);
             EXPECT_EQ(Everything(folder), Files{});
             EXPECT_EQ(GroupFilesOf(team / "moved"), converted);
             EXPECT_TRUE(testing::RunFolders(team / "moved").empty());
         }},
        // The run's private folder moved away and one of theirs put at its name: the run goes
        // on through its own, and leaves theirs as it is.
        {"the run's folder",
         [](const fs::path&, const fs::path& folder) {
             const fs::path run = testing::RunFolders(folder).at(0);
             fs::rename(run, folder / "hidden");
             fs::create_directory(run);
             Own(run, kAttacker, fs::perms::all);
             Plant(run / "e-A.csv", "theirs\n", kAttacker);
         },
         [](const fs::path&, const fs::path& folder, const Files& converted, int status) {
             EXPECT_EQ(status, 0);
             EXPECT_EQ(GroupFilesOf(folder), converted);
             const std::vector<fs::path> runs = testing::RunFolders(folder);
             ASSERT_EQ(runs.size(), 1u);
             EXPECT_EQ(Everything(runs[0]), (Files{{"e-A.csv", "theirs\n"}}));
         }},
        // An old output replaced by a folder of theirs: it is left, and said, and never taken
        // into the user's private folder.
        {"an old output",
         [](const fs::path&, const fs::path& folder) {
             fs::remove(folder / "e-A.csv");
             fs::create_directory(folder / "e-A.csv");
             Own(folder / "e-A.csv", kAttacker, fs::perms::all);
             Plant(folder / "e-A.csv" / "notes", "theirs\n", kAttacker);
         },
         [](const fs::path&, const fs::path& folder, const Files& converted, int status) {
             EXPECT_EQ(status, 1);
             EXPECT_EQ(Everything(folder / "e-A.csv"), (Files{{"notes", "theirs\n"}}));
             Files placed = converted;
             placed.erase("e-A.csv");
             EXPECT_EQ(GroupFilesOf(folder), placed);
         }},
    };
    for (const Swap& attack : cases) {
        SCOPED_TRACE(attack.what);
        TempDir root;
        const fs::path team = root.path() / "team";
        const fs::path folder = team / "project";
        fs::create_directories(folder);
        fs::permissions(team, fs::perms::all);
        fs::permissions(folder, fs::perms::all);
        WriteFile(folder / "e-A.csv", "1;old\n");
        WriteFile(folder / "e-Z.csv", "9;old\n");
        std::string exportText;
        for (int i = 0; i < 20000; ++i)
            exportText += Line(std::to_string(i), "n", "", "", i % 2 ? "A" : "B");
        WriteFile(folder / "e.txt", exportText);
        Files converted;
        for (const auto& [path, contents] :
             testing::PerRecordLoop(exportText, folder / "e.txt", folder / "e").files)
            converted[fs::path(path).filename().string()] = contents;
        const testing::RunHolds holds("records:1");
        const int run = testing::StartHeld(TARVELIN_CONVERT, folder / "e.txt", holds);
        ASSERT_TRUE(holds.WaitUntilHeld(0));
        attack.swap(team, folder);
        holds.Release(0);
        attack.check(team, folder, converted, testing::ExitStatusOf(run));
    }
}

TEST(SharedFolderTest, ACommittedRunsFolderHiddenThenPutBackNeverUndoesANewerResult) {
    // Killed once committed, its folder hidden by another member; the user converts again; the
    // folder comes back: the next run must see a commit superseded, and discard it.
    TempDir team;
    fs::permissions(team.path(), fs::perms::all);
    const std::string exportPath = team / "e.txt";
    const auto exportOf = [](const char* name) {
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += Line(std::to_string(i), name, "", "", i % 2 ? "A" : "B");
        return text;
    };
    WriteFile(exportPath, exportOf("first"));
    const testing::RunHolds holds("committed");
    const int killed = testing::StartHeld(TARVELIN_CONVERT, exportPath, holds);
    ASSERT_TRUE(holds.WaitUntilHeld(0));
    ::kill(killed, SIGKILL);
    EXPECT_EQ(testing::ExitStatusOf(killed), -1);
    const std::vector<fs::path> runs = testing::RunFolders(team.path());
    ASSERT_EQ(runs.size(), 1u);
    fs::rename(runs[0], team.path() / "hidden");

    const std::string newer = exportOf("second");
    WriteFile(exportPath, newer);
    testing::MessageLog log;
    ASSERT_TRUE(ConvertFile(exportPath, log.sink()));
    const Files expected = GroupFilesOf(team.path());
    ASSERT_EQ(expected.size(), 2u);
    fs::rename(team.path() / "hidden", runs[0]);

    WriteFile(exportPath, "incomplete;line\n");
    log.messages.clear();
    EXPECT_FALSE(ConvertFile(exportPath, log.sink()));
    EXPECT_EQ(GroupFilesOf(team.path()), expected);
    ASSERT_FALSE(log.messages.empty());
    EXPECT_EQ(log.messages[0], messages::PreviousRunDiscarded("e.txt", false));
    EXPECT_TRUE(testing::RunFolders(team.path()).empty());
}

// A process of `user`'s that holds what `hold` takes, until the object goes. `hold` runs in it
// and tells, through its argument, whether it holds; that call returns once it may let go.
class HeldBy {
public:
    using Holding = std::function<void(bool)>;
    HeldBy(uid_t user, const std::function<void(const Holding&)>& hold) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0)
            return;
        if (::pipe(release) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
                ::setresuid(user, user, user) != 0)
                std::_Exit(1);
            hold([&](bool held) {
                const char answer = held ? '1' : '0';
                char gone;
                // Until the test closes its end.
                if (::write(ready[1], &answer, 1) != 1 || ::read(release[0], &gone, 1) < 0)
                    std::_Exit(1);
            });
            std::_Exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char answer = '0';
        held_ = child_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
        ::close(ready[0]);
    }
    HeldBy(const HeldBy&) = delete;
    HeldBy& operator=(const HeldBy&) = delete;
    ~HeldBy() {
        if (release_ >= 0)
            ::close(release_);
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
    }
    bool held() const { return held_; }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// Holds `exportPath`'s lock as a conversion does.
std::function<void(const HeldBy::Holding&)> AConversion(const std::string& exportPath) {
    return [exportPath](const HeldBy::Holding& holding) {
        const BaseLock lock(exportPath, BasePath(exportPath));
        holding(lock.state() == BaseLock::State::Held);
    };
}

// Holds the lock file at `lockPath` as no conversion does: a process lock on the locked byte.
std::function<void(const HeldBy::Holding&)> AProcessLock(const std::string& lockPath) {
    return [lockPath](const HeldBy::Holding& holding) {
        const int fd = ::open(lockPath.c_str(), O_RDWR);
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = static_cast<off_t>(BaseLock::kLockedByte);
        range.l_len = 1;
        holding(fd >= 0 && ::fcntl(fd, F_SETLK, &range) == 0);
    };
}

TEST(SharedFolderTest, ALockFileAnotherUserHoldsIsToldAsTheirs) {
    TempDir shared;
    fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
    Plant(shared.path() / "e.txt", Line("1", "n", "", "", "A"), kNobody);
    // Not a conversion's lock (those are writable by everyone): a file of theirs, held.
    Plant(shared.path() / ".e.tarvelin-lock", "", kAttacker);
    const HeldBy held(kAttacker, AProcessLock(shared / ".e.tarvelin-lock"));
    ASSERT_TRUE(held.held());
    std::string why;
    const auto run = testing::RunAsAnotherUser(TARVELIN_CONVERT, shared, "e.txt", why);
    if (!run)
        GTEST_SKIP() << why;
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(run->err,
              "tarvelin-convert : " +
                  messages::ForeignLock("e.txt", ".e.tarvelin-lock", std::to_string(kAttacker)) +
                  "\n");
    EXPECT_FALSE(fs::exists(shared.path() / "e-A.csv"));
}

TEST(SharedFolderTest, ALockAnotherUserHoldsIsToldAsTheirsByName) {
    // Whoever's file it is: a run of theirs is never told as one of the user's (root's here),
    // and a lock file's text is its holder's only in the holder's own file.
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting and holding as other users needs root";
    struct Case {
        const char* what;
        uid_t fileOwner;
        uid_t holder;
        bool conversion;  // else a process lock, as no run takes
        const char* exportHeld;
        BaseLock::Holder told;
    };
    const Case cases[] = {
        {"their lock file, held by a conversion of theirs",
         kAttacker,
         kAttacker,
         true,
         "e.txt",
         {true, std::to_string(kAttacker), true, "e.txt"}},
        {"the user's lock file, held by a conversion of theirs",
         0,
         kAttacker,
         true,
         "e.txt",
         {true, std::to_string(kAttacker), false, ""}},
        {"the user's lock file, held open by a process of theirs",
         0,
         kAttacker,
         false,
         "e.txt",
         {true, std::to_string(kAttacker), false, ""}},
        // Their file keeps their text, not the user's export under way.
        {"their lock file, held by a conversion of the user's",
         kAttacker,
         0,
         true,
         "e-y.txt",
         {false, "", false, ""}},
        {"the user's lock file, held by a conversion of the user's",
         0,
         0,
         true,
         "e-y.txt",
         {false, "", false, "e-y.txt"}},
    };
    for (const Case& lock : cases) {
        SCOPED_TRACE(lock.what);
        TempDir shared;
        fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
        const std::string lockPath = shared / ".e.tarvelin-lock";
        WriteFile(lockPath, "e-x.txt\n");
        Own(lockPath, lock.fileOwner, kEveryoneMayWrite);
        const HeldBy held(lock.holder, lock.conversion ? AConversion(shared / lock.exportHeld)
                                                       : AProcessLock(lockPath));
        ASSERT_TRUE(held.held());
        const BaseLock busy(shared / "e.txt", shared / "e");
        ASSERT_EQ(busy.state(), BaseLock::State::Busy);
        EXPECT_EQ(busy.holder().foreignFile, lock.told.foreignFile);
        EXPECT_EQ(busy.holder().otherUser, lock.told.otherUser);
        EXPECT_EQ(busy.holder().theirFile, lock.told.theirFile);
        EXPECT_EQ(busy.holder().exportName, lock.told.exportName);
    }
}

TEST(SharedFolderTest, TheUsersLockFileHeldByAnotherUsersRunIsNoRunOfTheirOwn) {
    // The user's lock file, left by a killed run of theirs, now held by a run of another user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting and holding as other users needs root";
    TempDir shared;
    fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
    Plant(shared.path() / "e.txt", Line("1", "n", "", "", "A"), kNobody);
    Plant(shared.path() / ".e.tarvelin-lock", "e.txt\n", kNobody);
    fs::permissions(shared.path() / ".e.tarvelin-lock", kEveryoneMayWrite);
    const HeldBy held(kAttacker, AConversion(shared / "e.txt"));
    ASSERT_TRUE(held.held());
    std::string why;
    const auto run = testing::RunAsAnotherUser(TARVELIN_CONVERT, shared, "e.txt", why);
    if (!run)
        GTEST_SKIP() << why;
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(run->err.find("déjà en cours"), std::string::npos) << run->err;
    EXPECT_NE(run->err.find("autre utilisateur (" + std::to_string(kAttacker) + ")"),
              std::string::npos)
        << run->err;
    EXPECT_FALSE(fs::exists(shared.path() / "e-A.csv"));
}

TEST(SharedFolderTest, AnotherUsersLockFileIsLockedButNeverWritten) {
    // A conversion's lock file of theirs, which their killed run left: the user's runs take it
    // over and leave its text to them, and a commit it names is theirs, not the user's.
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting and holding as other users needs root";
    TempDir shared;
    fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
    const std::string lockPath = shared / ".e.tarvelin-lock";
    const std::string theirs = "e.txt\ncommit run-1\n";
    WriteFile(lockPath, theirs);
    Own(lockPath, kAttacker, kEveryoneMayWrite);
    {
        BaseLock lock(shared / "e.txt", shared / "e");
        ASSERT_EQ(lock.state(), BaseLock::State::Held);
        EXPECT_FALSE(lock.MayRecord());
        EXPECT_EQ(lock.committedRun(), "");
        EXPECT_EQ(lock.RecordCommit("run-2").cause(), EPERM);
        EXPECT_EQ(testing::ReadFile(lockPath), theirs);
    }
    WriteFile(shared / "e.txt", Line("1", "n", "", "", "A"));
    testing::MessageLog log;
    EXPECT_TRUE(ConvertFile(shared / "e.txt", log.sink()));
    EXPECT_EQ(log.messages, std::vector<std::string>{});
}

TEST(SharedFolderTest, AnExportIsReadThroughNoLinkButTheUsersOwn) {
    // Another user's link, in a folder shared with them, to a private file of the user's would
    // put its lines in group files of theirs to read.
    TempDir root;
    fs::permissions(root.path(), fs::perms::all);
    const fs::path shared = root.path() / "shared";
    const fs::path priv = root.path() / "private";
    fs::create_directory(shared);
    fs::create_directory(priv);
    Plant(priv / "e.txt", Line("1", "secret", "", "", "A"), kNobody);
    Own(priv, kNobody, fs::perms::owner_all);
    struct Case {
        const char* what;
        uid_t linkOwner;
        bool toFolder;  // a link to the private folder, else to the file
        bool converted;
    };
    const Case cases[] = {
        {"another user's link to the file", kAttacker, false, false},
        {"another user's link to its folder", kAttacker, true, false},
        {"the user's own link", kNobody, false, true},
        {"the system's link", 0, false, true},
    };
    TempDir logs;
    fs::permissions(logs.path(), fs::perms::all);
    for (const Case& link : cases) {
        SCOPED_TRACE(link.what);
        fs::remove_all(shared);
        fs::create_directory(shared);
        const fs::path linkPath = shared / (link.toFolder ? "folder" : "e.txt");
        fs::create_symlink(link.toFolder ? priv : priv / "e.txt", linkPath);
        Own(linkPath, link.linkOwner, {});
        fs::permissions(shared, fs::perms::all);
        const std::string exportPath = (shared / (link.toFolder ? "folder/e.txt" : "e.txt"));
        std::string why;
        const auto run =
            testing::RunAsAnotherUser(TARVELIN_CONVERT, logs, "'" + exportPath + "'", why);
        if (!run)
            GTEST_SKIP() << why;
        const fs::path groupFile = link.toFolder ? priv / "e-A.csv" : shared / "e-A.csv";
        if (link.converted) {
            EXPECT_EQ(run->status, 0) << run->err;
            EXPECT_EQ(testing::ReadFile(groupFile.string()), "1;secret\n");
        } else {
            EXPECT_EQ(run->status, 1);
            EXPECT_EQ(run->err, "tarvelin-convert : " +
                                    messages::Problem(messages::kOpenError, exportPath,
                                                      messages::Cause(messages::kForeignLink)) +
                                    "\n");
            EXPECT_FALSE(fs::exists(groupFile));
        }
    }
}

}  // namespace
}  // namespace tarvelin

#endif
