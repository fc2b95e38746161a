// What the conversion does on Windows alone: its file system's rules, its line breaks, its
// paths.
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/run/base_lock.h"
#include "platform/native_files.h"
#include "platform/utf16.h"
#include "reference_run.h"
#include "test_support.h"

namespace tarvelin {
namespace {

using namespace std::string_literals;
using testing::Line;
using testing::MessageLog;
using testing::TempDir;

// Reads and writes through the core's own open, which reaches paths past MAX_PATH.
void WriteLong(const std::string& path, const std::string& bytes) {
    const Result<UniqueHandle> file =
        OpenPath(path, OpenFlags::WriteOnly | OpenFlags::Create | OpenFlags::Truncate, 0666);
    ASSERT_TRUE(file.ok()) << path;
    ASSERT_TRUE(WriteAll(file->get(), bytes).ok()) << path;
}

std::string ReadLong(const std::string& path) {
    const Result<UniqueHandle> file = OpenPath(path, OpenFlags::ReadOnly);
    if (!file.ok())
        return "(missing)";
    std::string bytes;
    char block[4096];
    for (Result<std::size_t> count(0);
         (count = ReadNext(file->get(), block, sizeof block)).ok() && *count > 0;)
        bytes.append(block, *count);
    return bytes;
}

DWORD Attributes(const std::string& path) {
    return GetFileAttributesW(ExtendedLengthPath(Widen(path)).c_str());
}

TEST(WindowsTest, TheExportsSizeIsTakenWithoutMovingTheFilePosition) {
    // A parsing thread reads the export while the run asks its size: a size taken by seeking to
    // the end and back made the reader meet the end of the file now and then, and the run
    // convert nothing.
    TempDir dir;
    const std::string bytes(8 << 20, 'x');
    testing::WriteFile(dir / "export.txt", bytes);
    const Result<UniqueHandle> file = OpenPath(dir / "export.txt", OpenFlags::ReadOnly);
    ASSERT_TRUE(file.ok());
    const NativeHandle fd = file->get();
    std::atomic<bool> reading = true;
    std::uint64_t read = 0;
    std::thread reader([&] {
        char block[512];
        for (Result<std::size_t> count(0);
             (count = ReadNext(fd, block, sizeof block)).ok() && *count > 0;)
            read += *count;
        reading = false;
    });
    std::uint64_t sizes = 0;
    while (reading) {
        EXPECT_EQ(FileSize(fd), bytes.size());
        ++sizes;
    }
    reader.join();
    EXPECT_EQ(read, bytes.size()) << "after " << sizes << " sizes taken";
}

// A symbolic link at `link` to `target`. Wine grants no process the privilege Windows asks for
// one, but runs Linux programs too: there ln makes it, and Wine shows it as a reparse point.
bool MakeLink(const std::string& target, const std::string& link) {
    std::error_code refused;
    std::filesystem::create_symlink(testing::PathOf(target), testing::PathOf(link), refused);
    if (!refused)
        return true;
    using ToUnix = char*(CDECL*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (toUnix == nullptr)
        return false;
    std::wstring command = L"/bin/ln -s";
    for (const std::string& path : {target, link}) {
        char* unixPath = toUnix(Widen(path).c_str());
        if (unixPath == nullptr)
            return false;
        command += L" " + Widen(unixPath);  // Wine passes quotes on as they are
        HeapFree(GetProcessHeap(), 0, unixPath);
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(L"/bin/ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    // Wine's handle on a Linux process neither waits for it nor tells its exit code: the link
    // is looked for until it shows.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    for (int wait = 0; wait < 500; ++wait) {
        WIN32_FIND_DATAW found;
        const HANDLE entry = FindFirstFileW(Widen(link).c_str(), &found);
        if (entry != INVALID_HANDLE_VALUE) {
            FindClose(entry);
            return true;
        }
        Sleep(10);
    }
    return false;
}

TEST(WindowsTest, LinksPlantedInTheFolderAreNeverFollowed) {
    // An old output that is a link to a file elsewhere, a dangling link at a group file's name,
    // a link at the lock's name: the files they point to are neither deleted nor made. A link
    // Wine shows as its target stays; the dangling one is replaced, itself.
    TempDir dir;
    TempDir elsewhere;
    testing::WriteFile(elsewhere / "target.csv", "outside");
    if (!MakeLink(elsewhere / "target.csv", dir / "export-old.csv") ||
        testing::ReadFile(dir / "export-old.csv") != "outside")
        GTEST_SKIP() << "no symbolic link can be made here";
    // Dangling once made: Wine shows no link whose target is missing.
    testing::WriteFile(elsewhere / "made.csv", "");
    ASSERT_TRUE(MakeLink(elsewhere / "made.csv", dir / "export-A.csv"));
    std::filesystem::remove(testing::PathOf(elsewhere / "made.csv"));
    testing::WriteFile(dir / "export.txt",
                       Line("1", "n", "", "", "B") + Line("2", "n", "", "", "A"));
    MessageLog log;
    EXPECT_TRUE(ConvertFile(dir / "export.txt", log.sink()));
    EXPECT_EQ(log.messages, std::vector<std::string>{});
    EXPECT_EQ(ReadLong(dir / "export-A.csv"), testing::Lines("2;n\n"));
    EXPECT_EQ(ReadLong(dir / "export-old.csv"), "outside");
    EXPECT_EQ(ReadLong(elsewhere / "target.csv"), "outside");
    EXPECT_EQ(ReadLong(elsewhere / "made.csv"), "(missing)");
    // A run that succeeds leaves the link's target as it was too.
    testing::WriteFile(dir / "export.txt", Line("1", "n", "", "", "B"));
    std::filesystem::remove(testing::PathOf(dir / "export-A.csv"));
    EXPECT_TRUE(ConvertFile(dir / "export.txt", log.sink()));
    EXPECT_EQ(ReadLong(elsewhere / "target.csv"), "outside");

    ASSERT_TRUE(MakeLink(elsewhere / "target.csv", dir / ".export.tarvelin-lock"));
    log.messages.clear();
    EXPECT_FALSE(ConvertFile(dir / "export.txt", log.sink()));
    EXPECT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(ReadLong(elsewhere / "target.csv"), "outside");
}

TEST(WindowsTest, LinksPlantedWhereARunKeepsItsHiddenFolderAreNeverFollowed) {
    // Linux links, which Wine shows as the folder they point to: settling what they seem to
    // hold would delete or move the files of that folder.
    TempDir dir;
    TempDir elsewhere;
    testing::WriteFile(elsewhere / "secret.txt", "secret");
    const std::string tag = BaseLock::Tag(dir / "export");
    for (const std::string& name : {".export.tarvelin-superseded"s, ".export.tarvelin-moving"s,
                                    ".tarvelin-run-" + tag + "-00000000"}) {
        if (!MakeLink(elsewhere.path().string(), dir / name))
            GTEST_SKIP() << "no symbolic link can be made here";
    }
    testing::WriteFile(dir / "export-A.csv", "old");
    MessageLog log;
    testing::WriteFile(dir / "export.txt", "incomplete;line\r\n");
    EXPECT_FALSE(ConvertFile(dir / "export.txt", log.sink()));
    EXPECT_EQ(ReadLong(dir / "export-A.csv"), "old");
    testing::WriteFile(dir / "export.txt", Line("1", "n", "", "", "A"));
    EXPECT_TRUE(ConvertFile(dir / "export.txt", log.sink()));
    EXPECT_EQ(ReadLong(dir / "export-A.csv"), testing::Lines("1;n\n"));
    EXPECT_EQ(ReadLong(elsewhere / "secret.txt"), "secret");
    EXPECT_EQ(ReadLong(dir / ".export.tarvelin-moving\\secret.txt"), "secret");
}

TEST(WindowsTest, AnOldOutputHeldOpenByAnotherProgramIsNamedAsSuch) {
    TempDir dir;
    testing::WriteFile(dir / "export-A.csv", "old");
    testing::WriteFile(dir / "export.txt", Line("1", "n", "", "", "A"));
    const HANDLE held = CreateFileW(ExtendedLengthPath(Widen(dir / "export-A.csv")).c_str(),
                                    GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    MessageLog log;
    EXPECT_FALSE(ConvertFile(dir / "export.txt", log.sink()));
    CloseHandle(held);
    EXPECT_EQ(log.messages, std::vector<std::string>{"Erreur lors de l'ouverture du fichier " +
                                                     dir / "export-A.csv" +
                                                     " : le fichier est utilisé par un autre "
                                                     "programme (ligne 1)"});
    EXPECT_EQ(ReadLong(dir / "export-A.csv"), "old");
}

TEST(WindowsTest, OldOutputsGoWhateverTheirCaseOrReadOnlyButHiddenAndSystemOnesStay) {
    TempDir dir;
    for (const char* name :
         {"export-R.csv", "EXPORT-OLD.CSV", "export-H.csv", "export-S.csv", "other-A.csv"}) {
        testing::WriteFile(dir / name, "old");
    }
    SetFileAttributesW(Widen(dir / "export-R.csv").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(Widen(dir / "export-H.csv").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(Widen(dir / "export-S.csv").c_str(), FILE_ATTRIBUTE_SYSTEM);
    testing::WriteFile(dir / "export.txt", "Password\r\n" + Line("1", "n", "", "", "Z"));
    MessageLog log;
    EXPECT_TRUE(ConvertFile(dir / "export.txt", log.sink()));
    EXPECT_EQ(Attributes(dir / "export-R.csv"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Attributes(dir / "EXPORT-OLD.CSV"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(Attributes(dir / "export-H.csv"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(Attributes(dir / "export-S.csv"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(Attributes(dir / "other-A.csv"), INVALID_FILE_ATTRIBUTES);
    SetFileAttributesW(Widen(dir / "export-H.csv").c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW(Widen(dir / "export-S.csv").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsTest, ANameTheSystemRefusesStopsTheRunWithItsCause) {
    TempDir dir;
    testing::WriteFile(dir / "export.txt",
                       Line("1", "n", "", "", "A") + Line("2", "n", "", "", "a?b"));
    MessageLog log;
    EXPECT_FALSE(ConvertFile(dir / "export.txt", log.sink()));
    EXPECT_EQ(log.messages, std::vector<std::string>{"Erreur lors de l'ouverture du fichier " +
                                                     dir / "export-a?b.csv" +
                                                     " : nom refusé par le système (ligne 2)"});
    EXPECT_EQ(testing::ReadFile(dir / "export-A.csv"), "1;n\r\n");
}

TEST(WindowsTest, GroupFilesEndTheirLinesWithCrLfAndKeysOfOneFileShareIt) {
    TempDir dir;
    testing::WriteFile(dir / "export.txt",
                       Line("1", "Jean", "", "", "Nord") + "2;;;;;Luc;;;nord;\n");
    MessageLog log;
    EXPECT_TRUE(ConvertFile(dir / "export.txt", log.sink()));
    // One file for both keys, named as first written, as the file system keeps it.
    EXPECT_EQ(testing::ReadDirectory(dir.path()).count("export-Nord.csv"), 1u);
    EXPECT_EQ(testing::ReadFile(dir / "export-Nord.csv"), "1;Jean\r\n2;Luc\r\n");
    EXPECT_TRUE(log.messages.empty());
}

TEST(WindowsTest, AnyNameAndPathsPastMaxPath) {
    TempDir dir;
    std::string folder = dir /
                         "Donn\xC3\xA9"
                         "es";
    std::vector<std::string> folders{folder};
    for (const char* part :
         {"\xC3\xA9t\xC3\xA9 2026", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
          "\xE4\xB8\xAD\xE6\x96\x87"}) {
        folders.push_back(folders.back() + "\\" + part);
    }
    while (folders.back().size() < 300)
        folders.push_back(folders.back() + "\\" + std::string(40, 'x'));
    for (const std::string& path : folders)
        ASSERT_TRUE(CreateDirectoryW(ExtendedLengthPath(Widen(path)).c_str(), nullptr)) << path;
    const std::string exportPath = folders.back() + "\\export.txt";
    WriteLong(exportPath, Line("1", "Jean", "", "", "\xCE\xB1"));
    WriteLong(folders.back() + "\\export-old.csv", "old");
    MessageLog log;
    EXPECT_TRUE(ConvertFile(exportPath, log.sink()));
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(ReadLong(folders.back() + "\\export-\xCE\xB1.csv"), "1;Jean\r\n");
    EXPECT_EQ(ReadLong(folders.back() + "\\export-old.csv"), "(missing)");

    // The messages name the file in UTF-8 too.
    EXPECT_FALSE(ConvertFile(folders.back() + "\\\xE4\xB8\xAD.txt", log.sink()));
    EXPECT_EQ(log.messages,
              std::vector<std::string>{"Erreur lors de l'ouverture du fichier " + folders.back() +
                                       "\\\xE4\xB8\xAD.txt" + " : fichier introuvable"});
    // TempDir's removal does not reach past MAX_PATH.
    for (auto path = folders.rbegin(); path != folders.rend(); ++path) {
        for (const char* name : {"\\export.txt", "\\export-\xCE\xB1.csv"})
            DeleteFileW(ExtendedLengthPath(Widen(*path + name)).c_str());
        RemoveDirectoryW(ExtendedLengthPath(Widen(*path)).c_str());
    }
}

TEST(WindowsTest, ALockFileThatAReaderKeepsOpenIsLeftAndTakenOverByTheNextRun) {
    // The holder's handle has no right to delete, so that a program that reads the lock file
    // sharing no deletion can open it; that program then keeps the file from being removed.
    TempDir dir;
    const std::string lock = dir / ".export.tarvelin-lock";
    HANDLE reader = INVALID_HANDLE_VALUE;
    {
        const BaseLock held(dir / "export.txt", dir / "export");
        ASSERT_EQ(held.state(), BaseLock::State::Held);
        reader =
            CreateFileW(ExtendedLengthPath(Widen(lock)).c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    }
    CloseHandle(reader);
    EXPECT_EQ(ReadLong(lock), "export.txt\n");
    {
        const BaseLock next(dir / "export.dat", dir / "export");
        EXPECT_EQ(next.state(), BaseLock::State::Held);
        EXPECT_EQ(ReadLong(lock), "export.dat\n");
    }
    EXPECT_EQ(Attributes(lock), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace tarvelin
