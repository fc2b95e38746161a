// The parts of the group store on their own: the table from keys to groups, the log sorted by
// group, and the spill's runs read back in the groups' order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "conversion/parse/group_key.h"
#include "conversion/store/group_log.h"
#include "conversion/store/group_table.h"
#include "conversion/store/spill.h"
#include "test_support.h"

namespace tarvelin {
namespace {

using testing::TempDir;

TEST(GroupKeyTest, AMillionKeysOfOneShapeHaveAMillionHashes) {
    // Keys that differ in a digit and in their length: the length once landed in the bits a
    // short key's last word takes, and "G1220" tied with "G12220".
    for (const std::string& prefix : {std::string("G"), std::string(40, 'P') + "-"}) {
        std::vector<std::uint64_t> hashes;
        for (int i = 0; i < 1000000; ++i)
            hashes.push_back(HashKey(prefix + std::to_string(i)));
        std::sort(hashes.begin(), hashes.end());
        EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end()) << prefix;
    }
}

TEST(GroupTableTest, FindsEveryKeyAndKeepsEachGroupsFirstKey) {
    GroupTable table;
    // Enough keys to grow the table many times; keys with a NUL, as a qualified key has, and one
    // longer than a block of kept texts.
    std::vector<std::string> keys;
    for (int i = 0; i < 100000; ++i)
        keys.push_back("K" + std::to_string(i) + (i % 3 == 0 ? std::string("\0Nord", 5) : ""));
    keys.push_back(std::string(3 << 20, 'L'));
    keys.push_back("after the long one");
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(table.Add(keys[i], GroupHash(keys[i]), std::nullopt), i);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(table.Find(keys[i], GroupHash(keys[i])), i);
        ASSERT_EQ(table.KeyOf(i), keys[i]);
    }
    EXPECT_EQ(table.Find("K1", GroupHash("K1") ^ 1), GroupTable::kNoGroup);
    EXPECT_EQ(table.Find("absent", GroupHash("absent")), GroupTable::kNoGroup);
    // A second key of a group finds the group, which keeps its first key for its file's name.
    table.AddKey("K7-alias", GroupHash("K7-alias"), 7);
    EXPECT_EQ(table.Find("K7-alias", GroupHash("K7-alias")), 7u);
    EXPECT_EQ(table.KeyOf(7), "K7");
    EXPECT_EQ(table.size(), keys.size());
}

TEST(GroupTableTest, FindsAFileByTheIdentityItHasNow) {
    GroupTable table;
    const std::size_t a = table.Add("a", GroupHash("a"), FileIdentity{1, 10});
    const std::size_t none = table.Add("n", GroupHash("n"), std::nullopt);
    EXPECT_EQ(table.FindFile({1, 10}), a);
    EXPECT_EQ(table.FindFile({2, 10}), GroupTable::kNoGroup);
    // Made anew by another program: the old identity names no group, the new one does.
    table.SetIdentity(a, FileIdentity{1, 11});
    EXPECT_EQ(table.FindFile({1, 10}), GroupTable::kNoGroup);
    EXPECT_EQ(table.FindFile({1, 11}), a);
    const std::size_t b = table.Add("b", GroupHash("b"), FileIdentity{1, 10});
    EXPECT_EQ(table.FindFile({1, 10}), b);
    EXPECT_FALSE(table.IdentityOf(none).has_value());
    // Flags are each group's own, and cleared for all at once.
    table.Set(b, GroupTable::kSpilled);
    EXPECT_TRUE(table.Has(b, GroupTable::kSpilled));
    EXPECT_FALSE(table.Has(a, GroupTable::kSpilled));
    table.ClearAll(GroupTable::kSpilled);
    EXPECT_FALSE(table.Has(b, GroupTable::kSpilled));
}

// Every group's lines, as a log hands them back once sorted.
std::map<std::uint32_t, std::string> LinesByGroup(GroupLog& log) {
    std::map<std::uint32_t, std::string> lines;
    std::uint32_t previous = 0;
    log.ForEachGroup([&](std::uint32_t group, std::span<const std::string_view> pieces) {
        EXPECT_TRUE(lines.empty() || group > previous) << "groups ascend";
        previous = group;
        for (const std::string_view piece : pieces)
            lines[group] += piece;
        return true;
    });
    return lines;
}

TEST(GroupLogTest, AFullLogHandsBackEveryGroupsLinesInTheOrderTheyCame) {
    // Appends of one to five bytes until the log is full to its last byte, the sorted order
    // included; lines of two neighbouring appends of a group come back as one piece.
    GroupLog log(4096);
    std::map<std::uint32_t, std::string> expected;
    std::map<std::uint32_t, std::size_t> appends;
    std::uint32_t previous = 0;
    std::uint32_t joined = 0;  // a group with two appends in a row
    for (int i = 0; log.Fits(1 + i % 5); ++i) {
        const bool again = i % 7 == 6;
        const std::uint32_t group = again ? previous : static_cast<std::uint32_t>(i * 37 % 50);
        const std::string lines(1 + i % 5, static_cast<char>('a' + i % 26));
        log.Append(group, lines);
        expected[group] += lines;
        ++appends[group];
        if (again)
            joined = group;
        previous = group;
    }
    ASSERT_GT(appends.size(), 20u);
    std::vector<std::string_view> taken;
    log.Take(17, taken);
    std::string takenLines;
    for (const std::string_view piece : taken)
        takenLines += piece;
    EXPECT_EQ(takenLines, expected[17]);
    expected.erase(17);
    log.Sort(50);
    EXPECT_EQ(LinesByGroup(log), expected);
    std::vector<std::string_view> pieces;
    log.PiecesOf(joined, pieces);
    EXPECT_LT(pieces.size(), appends[joined]);
    // A group forgotten is not handed back; a cleared log holds nothing.
    log.Forget(joined);
    expected.erase(joined);
    EXPECT_EQ(LinesByGroup(log), expected);
    log.Clear();
    EXPECT_TRUE(log.empty());
    log.Sort(50);
    EXPECT_TRUE(LinesByGroup(log).empty());
}

