// The standard output and error of a command-line program, which may be a terminal, a file or a
// pipe.
#pragma once

#include <cstdio>
#include <string_view>

namespace tarvelin {

enum class StandardStream { Output, Error };

bool IsTerminal(StandardStream stream);

// Writes UTF-8 text at once. A Windows console shows it only when given UTF-16; a file or a pipe
// gets the bytes as they are.
void Write(StandardStream stream, std::string_view utf8);

// What both systems share beneath: the C stream, and the bytes written to it as they are.
std::FILE* StandardFile(StandardStream stream);
void WriteBytes(StandardStream stream, std::string_view bytes);

}  // namespace tarvelin
