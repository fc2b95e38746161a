// Cuts an export into chunks of whole lines, read in large blocks, so that chunks can be parsed
// apart from each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/unique_handle.h"

namespace tarvelin {

struct Chunk {
    // How the chunk ends. Input: the export ends with it (end of file, or a Ctrl-Z byte, as
    // text mode has it on Windows, with nothing but line breaks and Ctrl-Z after it), and its
    // last line may have no line break. TextAfterCtrlZ: as Input, but more follows the Ctrl-Z,
    // and is not read. ReadError and OutOfMemory: reading stopped there; the chunk holds the
    // whole lines read before.
    enum class End { More, Input, TextAfterCtrlZ, ReadError, OutOfMemory };

    struct Free {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    // `capacity` bytes, then kReadablePastEnd more that may be read. The byte at `size` is a
    // line break, which ends a scan for the last line's stops where the chunk ends; the others
    // past it never matter.
    std::unique_ptr<char, Free> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    End end = End::More;
    int error = 0;  // why reading stopped, with ReadError
    // Bytes of the export read through this chunk.
    std::uint64_t endOffset = 0;
};

class ChunkReader {
public:
    // Bytes that may be read past the end of a chunk's bytes, so that a line can be scanned in
    // whole vector loads.
    static constexpr std::size_t kReadablePastEnd = 64;

    ChunkReader(NativeHandle fd, std::size_t chunkBytes) : fd_(fd), chunkBytes_(chunkBytes) {}

    // Fills `chunk`, reusing its memory, with the next lines: about chunkBytes of them, or one
    // line however long. Never called again after a chunk that does not end with More.
    void Next(Chunk& chunk);

private:
    // Reads behind what `chunk` holds up to a line break, the end of the input or an error.
    // Throws std::bad_alloc when a line outgrows the memory.
    void ReadLines(Chunk& chunk);
    // Reads on after the Ctrl-Z that ends the export, `rest` being what its block held after
    // it, only as far as it takes to tell whether anything but line breaks follows.
    void ReadAfterCtrlZ(Chunk& chunk, const char* rest, std::size_t restSize);
    // Reads the export's next block into `to`, which has room for chunkBytes_; 0 once the
    // input is over or fails, with the chunk's end set to say which.
    std::size_t ReadBlock(Chunk& chunk, char* to);

    NativeHandle fd_;
    std::size_t chunkBytes_;
    std::string carried_;  // the start of a line that the last chunk did not hold whole
    std::uint64_t bytesRead_ = 0;
};

}  // namespace tarvelin
