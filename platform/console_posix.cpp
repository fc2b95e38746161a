#include <unistd.h>

#include <cstdio>

#include "platform/console.h"

namespace tarvelin {
namespace {

std::FILE* File(StandardStream stream) {
    return stream == StandardStream::Error ? stderr : stdout;
}

}  // namespace

bool IsTerminal(StandardStream stream) {
    return ::isatty(::fileno(File(stream))) != 0;
}

void Write(StandardStream stream, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), File(stream));
    std::fflush(File(stream));
}

}  // namespace tarvelin
