// Turns the lines of a chunk of an export into records, skipping its header and empty lines,
// and groups them by the file they go to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/parse/chunk_reader.h"
#include "conversion/parse/group_lines.h"
#include "conversion/parse/span_cache.h"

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

// The records of a chunk that go to one group file.
struct BatchGroup {
    std::string key;              // LookupKey of its records
    std::size_t hash = 0;         // GroupHash of the key
    Record first;                 // its first record
    std::size_t firstRecord = 0;  // how many records of the batch come before it
};

// The records of one chunk, parsed apart from the others, and grouped, so that most of the work
// of committing them is done on the parsing threads.
struct Batch {
    // TextAfterCtrlZ: the Ctrl-Z that ends the export has more than line breaks after it.
    enum class End { More, Input, Incomplete, TextAfterCtrlZ, ReadError };

    const Chunk* chunk = nullptr;  // what was parsed
    // Every record, in order, when the chunk was parsed with `keepRecords`: committing the
    // groups' lines needs only their first records, and storing all of them would cost more than
    // parsing the chunk again on the rare occasions they are needed.
    bool recordsKept = false;
    std::vector<Record> records;
    // The first groupCount are this batch's, in the order their first records come; the vector
    // is longer when an earlier batch had more, so that their memory serves again.
    std::vector<BatchGroup> groups;
    std::size_t groupCount = 0;
    // The lines of the groups, as their files will hold them.
    GroupLines groupLines;
    // False when a record is too long to be copied into its group's lines: then the records are
    // committed one by one.
    bool linesGrouped = true;
    End end = End::More;
    int readError = 0;  // with ReadError, why
    // The lines of the chunk: through the incomplete one, when there is one, or through the one
    // holding a Ctrl-Z that ends TextAfterCtrlZ.
    std::uint64_t lines = 0;
    // With Incomplete, the incomplete line's fields, and whether it ends with the delimiter,
    // which closes its last field and opens no other.
    std::size_t incompleteFields = 0;
    bool incompleteFinalDelimiter = false;
    // Its records with a group, each a line of a group file.
    std::uint64_t grouped = 0;
    std::uint64_t endOffset = 0;
};

// What parsing a chunk reuses from one chunk to the next.
struct ParseScratch {
    std::vector<std::uint32_t> groupIndex;
    SpanCache spans;
    std::string longKey;  // a group's key too long for the parser's own buffer
};

// Parses the record lines of `chunk` into `batch`, reusing its memory: header and empty lines
// are skipped, and a line with fewer than nine fields ends the batch. The same chunk always
// gives the same batch, its groups numbered alike.
void ParseChunk(const Chunk& chunk, char delimiter, bool keepRecords, Batch& batch,
                ParseScratch& scratch);

// The parser is compiled for SSE2, which every x86-64 processor has, and a second time for AVX2
// where the compiler can: ParseChunk runs the widest the processor runs. Both give the same batch.
enum class ParserVectors { kSse2, kAvx2 };
bool CanRun(ParserVectors vectors);
void ParseChunk(ParserVectors vectors, const Chunk& chunk, char delimiter, bool keepRecords,
                Batch& batch, ParseScratch& scratch);

}  // namespace tarvelin
