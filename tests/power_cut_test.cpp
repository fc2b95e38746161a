// A power cut at any moment of a run, as a copy of its disk taken then shows it: what the file
// system had written to the disk, and nothing it still held in memory. Once the journal is
// replayed and the folder settled, the folder holds the last complete result or the new one,
// whole, and the new one from its commit on.
#include <gtest/gtest.h>

#include "platform/build_system.h"

#ifndef TARVELIN_WINDOWS
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "conversion/conversion.h"
#include "reference_run.h"
#include "test_support.h"

namespace tarvelin {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

#ifndef TARVELIN_WINDOWS

bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// An ext4 file system in an image file, mounted on a folder of its own.
class LoopDisk {
public:
    LoopDisk(const fs::path& image, const fs::path& at, bool make) : image_(image), at_(at) {
        fs::create_directories(at);
        if (make && !Shell("truncate -s 64M '" + image.string() + "' && mkfs.ext4 -q -F '" +
                           image.string() + "'"))
            return;
        // The journal of a copy is replayed as it is mounted, as after a power cut.
        mounted_ = Shell("mount -o loop '" + image.string() + "' '" + at.string() + "'");
    }
    ~LoopDisk() { Unmount(); }
    bool mounted() const { return mounted_; }
    void Unmount() {
        if (mounted_)
            Shell("umount '" + at_.string() + "'");
        mounted_ = false;
    }
    // What the disk holds now: what the file system sent it, not what it keeps in memory.
    void CopyTo(const fs::path& copy) const {
        ASSERT_TRUE(Shell("cp --sparse=always '" + image_.string() + "' '" + copy.string() + "'"));
    }

private:
    fs::path image_;
    fs::path at_;
    bool mounted_ = false;
};

// The group files in `folder`, by name.
Files GroupFiles(const fs::path& folder) {
    Files files;
    for (const auto& [name, contents] : testing::ReadDirectory(folder)) {
        if (name.ends_with(".csv"))
            files[name] = contents;
    }
    return files;
}

struct Cut {
    const char* moment;  // as TARVELIN_PAUSE names it; empty: once the run has ended
    bool committed;      // the new result is the one to find
};

class PowerCutTest : public ::testing::TestWithParam<Cut> {};

TEST_P(PowerCutTest, TheDiskHoldsOneCompleteResultWhole) {
    const Cut& cut = GetParam();
    testing::TempDir work;
    const fs::path mounted = work.path() / "disk";
    LoopDisk disk(work.path() / "disk.img", mounted, true);
    if (!disk.mounted())
        GTEST_SKIP() << "no loop-mounted ext4 file system to be had here";
    // A is replaced, Z left over and removed, B new: large enough that what a run leaves in
    // memory is seen missing.
    const Files old = {{"export-A.csv", "1;old\n"}, {"export-Z.csv", "9;old\n"}};
    for (const auto& [name, contents] : old)
        testing::WriteFile(testing::Utf8(mounted / name), contents);
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += testing::Line(std::to_string(i), "n", "", "", i % 2 ? "A" : "B");
    const std::string exportPath = testing::Utf8(mounted / "export.txt");
    testing::WriteFile(exportPath, text);
    ASSERT_TRUE(Shell("sync"));
    Files converted;
    for (const auto& [path, contents] :
         testing::PerRecordLoop(text, exportPath, testing::Utf8(mounted / "export")).files)
        converted[fs::path(path).filename().string()] = contents;

    const fs::path copy = work.path() / "copy.img";
    const std::string moment = cut.moment;
    const testing::RunHolds holds(moment);
    const pid_t child = ::fork();
    if (child == 0) {
        if (!moment.empty()) {
            ::setenv("TARVELIN_PAUSE", holds.moments().c_str(), 1);
            ::setenv("TARVELIN_PAUSE_DIR", holds.folder().path().c_str(), 1);
        }
        ::execl(TARVELIN_CONVERT, TARVELIN_CONVERT, exportPath.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    if (moment.empty()) {
        ::waitpid(child, &status, 0);
        disk.CopyTo(copy);
    } else {
        ASSERT_TRUE(holds.WaitUntilHeld(0));
        disk.CopyTo(copy);
        holds.Release(0);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    disk.Unmount();

    const fs::path restarted = work.path() / "after";
    LoopDisk after(copy, restarted, false);
    ASSERT_TRUE(after.mounted());
    testing::MessageLog log;
    SettleInterruptedRuns(testing::Utf8(restarted), log.sink());
    EXPECT_EQ(GroupFiles(restarted), cut.committed ? converted : old);
    EXPECT_TRUE(testing::RunFolders(restarted).empty());
}

INSTANTIATE_TEST_SUITE_P(Moments, PowerCutTest,
                         ::testing::Values(Cut{"stage:converting", false}, Cut{"records:1", false},
                                           Cut{"stage:writing-out", false}, Cut{"on-disk", false},
                                           Cut{"committed", true}, Cut{"removed:1", true},
                                           Cut{"placed:1", true}, Cut{"placed:2", true},
                                           Cut{"result", true}, Cut{"", true}),
                         [](const auto& info) {
                             std::string name = *info.param.moment ? info.param.moment : "ended";
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

#endif

}  // namespace
}  // namespace tarvelin
