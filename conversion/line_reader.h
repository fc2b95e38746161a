// Cuts an input file into lines, reading it in large blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tarvelin {

class LineReader {
public:
    enum class Status { Line, End, Error };

    // Bytes that may be read past the end of any line given out, so that a line can be scanned
    // in whole vector loads.
    static constexpr std::size_t kReadablePastLine = 64;

    explicit LineReader(int fd);

    // Gives the next line without its line break ("\n", or "\r\n"). A last line without a line
    // break keeps all its characters. A Ctrl-Z byte ends the input where it stands, as text mode
    // does on Windows. The line stays valid until the next call.
    Status Next(std::string_view& line);

    // Number of the line last given, counting from 1.
    std::uint64_t LineNumber() const { return lineNumber_; }
    std::uint64_t BytesRead() const { return bytesRead_; }

private:
    static constexpr std::size_t kChunk = 64;

    // Reads more input behind the unread part, growing the buffer when a line fills it.
    void Fill();
    std::string_view TakeLine(std::size_t end, std::size_t next);
    // Bit i set: a line break at chunk + i, among the bytes read.
    std::uint64_t LineBreaksAt(std::size_t chunk) const;

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t begin_ = 0;  // first byte not yet given out
    std::size_t end_ = 0;    // end of the bytes read
    // The line breaks not yet passed in the 64 bytes from chunk_: the scan keeps its place
    // between lines, so that each byte is looked at once.
    std::size_t chunk_ = 0;
    std::uint64_t lineBreaks_ = 0;
    std::uint64_t lineNumber_ = 0;
    std::uint64_t bytesRead_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
};

}  // namespace tarvelin
