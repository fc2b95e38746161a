// The wide entry point of a command-line program: the narrow arguments would lose every
// character outside the ANSI code page.
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/utf16.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(tarvelin::Narrow(argv[i]));
    return tarvelin::ProgramMain(arguments);
}
