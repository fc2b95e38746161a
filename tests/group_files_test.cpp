#include "conversion/store/group_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "conversion/parse/group_key.h"
#include "platform/build_system.h"
#include "platform/folder.h"
#include "platform/native_files.h"
#include "test_support.h"

#ifdef TARVELIN_WINDOWS
#include <io.h>
#else
#include <unistd.h>
#endif

#ifndef TARVELIN_WINDOWS
#include <fcntl.h>
#include <sys/resource.h>
#endif

namespace tarvelin {
namespace {

using testing::MessageLog;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Each group's key here is its file's path.
const GroupFiles::PathOf kKeyIsPath = [](std::string_view key) { return std::string(key); };

TEST(GroupFilesTest, ARunWritesOnlyIntoFilesItMade) {
    // A file that stood at a group's name before the run, a link to a file elsewhere, and a
    // second name that another program gives to a group's file: none gets a line.
    SKIP_ON_WINDOWS("symbolic links need a privilege on Windows");
    TempDir dir;
    TempDir elsewhere;
    WriteFile(dir / "Old.csv", "someone else's\n");
    WriteFile(elsewhere / "target.csv", "outside\n");
    std::filesystem::create_symlink(elsewhere / "target.csv", dir / "Link.csv");
    const std::string taken = "un fichier de ce nom existe déjà et n'a pas pu être retiré";
    const std::pair<const char*, std::string> cases[] = {
        {"Old.csv", taken},
        {"Link.csv", "lien symbolique refusé"},
    };
    for (const auto& [name, cause] : cases) {
        MessageLog log;
        const MessageSink sink = log.sink();
        const Folder in = *Folder::Open(testing::Utf8(dir.path()));
        GroupFiles groups(sink, in, kKeyIsPath);
        EXPECT_EQ(groups.Open(dir / name, GroupHash(dir / name), 7), GroupFiles::kNoGroup);
        EXPECT_EQ(log.messages,
                  std::vector<std::string>{"Erreur lors de l'ouverture du fichier " + dir / name +
                                           " : " + cause + " (ligne 7)"});
    }
    EXPECT_EQ(ReadFile(dir / "Old.csv"), "someone else's\n");
    EXPECT_EQ(ReadFile(elsewhere / "target.csv"), "outside\n");

    MessageLog log;
    const MessageSink sink = log.sink();
    const Folder in = *Folder::Open(testing::Utf8(dir.path()));
    GroupFiles groups(sink, in, kKeyIsPath);
    const std::size_t p = groups.Open(dir / "P.csv", GroupHash(dir / "P.csv"));
    ASSERT_NE(p, GroupFiles::kNoGroup);
    EXPECT_TRUE(groups.Append(p, "1", "a"));
    std::filesystem::create_hard_link(dir / "P.csv", elsewhere / "Q.csv");
    EXPECT_FALSE(groups.Finish());
    EXPECT_EQ(ReadFile(elsewhere / "Q.csv"), "");
    EXPECT_EQ(log.messages, std::vector<std::string>{"Erreur lors de l'ouverture du fichier " +
                                                     dir / "P.csv" + " : " + taken});
}

TEST(GroupFilesTest, AGroupFileMovedAwayDuringARunLendsItsIdentityToNoOtherGroup) {
    // Another program moves P's file to the name Q is about to get: Q's file then has P's
    // device and inode, yet Q's lines must not go to P, nor P's to Q.
    SKIP_ON_WINDOWS("Windows moves no file that a program holds open");
    TempDir dir;
    MessageLog log;
    const MessageSink sink = log.sink();
    const Folder in = *Folder::Open(testing::Utf8(dir.path()));
    GroupFiles groups(sink, in, kKeyIsPath);
    const std::size_t p = groups.Open(dir / "P.csv", GroupHash(dir / "P.csv"));
    EXPECT_TRUE(groups.Append(p, "1", "a"));
    std::filesystem::rename(dir / "P.csv", dir / "Q.csv");
    const std::size_t q = groups.Open(dir / "Q.csv", GroupHash(dir / "Q.csv"));
    EXPECT_NE(q, p);
    EXPECT_TRUE(groups.Append(q, "2", "b"));
    EXPECT_TRUE(groups.Append(p, "3", "c"));
    EXPECT_TRUE(groups.Finish());
    EXPECT_EQ(ReadFile(dir / "P.csv"), testing::Lines("1;a\n3;c\n"));
    EXPECT_EQ(ReadFile(dir / "Q.csv"), testing::Lines("2;b\n"));
    EXPECT_TRUE(log.messages.empty());
}

TEST(NativeFilesTest, SizesPast4GiBAreWhole) {
    // A sparse file: it takes no room on the disk.
    TempDir dir;
    constexpr std::uint64_t kSize = (std::uint64_t{5} << 30) + 7;
    const Result<UniqueHandle> file =
        OpenPath(dir / "big.txt", OpenFlags::ReadWrite | OpenFlags::Create, 0666);
    ASSERT_TRUE(file.ok());
    const NativeHandle fd = file->get();
    ASSERT_TRUE(TruncateTo(fd, kSize).ok());
    EXPECT_EQ(FileSize(fd), kSize);
}

// How the lines reach the files: written out whenever the log fills, or spilled and written once
// at the end; a log of a few kilobytes makes every path run often.
struct BufferCase {
    const char* name;
    bool spill;
    std::size_t logBytes;
};
void PrintTo(const BufferCase& c, std::ostream* out) {
    *out << c.name;
}

class GroupFilesBufferTest : public ::testing::TestWithParam<BufferCase> {};

// Appends lines to more groups than there are open descriptors, in `dir`: short lines of many
// groups (sorted into runs), one group with far more than the others, lines large enough to be
// written at once, and lines past the write size unless `onlyShortLines`. Answers what each file
// must hold.
std::map<std::string, std::string> AppendManyLines(GroupFiles& groups, const TempDir& dir,
                                                   bool onlyShortLines = false) {
    std::mt19937 random(7);
    std::map<std::string, std::string> expected;
    constexpr int kGroups = 3 * GroupFiles::kMaxOpenFiles;
    for (int round = 0; round < 40; ++round) {
        for (int g = 0; g < kGroups; ++g) {
            if (random() % 4 == 0)
                continue;
            const std::string path = dir / ("g" + std::to_string(g) + ".csv");
            const unsigned kind = onlyShortLines ? 200 : random() % 200;
            const std::size_t size = g == 0      ? 8000
                                     : kind == 0 ? std::size_t{300} << 10
                                     : kind < 4  ? std::size_t{70} << 10
                                                 : 1 + random() % 120;
            const std::string second(size, static_cast<char>('a' + round % 26));
            std::size_t group = groups.Find(path, GroupHash(path));
            if (group == GroupFiles::kNoGroup)
                group = groups.Open(path, GroupHash(path));
            EXPECT_NE(group, GroupFiles::kNoGroup);
            EXPECT_TRUE(groups.Append(group, std::to_string(round), second));
            expected[path] += testing::Lines(std::to_string(round) + ";" + second + "\n");
        }
    }
    return expected;
}

TEST_P(GroupFilesBufferTest, EachFileHoldsItsLinesInOrder) {
    TempDir dir;
    MessageLog log;
    const MessageSink sink = log.sink();
    const BufferCase& c = GetParam();
    const Folder in = *Folder::Open(testing::Utf8(dir.path()));
    GroupFiles groups(sink, in, kKeyIsPath, c.spill ? dir.path().string() : std::string(),
                      c.logBytes);
    const auto expected = AppendManyLines(groups, dir);
    EXPECT_TRUE(groups.Finish());
    // Nothing else is left in the directory: the spill file has gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
              static_cast<std::ptrdiff_t>(expected.size()));
    for (const auto& [path, contents] : expected)
        ASSERT_EQ(ReadFile(path), contents) << path;
    EXPECT_TRUE(log.messages.empty());
}

#ifdef TARVELIN_LINUX
std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}
#endif

