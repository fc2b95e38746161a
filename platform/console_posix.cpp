/*
 * Terminals, files and pipes all get the same unconverted bytes here, through WriteBytes.
 */
#include <unistd.h>

#include "platform/console.h"

namespace tarvelin {

bool IsTerminal(StandardStream stream) {
    return ::isatty(::fileno(StandardFile(stream))) != 0;
}

void Write(StandardStream stream, std::string_view utf8) {
    WriteBytes(stream, utf8);
}

}  // namespace tarvelin
