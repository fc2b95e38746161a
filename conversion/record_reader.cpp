#include "record_reader.h"

#include <array>
#include <cstring>

#include "name_trim.h"

namespace tarvelin {
namespace {

constexpr std::array<std::string_view, 3> kHeaderKeywords = {"Sourcename", "Password", "Delimiter"};

// Compares without regard to the case of A to Z only, whatever the locale.
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(text[i]) != AsciiLower(prefix[i]))
            return false;
    }
    return true;
}

}  // namespace

bool IsHeaderLine(std::string_view line) {
    // Most lines are records: one look at the first byte settles them.
    const char first = line.empty() ? '\0' : AsciiLower(line[0]);
    if (first != 's' && first != 'p' && first != 'd')
        return false;
    for (std::string_view keyword : kHeaderKeywords) {
        if (StartsWithIgnoringCase(line, keyword))
            return true;
    }
    return false;
}

void ParseChunk(const Chunk& chunk, char delimiter, Batch& batch) {
    batch.records.clear();
    batch.lines = 0;
    batch.endOffset = chunk.endOffset;
    const char* const bytes = chunk.bytes.get();
    const std::size_t size = chunk.size;
    Record record;
    for (std::size_t start = 0; start < size;) {
        // A line ends at "\n" or "\r\n"; only the input's last one may have no line break, and
        // it keeps all its characters.
        const void* found = std::memchr(bytes + start, '\n', size - start);
        const std::size_t lineBreak =
            found == nullptr ? size : static_cast<const char*>(found) - bytes;
        std::size_t end = lineBreak;
        if (found != nullptr && end > start && bytes[end - 1] == '\r')
            --end;
        const std::string_view line(bytes + start, end - start);
        start = lineBreak + 1;
        ++batch.lines;
        if (line.empty() || IsHeaderLine(line))
            continue;
        FieldCursor cursor(line, delimiter, size + ChunkReader::kReadablePastEnd - end);
        const bool complete = cursor.NextField(&record.field1) && cursor.NextField(nullptr) &&
                              cursor.NextField(nullptr) && cursor.NextField(nullptr) &&
                              cursor.NextField(nullptr) && cursor.NextField(&record.field6) &&
                              cursor.NextField(&record.field7) &&
                              cursor.NextField(&record.field8) && cursor.NextField(&record.field9);
        if (!complete) {
            batch.end = Batch::End::Incomplete;
            return;
        }
        record.name = TrimName(record.field6);
        record.lineInChunk = batch.lines;
        batch.records.push_back(record);
    }
    switch (chunk.end) {
        case Chunk::End::More:
            batch.end = Batch::End::More;
            break;
        case Chunk::End::Input:
            batch.end = Batch::End::Input;
            break;
        case Chunk::End::ReadError:
        case Chunk::End::OutOfMemory:
            batch.end = Batch::End::ReadError;
            break;
    }
}

RecordReader::Status RecordReader::ReadRecord(Record& record) {
    for (;;) {
        if (batch_ != nullptr && next_ < batch_->records.size()) {
            record = batch_->records[next_++];
            lineNumber_ = linesBefore_ + record.lineInChunk;
            return Status::Record;
        }
        if (batch_ != nullptr) {
            lineNumber_ = linesBefore_ + batch_->lines;
            switch (batch_->end) {
                case Batch::End::More:
                    break;
                case Batch::End::Input:
                    return Status::End;
                case Batch::End::Incomplete:
                    return Status::Incomplete;
                case Batch::End::ReadError:
                    return Status::ReadError;
            }
            linesBefore_ += batch_->lines;
        }
        batch_ = &pipeline_.Next();
        next_ = 0;
    }
}

}  // namespace tarvelin
