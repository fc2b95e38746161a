/*
 * Gives tests scratch folders, files and child processes, and reads back what a program left
 * behind. Paths travel as UTF-8 strings and become filesystem paths at the point of use. A program
 * runs in a TempDir through a shell, its two output streams land in log files there, and these are
 * read and deleted before the result is returned. A held run goes in a fixed order: StartHeld,
 * WaitUntilHeld, Release, then ExitStatusOf, with marker files in a shared folder carrying the
 * signals between the processes.
 */
#include "test_support.h"

#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/build_system.h"

#ifdef TARVELIN_WINDOWS
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tarvelin::testing {

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Built from char8_t so the path class knows the bytes are UTF-8; plain char text would be read in
// the native narrow encoding, which on Windows needn't be UTF-8.
std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

#ifdef TARVELIN_WINDOWS
// An environment block is a run of null-ended entries closed by one more null: A=1 and B=2 make
// "A=1\0B=2\0\0". The added entries go after the process's own.
std::wstring EnvironmentWith(const std::vector<std::wstring>& added) {
    std::wstring block;
    wchar_t* const own = GetEnvironmentStringsW();
    for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1)
        block.append(entry).push_back(L'\0');
    FreeEnvironmentStringsW(own);
    for (const std::wstring& entry : added)
        block.append(entry).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}
#endif

// The path follows from the name and the working directory, with no random part, so it can be
// worked out again. That is why whatever an earlier call left there is deleted first.
std::filesystem::path DeathTestFolder(const std::string& name) {
    const std::size_t build = std::hash<std::string>{}(std::filesystem::current_path().string());
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("tarvelin-test-" + name + "-" + std::to_string(build));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    return folder;
}

std::string Lines(std::string_view text) {
#ifdef TARVELIN_WINDOWS
    std::string lines;
    // "a\nb" becomes "a\r\nb". A CR already in the text is kept, so "\r\n" would come out as
    // "\r\r\n": pass text with bare LF.
    for (const char c : text)
        lines += c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
    return lines;
#else
    return std::string(text);
#endif
}

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (;;) {
        path_ = std::filesystem::temp_directory_path() /
                ("tarvelin-test-" + std::to_string(random() % 1000000000));
        // A folder that already exists makes create_directory return false with no error, and
        // another number is tried. A real error throws, else the loop would never end.
        std::error_code exists;
        if (std::filesystem::create_directory(path_, exists))
            break;
        if (exists)
            throw std::runtime_error("cannot make a temporary directory");
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string& name) const {
    return Utf8(path_ / PathOf(name));
}

// Polls every millisecond for the file "paused-n" and gives up after a minute, so a run that never
// reaches its pause fails the test instead of hanging it.
bool RunHolds::WaitUntilHeld(int n) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const std::filesystem::path held = folder_.path() / ("paused-" + std::to_string(n));
    while (!std::filesystem::exists(held)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RunHolds::Release(int n) const {
    // The temporary stream is closed at the end of the statement, so the file is complete when
    // this returns.
    std::ofstream(folder_.path() / ("go-" + std::to_string(n))).put('\n');
}

#ifndef TARVELIN_WINDOWS
int StartHeld(const std::string& program, const std::string& exportPath, const RunHolds& holds) {
    // The variables are set in the child alone, so the test's own environment stays as it was. A
    // program that can't be started shows as exit status 127.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TARVELIN_PAUSE", holds.moments().c_str(), 1);
        ::setenv("TARVELIN_PAUSE_DIR", holds.folder().path().c_str(), 1);
        ::execl(program.c_str(), program.c_str(), exportPath.c_str(), nullptr);
        ::_exit(127);
    }
    return child;
}

int ExitStatusOf(int process) {
    int status = 0;
    ::waitpid(process, &status, 0);
    // A process ended by a signal, such as SIGKILL, has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    // An empty file sets failbit on `bytes` here, yet str() still returns "" as wanted.
    bytes << in.rdbuf();
    return bytes.str();
}

std::map<std::string, std::string> ReadDirectory(const std::filesystem::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        // Follows links, so a link to a regular file is listed with its target's contents; folders
        // are left out and not entered.
        if (entry.is_regular_file())
            files[Utf8(entry.path().filename())] = ReadFile(Utf8(entry.path()));
    }
    return files;
}

