// The entry point of a command-line program: the arguments are UTF-8 already.
#include <csignal>
#include <string>
#include <vector>

#include "platform/process.h"

int main(int argc, char** argv) {
    tarvelin::OpenClosedStandardStreams();
    // Past a file-size limit a write then fails with EFBIG, which the conversion tells, instead
    // of the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    return tarvelin::ProgramMain(std::vector<std::string>(argv + 1, argv + argc));
}
