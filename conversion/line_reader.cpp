#include "line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvelin {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr char kEndOfText = '\x1A';

}  // namespace

LineReader::LineReader(int fd)
    : fd_(fd), buffer_(new char[kBlockSize]), capacity_(kBlockSize) {}

LineReader::Status LineReader::Next(std::string_view& line) {
    for (;;) {
        const char* base = buffer_.get();
        const void* lineBreak = std::memchr(base + scanned_, '\n', end_ - scanned_);
        if (lineBreak != nullptr) {
            const std::size_t at = static_cast<const char*>(lineBreak) - base;
            const std::size_t lineEnd = at > begin_ && base[at - 1] == '\r' ? at - 1 : at;
            line = TakeLine(lineEnd, at + 1);
            return Status::Line;
        }
        scanned_ = end_;
        if (failed_) return Status::Error;
        if (atEnd_) {
            if (begin_ == end_) return Status::End;
            line = TakeLine(end_, end_);
            return Status::Line;
        }
        Fill();
    }
}

std::string_view LineReader::TakeLine(std::size_t end, std::size_t next) {
    std::string_view line(buffer_.get() + begin_, end - begin_);
    begin_ = scanned_ = next;
    ++lineNumber_;
    return line;
}

void LineReader::Fill() {
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        scanned_ -= begin_;
        begin_ = 0;
    }
    if (capacity_ - end_ < kBlockSize / 2) {
        // Grow by half, not double: on one huge line, doubling could hold twice the line.
        const std::size_t capacity = capacity_ + capacity_ / 2;
        std::unique_ptr<char[]> grown(new char[capacity]);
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
