#include "line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "byte_masks.h"

namespace tarvelin {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr char kEndOfText = '\x1A';

// A buffer for `capacity` bytes of input and the readable bytes past them. Only those are
// cleared: clearing the whole buffer would touch every page of a huge line's buffer for nothing,
// and bytes past the input are read only to be masked off.
std::unique_ptr<char[]> Allocate(std::size_t capacity) {
    std::unique_ptr<char[]> buffer(new char[capacity + LineReader::kReadablePastLine]);
    std::memset(buffer.get() + capacity, 0, LineReader::kReadablePastLine);
    return buffer;
}

}  // namespace

LineReader::LineReader(int fd) : fd_(fd), buffer_(Allocate(kBlockSize)), capacity_(kBlockSize) {}

LineReader::Status LineReader::Next(std::string_view& line) {
    for (;;) {
        if (lineBreaks_ != 0) {
            const std::size_t at = chunk_ + static_cast<std::size_t>(std::countr_zero(lineBreaks_));
            lineBreaks_ &= lineBreaks_ - 1;
            const char* base = buffer_.get();
            const std::size_t lineEnd = at > begin_ && base[at - 1] == '\r' ? at - 1 : at;
            line = TakeLine(lineEnd, at + 1);
            return Status::Line;
        }
        if (chunk_ + kChunk < end_) {
            chunk_ += kChunk;
            lineBreaks_ = LineBreaksAt(chunk_);
            continue;
        }
        if (failed_)
            return Status::Error;
        if (atEnd_) {
            if (begin_ == end_)
                return Status::End;
            line = TakeLine(end_, end_);
            return Status::Line;
        }
        // Every line break of the bytes read is passed: read more, and look again at the part
        // of the current chunk that was not read before.
        const std::size_t scannedInChunk = end_ - chunk_;
        Fill();
        lineBreaks_ = LineBreaksAt(chunk_) & ~LowBits(scannedInChunk);
    }
}

std::uint64_t LineReader::LineBreaksAt(std::size_t chunk) const {
    return MatchMask64(buffer_.get() + chunk, '\n') & LowBits(end_ - chunk);
}

std::string_view LineReader::TakeLine(std::size_t end, std::size_t next) {
    std::string_view line(buffer_.get() + begin_, end - begin_);
    begin_ = next;
    ++lineNumber_;
    return line;
}

void LineReader::Fill() {
    // Keep the current chunk whole: its start may lie before the unread part.
    const std::size_t keepFrom = std::min(chunk_, begin_);
    if (keepFrom > 0) {
        std::memmove(buffer_.get(), buffer_.get() + keepFrom, end_ - keepFrom);
        end_ -= keepFrom;
        begin_ -= keepFrom;
        chunk_ -= keepFrom;
    }
    if (capacity_ - end_ < kBlockSize / 2) {
        // Grow by half, not double: on one huge line, doubling could hold twice the line.
        const std::size_t capacity = capacity_ + capacity_ / 2;
        std::unique_ptr<char[]> grown = Allocate(capacity);
        std::memcpy(grown.get(), buffer_.get(), end_);
        buffer_ = std::move(grown);
        capacity_ = capacity;
    }
    ssize_t count;
    do {
        count = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        failed_ = true;
        return;
    }
    if (count == 0) {
        atEnd_ = true;
        return;
    }
    bytesRead_ += count;
    char* fresh = buffer_.get() + end_;
    if (void* stop = std::memchr(fresh, kEndOfText, count)) {
        count = static_cast<char*>(stop) - fresh;
        atEnd_ = true;
    }
    end_ += count;
}

}  // namespace tarvelin
