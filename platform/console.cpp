/*
 * Each write is flushed, so nothing waits in the C stream's buffer; sizes are explicit, needing no
 * NUL.
 */
#include "platform/console.h"

namespace tarvelin {

std::FILE* StandardFile(StandardStream stream) {
    return stream == StandardStream::Error ? stderr : stdout;
}

void WriteBytes(StandardStream stream, std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), StandardFile(stream));
    std::fflush(StandardFile(stream));
}

}  // namespace tarvelin
