// Turns the lines of an export into records, skipping its header and empty lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "line_reader.h"

namespace tarvelin {

// The five fields of a record line that the conversion uses; they point into the reader's
// buffer and stay valid until the next read.
struct Record {
    std::string_view field1;
    std::string_view field6;
    std::string_view field7;
    std::string_view field8;
    std::string_view field9;
};

// Walks the fields of one line.
class FieldCursor {
public:
    explicit FieldCursor(std::string_view line) : rest_(line) {}

    // Takes the field at the cursor into `destination` (when given) and steps past it and its
    // delimiter. Answers false when the cursor already stands at the end of the line: a line
    // ending in a delimiter has no empty field after it.
    bool NextField(char delimiter, std::string_view* destination);

private:
    std::string_view rest_;
};

// True for a line that starts with one of the export's header keywords, in any case.
bool IsHeaderLine(std::string_view line);

class RecordReader {
public:
    enum class Status { Record, End, Incomplete, ReadError };

    RecordReader(int fd, char delimiter) : lines_(fd), delimiter_(delimiter) {}

    // Reads the next record line into `record`. Incomplete: a line with fewer than nine fields.
    Status ReadRecord(Record& record);

    // Number of the line last read, counting every line of the file from 1.
    std::uint64_t LineNumber() const { return lines_.LineNumber(); }
    std::uint64_t BytesRead() const { return lines_.BytesRead(); }

private:
    LineReader lines_;
    char delimiter_;
};

}  // namespace tarvelin