// Three runs; each group's lines in each run are its number and the run's. Answers what each
// group's lines are in all.
std::map<std::uint32_t, std::string> AddThreeRuns(Spill& spill) {
    const std::vector<std::vector<std::uint32_t>> runs = {{0, 2, 5, 300}, {2, 3}, {0, 5, 7, 300}};
    std::map<std::uint32_t, std::string> expected;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        spill.StartRun();
        for (const std::uint32_t group : runs[r]) {
            const std::string line = std::string(group % 7 + 1, 'x') + std::to_string(group) + "/" +
                                     std::to_string(r) + "\n";
            expected[group] += line;
            const std::string_view piece = line;
            EXPECT_TRUE(spill.Add(group, {&piece, 1}).ok());
        }
        EXPECT_TRUE(spill.EndRun().ok());
    }
    return expected;
}

TEST(SpillTest, AGroupsLinesAreFoundInTheRunsFromAGivenOne) {
    TempDir dir;
    Spill spill(dir.path().string());
    ASSERT_TRUE(spill.Ready([] { return false; }));
    AddThreeRuns(spill);
    EXPECT_EQ(spill.RunCount(), 3u);
    std::string buffer;
    std::string lines;
    ASSERT_TRUE(spill
                    .ForEachShare(5, 1, buffer,
                                  [&](std::string_view share) {
                                      lines += share;
                                      return true;
                                  })
                    .ok());
    EXPECT_EQ(lines, "xxxxxx5/2\n");
}

TEST(SpillTest, AShareLargerThanTheWriteBufferIsWrittenWhole) {
    TempDir dir;
    Spill spill(dir.path().string());
    ASSERT_TRUE(spill.Ready([] { return false; }));
    const std::string first(300 << 10, 'a');
    const std::string second(200 << 10, 'b');
    const std::string_view pieces[] = {first, "\n", second};
    spill.StartRun();
    ASSERT_TRUE(spill.Add(4, pieces).ok());
    const std::string_view small = "c\n";
    ASSERT_TRUE(spill.Add(9, {&small, 1}).ok());
    ASSERT_TRUE(spill.EndRun().ok());
    for (const auto& [group, expected] :
         {std::pair<std::size_t, std::string>{4, first + "\n" + second}, {9, "c\n"}}) {
        std::string buffer;
        std::string lines;
        ASSERT_TRUE(spill
                        .ForEachShare(group, 0, buffer,
                                      [&](std::string_view share) {
                                          lines += share;
                                          return true;
                                      })
                        .ok());
        EXPECT_EQ(lines, expected) << group;
    }
}

TEST(SpillTest, RunsReadBackInTheGroupsOrderBlockByBlock) {
    // Blocks of at most 12 bytes, where a group whose lines do not fit is a block of its own,
    // and one block for all.
    for (const std::size_t capacity : {std::size_t{12}, std::size_t{1} << 20}) {
        TempDir dir;
        Spill spill(dir.path().string());
        ASSERT_TRUE(spill.Ready([] { return false; }));
        const auto expected = AddThreeRuns(spill);
        Spill::Reader reader(spill);
        std::map<std::uint32_t, std::string> read;
        std::string buffer(1 << 20, '\0');
        std::vector<std::string_view> pieces;
        for (std::size_t first = 0; first < 301;) {
            const std::size_t end = reader.Measure(first, 301, capacity);
            ASSERT_GT(end, first);
            if (reader.Bytes() > capacity) {
                ASSERT_EQ(end, first + 1);
                for (std::size_t s = 0; s < reader.ShareCount(); ++s) {
                    std::string_view piece;
                    std::size_t run;
                    ASSERT_TRUE(reader.ReadShare(s, buffer.data(), piece, run).ok());
                    read[static_cast<std::uint32_t>(first)] += piece;
                }
            } else {
                ASSERT_TRUE(reader.Read(buffer.data()).ok());
                for (std::size_t g = first; g < end; ++g) {
                    reader.PiecesOf(g, 0, buffer.data(), pieces);
                    for (const std::string_view piece : pieces)
                        read[static_cast<std::uint32_t>(g)] += piece;
                }
            }
            // What was read goes back to the disk; the next block is read all the same.
            reader.GiveBack();
            first = end;
        }
        EXPECT_EQ(read, expected) << capacity;
    }
}

}  // namespace
}  // namespace tarvelin
