#include "conversion/parse/chunk_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/native_files.h"

namespace tarvelin {
namespace {

constexpr char kEndOfText = '\x1A';

// Makes room for `needed` bytes. realloc moves a large block's pages rather than copying them,
// so that one huge line is held once, not twice.
void Reserve(Chunk& chunk, std::size_t needed) {
    if (needed <= chunk.capacity)
        return;
    const std::size_t capacity = std::max(needed, chunk.capacity + chunk.capacity / 2);
    void* grown = std::realloc(chunk.bytes.get(), capacity + ChunkReader::kReadablePastEnd);
    if (grown == nullptr)
        throw std::bad_alloc();
    chunk.bytes.release();
    chunk.bytes.reset(static_cast<char*>(grown));
    chunk.capacity = capacity;
    // Read only to be masked off, but never left undefined.
    std::memset(chunk.bytes.get() + capacity, 0, ChunkReader::kReadablePastEnd);
}

// What may follow the Ctrl-Z that ends the export with nothing lost: an editor's last line
// break, or more Ctrl-Z.
bool OnlyLineBreaks(const char* bytes, std::size_t size) {
    return std::all_of(bytes, bytes + size,
                       [](char c) { return c == '\r' || c == '\n' || c == kEndOfText; });
}

const char* LastLineBreak(const char* bytes, std::size_t size) {
    for (std::size_t i = size; i > 0; --i) {
        if (bytes[i - 1] == '\n')
            return bytes + i - 1;
    }
    return nullptr;
}

}  // namespace

void ChunkReader::ReadLines(Chunk& chunk) {
    for (;;) {
        Reserve(chunk, chunk.size + chunkBytes_);
        char* fresh = chunk.bytes.get() + chunk.size;
        const std::size_t count = ReadBlock(chunk, fresh);
        if (count == 0)
            return;
        if (void* stop = std::memchr(fresh, kEndOfText, count)) {
            const std::size_t before = static_cast<char*>(stop) - fresh;
            chunk.size += before;
            ReadAfterCtrlZ(chunk, fresh + before + 1, count - before - 1);
            return;
        }
        chunk.size += count;
        // The chunk ends after its last line break; the rest starts the next one.
        if (const char* lastBreak = LastLineBreak(fresh, count)) {
            const std::size_t whole = lastBreak + 1 - chunk.bytes.get();
            carried_.assign(chunk.bytes.get() + whole, chunk.size - whole);
            chunk.size = whole;
            return;
        }
    }
}

void ChunkReader::ReadAfterCtrlZ(Chunk& chunk, const char* rest, std::size_t restSize) {
    if (!OnlyLineBreaks(rest, restSize)) {
        chunk.end = Chunk::End::TextAfterCtrlZ;
        return;
    }
    // Into the room behind the chunk's lines: nothing read here is kept.
    Reserve(chunk, chunk.size + chunkBytes_);
    char* spare = chunk.bytes.get() + chunk.size;
    for (;;) {
        const std::size_t count = ReadBlock(chunk, spare);
        if (count == 0)
            return;
        if (!OnlyLineBreaks(spare, count)) {
            chunk.end = Chunk::End::TextAfterCtrlZ;
            return;
        }
    }
}

void ChunkReader::Next(Chunk& chunk) {
    chunk.size = 0;
    chunk.end = Chunk::End::More;
    try {
        Reserve(chunk, carried_.size() + chunkBytes_);
        std::memcpy(chunk.bytes.get(), carried_.data(), carried_.size());
        chunk.size = carried_.size();
        carried_.clear();
        ReadLines(chunk);
    } catch (const std::bad_alloc&) {
        chunk.end = Chunk::End::OutOfMemory;
        chunk.error = ENOMEM;
    }
    if (chunk.end == Chunk::End::ReadError || chunk.end == Chunk::End::OutOfMemory) {
        // Lines are given only whole: the start of a line whose end was never read is dropped.
        const char* lastBreak = LastLineBreak(chunk.bytes.get(), chunk.size);
        chunk.size = lastBreak == nullptr ? 0 : lastBreak + 1 - chunk.bytes.get();
    }
    if (chunk.bytes != nullptr)
        chunk.bytes.get()[chunk.size] = '\n';
    chunk.endOffset = bytesRead_;
}

std::size_t ChunkReader::ReadBlock(Chunk& chunk, char* to) {
    const Result<std::size_t> count = ReadNext(fd_, to, chunkBytes_);
    if (!count.ok()) {
        chunk.end = Chunk::End::ReadError;
        chunk.error = count.status().cause();
        return 0;
    }
    if (*count == 0) {
        chunk.end = Chunk::End::Input;
        return 0;
    }
    bytesRead_ += *count;
    return *count;
}

}  // namespace tarvelin
