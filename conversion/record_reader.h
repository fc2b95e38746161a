// Turns the lines of a chunk of an export into records, skipping its header and empty lines,
// and groups them by the file they go to.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "byte_masks.h"
#include "chunk_reader.h"

namespace tarvelin {

// The five fields of a record line that the conversion uses, and field 6 trimmed; they point
// into the chunk's bytes and stay valid as long as its batch.
struct Record {
    std::string_view field1;
    std::string_view field6;
    std::string_view field7;
    std::string_view field8;
    std::string_view field9;
    std::string_view name;          // TrimName(field6)
    std::uint64_t lineInChunk = 0;  // counting from 1
    std::uint32_t group = 0;        // in the batch's groups, when field 9 is not empty
};

// Walks the fields of one line. It finds the delimiters 64 bytes at a time, keeping a
// bit mask of those not yet passed, so that a record costs a few instructions per field.
class FieldCursor {
public:
    // `readablePastEnd`: how many bytes after the line may be read (never looked at).
    FieldCursor(std::string_view line, char delimiter, std::size_t readablePastEnd = 0)
        : line_(line),
          delimiter_(delimiter),
          wholeLoads_(readablePastEnd >= kChunk),
          delimiters_(DelimitersAt(0)) {}

    // Takes the field at the cursor into `destination` (when given) and steps past it and its
    // delimiter. Answers false when the cursor already stands at the end of the line: a line
    // ending in a delimiter has no empty field after it.
    [[gnu::always_inline]] bool NextField(std::string_view* destination) {
        if (position_ >= line_.size())
            return false;
        while (delimiters_ == 0) {
            chunk_ += kChunk;
            if (chunk_ >= line_.size()) {
                // The last field, with no delimiter after it.
                if (destination != nullptr) {
                    *destination = {line_.data() + position_, line_.size() - position_};
                }
                position_ = line_.size();
                return true;
            }
            delimiters_ = DelimitersAt(chunk_);
        }
        const std::size_t end = chunk_ + static_cast<std::size_t>(std::countr_zero(delimiters_));
        delimiters_ &= delimiters_ - 1;
        if (destination != nullptr)
            *destination = {line_.data() + position_, end - position_};
        position_ = end + 1;
        return true;
    }

private:
    static constexpr std::size_t kChunk = 64;

    // Bit i set: the byte at chunk + i is a delimiter of the line.
    std::uint64_t DelimitersAt(std::size_t chunk) const {
        const std::size_t length = std::min(kChunk, line_.size() - chunk);
        const char* bytes = line_.data() + chunk;
        char tail[kChunk];
        if (length < kChunk && !wholeLoads_) {
            std::memcpy(tail, bytes, length);
            std::memset(tail + length, 0, kChunk - length);
            bytes = tail;
        }
        return MatchMask64(bytes, delimiter_) & LowBits(length);
    }

    std::string_view line_;
    char delimiter_;
    bool wholeLoads_;
    std::size_t position_ = 0;  // start of the next field
    std::size_t chunk_ = 0;     // start of the chunk that `delimiters_` describes
    std::uint64_t delimiters_;  // delimiters of that chunk not yet passed
};

// True for a line that starts with one of the export's header keywords, in any case.
bool IsHeaderLine(std::string_view line);

// The records of a chunk that go to one group file, and their lines as the file will hold them.
struct BatchGroup {
    std::string key;       // LookupKey of its records
    std::size_t hash = 0;  // GroupFiles::Hash of the key
    std::size_t firstRecord = 0;
    std::string lines;
};

// The records of one chunk, parsed apart from the others, and grouped, so that most of the work
// of committing them is done on the parsing threads.
struct Batch {
    enum class End { More, Input, Incomplete, ReadError };

    std::vector<Record> records;
    // The first groupCount are this batch's, in the order their first records come; the vector
    // is longer when an earlier batch had more, so that their memory serves again.
    std::vector<BatchGroup> groups;
    std::size_t groupCount = 0;
    // False when a record is too long to be copied into its group's lines: then the records are
    // committed one by one.
    bool linesGrouped = true;
    End end = End::More;
    int readError = 0;  // with ReadError, why
    // The lines of the chunk: through the incomplete one, when there is one.
    std::uint64_t lines = 0;
    std::uint64_t endOffset = 0;
};

// Parses the record lines of `chunk` into `batch`, reusing its memory: header and empty lines
// are skipped, and a line with fewer than nine fields ends the batch. `groupIndex` is scratch.
void ParseChunk(const Chunk& chunk, char delimiter, Batch& batch,
                std::vector<std::uint32_t>& groupIndex);

}  // namespace tarvelin
