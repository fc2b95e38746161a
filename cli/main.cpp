// tarvelin-convert: converts exports from the command line, as the window's Convert button does.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion.h"

#ifdef _WIN32
#include <windows.h>

#include "common/utf16.h"
#endif

namespace {

constexpr std::string_view kUsage =
    "Usage : tarvelin-convert [--] FICHIER...\n"
    "Convertit chaque export FICHIER en fichiers de groupe CSV écrits à côté de lui,\n"
    "après avoir supprimé ceux d'une conversion précédente.\n"
    "Les messages d'erreur sont écrits sur la sortie d'erreur.\n"
    "Code de sortie : 0 si toutes les conversions ont réussi, 1 sinon, 2 en cas d'usage "
    "incorrect.\n";

// Writes UTF-8 text. A Windows console shows it only when given UTF-16; a file or a pipe gets
// the bytes as they are.
void Print(FILE* stream, std::string_view text) {
#ifdef _WIN32
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = tarvelin::Widen(text);
        DWORD written;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

int UsageError(const std::string& problem) {
    Print(stderr, "tarvelin-convert : " + problem + "\n");
    Print(stderr, kUsage);
    return 2;
}

int Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--help") {
            Print(stdout, kUsage);
            return 0;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return UsageError("option inconnue « " + argument + " »");
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty())
        return UsageError("aucun fichier à convertir");

    const tarvelin::MessageSink toStandardError = [](const std::string& message) {
        Print(stderr, message + "\n");
    };
    bool allConverted = true;
    for (const std::string& file : files) {
        allConverted = tarvelin::ConvertFile(file, toStandardError) && allConverted;
    }
    return allConverted ? 0 : 1;
}

}  // namespace

#ifdef _WIN32
// The wide entry point: the narrow arguments would lose every character outside the ANSI code
// page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(tarvelin::Narrow(argv[i]));
    return Run(arguments);
}
#else
int main(int argc, char** argv) {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
