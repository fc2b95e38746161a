// Temporary directories and small file helpers shared by the tests.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/conversion.h"
#include "platform/build_system.h"

// Skips a GoogleTest case that can't hold on Windows, printing why.
#ifdef TARVELIN_WINDOWS
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << (reason)
#else
#define SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

// Skips a case whose limits leave a sanitizer's own memory, threads or files no room.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_SANITIZERS(reason) GTEST_SKIP() << (reason)
#else
#define SKIP_UNDER_SANITIZERS(reason) static_cast<void>(0)
#endif

namespace tarvelin::testing {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside, in UTF-8.
    std::string operator/(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// The test's side of a program's run held at named moments (common/run_pause.h): the moments,
// and the folder where the run says it waits and hears it may go on.
class RunHolds {
public:
    explicit RunHolds(std::string moments) : moments_(std::move(moments)) {}

    const std::string& moments() const { return moments_; }
    const TempDir& folder() const { return folder_; }
    // Waits until the run is held at moment `n`, counted from 0; false after a minute, when the
    // run never came there.
    bool WaitUntilHeld(int n) const;
    // Lets the run go on from moment `n`.
    void Release(int n) const;

private:
    std::string moments_;
    TempDir folder_;
};

// Paths in UTF-8, as the core takes them, on every platform.
std::string Utf8(const std::filesystem::path& path);
std::filesystem::path PathOf(const std::string& utf8);

// A folder named `name`, made anew, that a death test's child meets as its parent does (on
// Windows the child runs the test again up to its death): the name is the same in both, and
// its build's own, from the working directory they share, so that suites run side by side never
// meet in it.
std::filesystem::path DeathTestFolder(const std::string& name);

// Lines as a group file holds them: each "\n" becomes the platform's text line break.
std::string Lines(std::string_view text);

// A FIFO at `path`; false where the platform has none.
bool MakeFifo(const std::string& path);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// Every regular file of a directory, by name, with its contents.
std::map<std::string, std::string> ReadDirectory(const std::filesystem::path& directory);

// What a run of the converter program left: its exit status and its two outputs.
struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

// Runs `program` in `dir` with `arguments` (already quoted for the shell), after the shell
// commands `limits` (ulimit, trap) that a test process should not take on itself.
ProgramRun RunProgram(const std::string& program, const TempDir& dir, const std::string& arguments,
                      const std::string& limits = "");

#ifndef TARVELIN_WINDOWS
// Runs `program` as RunProgram does, as a user who owns nothing here (nobody): root passes by
// every permission, another user meets them. Empty when that can't be done, with `why`.
inline constexpr unsigned kNobody = 65534;
std::optional<ProgramRun> RunAsAnotherUser(const std::string& program, const TempDir& dir,
                                           const std::string& arguments, std::string& why,
                                           const std::string& limits = "", unsigned user = kNobody);
// A user id that no account and no other build's tests run as: a limit on a user's processes
// counts every process of the user on the machine, a suite's beside this one too.
unsigned UserOfThisBuild();
#endif

#ifdef TARVELIN_WINDOWS
// This process's environment block with `added` ("NAME=value") after it, for CreateProcessW
// with CREATE_UNICODE_ENVIRONMENT.
std::wstring EnvironmentWith(const std::vector<std::wstring>& added);
#endif

#ifndef TARVELIN_WINDOWS
// Starts `program` on `exportPath`, to be held at `holds`' moments; its process id.
int StartHeld(const std::string& program, const std::string& exportPath, const RunHolds& holds);
// Waits for the process to end: its exit status, or -1 when a signal ended it.
int ExitStatusOf(int process);
#endif

// The hidden folders that runs keep beside their exports.
std::vector<std::filesystem::path> RunFolders(const std::filesystem::path& directory);
// True when one of them holds `name`.
bool RunFolderHolds(const std::filesystem::path& directory, const std::string& name);

// Collects the messages a run shows instead of showing them.
struct MessageLog {
    std::vector<std::string> messages;
    MessageSink sink() {
        return [this](const std::string& message) { messages.push_back(message); };
    }
};

}  // namespace tarvelin::testing