TEST(GroupFilesTest, FilesKeepTheirOrderAcrossTheEndOfStreaming) {
    // Forty groups stream, each buffer filled and written many times, by lines of every size:
    // short, larger than a buffer, past the write size. Then more groups come than buffers can
    // be had for: the lines still buffered, and every line after, must follow those written, in
    // each file, with no more files open than the pool holds.
    TempDir dir;
    MessageLog log;
    const MessageSink sink = log.sink();
    const Folder in = *Folder::Open(testing::Utf8(dir.path()));
    GroupFiles groups(sink, in, kKeyIsPath, dir.path().string());
#ifdef TARVELIN_LINUX
    // The pool's files and the spill file.
    const std::size_t mostOpen = OpenDescriptors() + GroupFiles::kMaxOpenFiles + 1;
#endif
    std::mt19937 random(11);
    std::map<std::string, std::string> expected;
    const auto appendRounds = [&](int groupCount, int rounds) {
        for (int round = 0; round < rounds; ++round) {
            for (int g = 0; g < groupCount; ++g) {
                const std::string path = dir / ("g" + std::to_string(g) + ".csv");
                const unsigned kind = random() % 400;
                const std::size_t size = kind == 0   ? std::size_t{300} << 10
                                         : kind < 3  ? std::size_t{130} << 10
                                         : kind < 12 ? std::size_t{20} << 10
                                                     : 1 + random() % 2000;
                const std::string second(size, static_cast<char>('a' + random() % 26));
                const std::string first = std::to_string(round);
                std::size_t group = groups.Find(path, GroupHash(path));
                if (group == GroupFiles::kNoGroup)
                    group = groups.Open(path, GroupHash(path));
                ASSERT_NE(group, GroupFiles::kNoGroup);
                ASSERT_TRUE(groups.Append(group, first, second));
                expected[path] += testing::Lines(first + ";" + second + "\n");
#ifdef TARVELIN_LINUX
                ASSERT_LE(OpenDescriptors(), mostOpen);
#endif
            }
        }
    };
    appendRounds(40, 150);
    ASSERT_GT(groups.WrittenBytes(), 0u);
    appendRounds(3 * GroupFiles::kMaxOpenFiles, 20);
    EXPECT_TRUE(groups.Finish());
    for (const auto& [path, contents] : expected)
        ASSERT_EQ(ReadFile(path), contents) << path;
    EXPECT_TRUE(log.messages.empty());
}

