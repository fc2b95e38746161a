#include "test_support.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvelin::testing {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarvelin-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::map<std::string, std::string> ReadDirectory(const std::filesystem::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.is_regular_file()) {
            files[entry.path().filename().string()] = ReadFile(entry.path().string());
        }
    }
    return files;
}

ProgramRun RunProgram(const std::string& program, const TempDir& dir, const std::string& arguments,
                      const std::string& limits) {
    const std::string command = "cd '" + dir.path().string() + "' && bash -c \"" + limits +
                                (limits.empty() ? "" : "; ") + "exec '" + program + "' " +
                                arguments + "\" >stdout.log 2>stderr.log";
    const int status = std::system(command.c_str());
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir / "stdout.log"),
                   ReadFile(dir / "stderr.log")};
    std::filesystem::remove(dir / "stdout.log");
    std::filesystem::remove(dir / "stderr.log");
    return run;
}

}  // namespace tarvelin::testing
