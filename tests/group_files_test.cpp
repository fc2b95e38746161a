#include "conversion/group_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace tarvelin {
namespace {

using testing::MessageLog;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(GroupFilesTest, TwoNamesOfOneFileKeepLineOrder) {
    // As on a case-insensitive file system, where two keys can name one file.
    TempDir dir;
    WriteFile(dir / "P.csv", "");
    std::filesystem::create_hard_link(dir / "P.csv", dir / "Q.csv");
    MessageLog log;
    const MessageSink sink = log.sink();
    GroupFiles groups(sink);
    const std::size_t p = groups.Open("P", GroupFiles::Hash("P"), dir / "P.csv");
    const std::size_t q = groups.Open("Q", GroupFiles::Hash("Q"), dir / "Q.csv");
    EXPECT_TRUE(groups.Append(p, "1", "a"));
    EXPECT_TRUE(groups.Append(q, "2", "b"));
    EXPECT_TRUE(groups.Append(p, "3", "c"));
    EXPECT_TRUE(groups.Finish());
    EXPECT_EQ(ReadFile(dir / "P.csv"), testing::Lines("1;a\n2;b\n3;c\n"));
    EXPECT_TRUE(log.messages.empty());
}

TEST(GroupFilesTest, ManyGroupsHugeLinesAndTheBufferLimit) {
    // More groups than open descriptors, lines past the write size, and more than the buffer
    // limit in all: each file must still hold its lines in order.
    TempDir dir;
    MessageLog log;
    const MessageSink sink = log.sink();
    GroupFiles groups(sink);
    const std::string huge(std::size_t{300} << 10, 'h');
    const std::string medium(std::size_t{40} << 10, 'm');
    std::map<std::string, std::string> expected;
    constexpr int kGroups = 3 * GroupFiles::kMaxOpenFiles;
    for (int round = 0; round < 20; ++round) {
        for (int g = 0; g < kGroups; ++g) {
            const std::string path = dir / ("g" + std::to_string(g) + ".csv");
            const std::string& second = (g + round) % 97 == 0 ? huge : medium;
            std::size_t group = groups.Find(path, GroupFiles::Hash(path));
            if (group == GroupFiles::kNoGroup)
                group = groups.Open(path, GroupFiles::Hash(path), path);
            ASSERT_TRUE(groups.Append(group, std::to_string(round), second));
            expected[path] += testing::Lines(std::to_string(round) + ";" + second + "\n");
        }
    }
    EXPECT_TRUE(groups.Finish());
    for (const auto& [path, contents] : expected)
        ASSERT_EQ(ReadFile(path), contents) << path;
    EXPECT_TRUE(log.messages.empty());
}

}  // namespace
}  // namespace tarvelin