#ifdef TARVELIN_WINDOWS

// The program sits beside the test programs; cmd runs it, as a script would. Its output ends
// lines as a Windows console program does, in CR LF, which is compared here as LF.
ProgramRun RunProgram(const std::string& program, const TempDir& dir, const std::string& arguments,
                      const std::string& limits) {
    if (!limits.empty())
        throw std::logic_error("process limits are for POSIX shells");
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path programPath = std::filesystem::path(self).parent_path() / program;
    // cmd takes off the outer quotes and keeps the inner ones.
    const std::wstring command = L"\"cd /d \"" + dir.path().wstring() + L"\" && \"" +
                                 programPath.wstring() + L"\" " + PathOf(arguments).wstring() +
                                 L" >stdout.log 2>stderr.log\"";
    const int status = _wsystem(command.c_str());
    const auto output = [&](const char* name) {
        std::string text = ReadFile(dir / name);
        std::filesystem::remove(PathOf(dir / name));
        std::string lines;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Drops a CR only directly before an LF: "a\r\r\n" keeps its first CR.
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                lines += text[i];
        }
        return lines;
    };
    return ProgramRun{status, output("stdout.log"), output("stderr.log")};
}

#else

ProgramRun RunProgram(const std::string& program, const TempDir& dir, const std::string& arguments,
                      const std::string& limits) {
    // With limits L this runs bash -c "L; exec 'program' arguments", so what L sets in bash still
    // holds for the program that replaces it. The arguments are shell text inside double quotes:
    // the caller puts single quotes around a path with spaces.
    const std::string command = "cd '" + dir.path().string() + "' && bash -c \"" + limits +
                                (limits.empty() ? "" : "; ") + "exec '" + program + "' " +
                                arguments + "\" >stdout.log 2>stderr.log";
    const int status = std::system(command.c_str());
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir / "stdout.log"),
                   ReadFile(dir / "stderr.log")};
    // Removed so that a later listing of the folder shows only what the program itself made or
    // left.
    std::filesystem::remove(dir / "stdout.log");
    std::filesystem::remove(dir / "stderr.log");
    return run;
}

unsigned UserOfThisBuild() {
    // Below nobody, in a range Debian gives to no account.
    return 64000 + std::hash<std::string>{}(std::filesystem::current_path().string()) % 1000;
}

std::optional<ProgramRun> RunAsAnotherUser(const std::string& program, const TempDir& dir,
                                           const std::string& arguments, std::string& why,
                                           const std::string& limits, unsigned user) {
    constexpr const char* kSetpriv = "/usr/bin/setpriv";
    const std::string id = std::to_string(user);
    // Clearing the supplementary groups matters as much as the ids: root's groups would otherwise
    // still open files to the program.
    const std::string asNobody = "--reuid=" + id + " --regid=" + id + " --clear-groups -- ";
    if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0) {
        why = "running as another user needs root and setpriv";
        return std::nullopt;
    }
    // A trial run tells a program this user can't start from one that starts and fails, which the
    // caller must see as a result.
    if (RunProgram(kSetpriv, dir, asNobody + "'" + program + "' --version").status != 0) {
        why = "the user nobody can't reach the converter in this build folder";
        return std::nullopt;
    }
    return RunProgram(kSetpriv, dir, asNobody + "'" + program + "' " + arguments, limits);
}

#endif

std::vector<std::filesystem::path> RunFolders(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        // Goes by name alone, so links and folders planted by others count too; the order is
        // unspecified.
        if (Utf8(entry.path().filename()).starts_with(".tarvelin-run-"))
            folders.push_back(entry.path());
    }
    return folders;
}

bool RunFolderHolds(const std::filesystem::path& directory, const std::string& name) {
    // With an error_code, a folder that can't be looked into counts as not holding the file
    // instead of throwing.
    std::error_code missing;
    for (const std::filesystem::path& folder : RunFolders(directory)) {
        if (std::filesystem::exists(folder / PathOf(name), missing))
            return true;
    }
    return false;
}

bool MakeFifo(const std::string& path) {
#ifdef TARVELIN_WINDOWS
    (void)path;
    return false;
#else
    return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

}  // namespace tarvelin::testing
