#include "record_reader.h"

#include <array>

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

RecordReader::Status RecordReader::ReadRecord(Record& record) {
    std::string_view line;
    for (;;) {
        switch (lines_.Next(line)) {
            case LineReader::Status::End:
                return Status::End;
            case LineReader::Status::Error:
                return Status::ReadError;
            case LineReader::Status::Line:
                break;
        }
        if (!line.empty() && !IsHeaderLine(line))
            break;
    }
    FieldCursor cursor(line, delimiter_, LineReader::kReadablePastLine);
    const bool complete = cursor.NextField(&record.field1) && cursor.NextField(nullptr) &&
                          cursor.NextField(nullptr) && cursor.NextField(nullptr) &&
                          cursor.NextField(nullptr) && cursor.NextField(&record.field6) &&
                          cursor.NextField(&record.field7) && cursor.NextField(&record.field8) &&
                          cursor.NextField(&record.field9);
    return complete ? Status::Record : Status::Incomplete;
}

}  // namespace tarvelin