#ifndef TARVELIN_WINDOWS  // no file-size limit for a process on Windows
TEST(GroupFilesTest, ASpillFileThatCanNotGrowLeavesTheLinesToTheGroupFiles) {
    // Past 400 KiB the spill file's writes fail; no group file grows that large.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit before = limit;
    limit.rlim_cur = 400 << 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    TempDir dir;
    MessageLog log;
    const MessageSink sink = log.sink();
    std::map<std::string, std::string> expected;
    bool finished;
    {
        const Folder in = *Folder::Open(testing::Utf8(dir.path()));
        GroupFiles groups(sink, in, kKeyIsPath, dir.path().string(), 16 << 10);
        expected = AppendManyLines(groups, dir, true);
        finished = groups.Finish();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_TRUE(finished);
    for (const auto& [path, contents] : expected)
        ASSERT_EQ(ReadFile(path), contents) << path;
    EXPECT_TRUE(log.messages.empty());
}
#endif

#ifndef TARVELIN_WINDOWS  // no descriptor limit for a process on Windows
TEST(GroupFilesTest, UnderALowDescriptorLimitTheSpillFileIsStillMade) {
    // Eight descriptors beyond those open now: group files take them all before the log first
    // fills, and one must be freed for the spill file.
    int open = 0;
    for (int fd = 0; fd < 1024; ++fd)
        open += ::fcntl(fd, F_GETFD) != -1;
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit before = limit;
    limit.rlim_cur = static_cast<rlim_t>(open + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    TempDir dir;
    MessageLog log;
    const MessageSink sink = log.sink();
    std::map<std::string, std::string> expected;
    bool finished;
    std::uint64_t spilled;
    {
        const Folder in = *Folder::Open(testing::Utf8(dir.path()));
        GroupFiles groups(sink, in, kKeyIsPath, dir.path().string(), 16 << 10);
        expected = AppendManyLines(groups, dir, true);
        finished = groups.Finish();
        spilled = groups.SpilledBytes();
    }
    setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_TRUE(finished);
    EXPECT_GT(spilled, 0u);
    for (const auto& [path, contents] : expected)
        ASSERT_EQ(ReadFile(path), contents) << path;
    EXPECT_TRUE(log.messages.empty());
}
#endif

INSTANTIATE_TEST_SUITE_P(Cases, GroupFilesBufferTest,
                         ::testing::Values(BufferCase{"NoSpill", false,
                                                      GroupFiles::kMaxBufferedBytes},
                                           BufferCase{"NoSpillSmallLog", false, 16 << 10},
                                           BufferCase{"Spill", true, GroupFiles::kMaxBufferedBytes},
                                           BufferCase{"SpillSmallLog", true, 16 << 10}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tarvelin
