#include "conversion/parse/parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "conversion/index_table.h"
#include "conversion/parse/byte_masks.h"
#include "conversion/parse/group_key.h"
#include "conversion/parse/name_trim.h"
#include "conversion/paths.h"

namespace tarvelin {
namespace {

constexpr std::array<std::string_view, 3> kHeaderKeywords = {"Sourcename", "Password", "Delimiter"};

// Compares without regard to the case of A to Z only, whatever the locale.
constexpr char AsciiLower(char c) {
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

// The first bytes of the header keywords, in both cases: most lines are records, and one look at
// their first byte settles them.
constexpr std::array<bool, 256> MakeHeaderStarts() {
    std::array<bool, 256> starts{};
    for (std::string_view keyword : kHeaderKeywords) {
        const auto first = static_cast<unsigned char>(AsciiLower(keyword[0]));
        starts[first] = starts[first - ('a' - 'A')] = true;
    }
    return starts;
}

constexpr std::array<bool, 256> kHeaderStarts = MakeHeaderStarts();

// Out of line: the parser's loop calls it for a few lines only, and would otherwise make ready
// for it on every line.
__attribute__((noinline)) bool StartsWithHeaderKeyword(std::string_view line) {
    for (std::string_view keyword : kHeaderKeywords) {
        if (StartsWithIgnoringCase(line, keyword))
            return true;
    }
    return false;
}

// True for a line that starts with one of the export's header keywords, in any case. Its first
// byte is looked at even when it has none: its line break follows it.
bool IsHeaderLine(std::string_view line) {
    return kHeaderStarts[static_cast<unsigned char>(*line.data())] && StartsWithHeaderKeyword(line);
}

// Where a record line's fields stand in the chunk. The lines are parsed a run at a time in two
// passes, one finding the fields and one grouping the records: each pass holds few enough values
// that the compiler keeps them in registers, where one loop doing both spilled most of them.
struct RecordPlaces {
    const char* start;
    // Where fields 1, 5, 6, 7, 8 and 9 end: at their delimiters, and field 9 at the line's end
    // when no delimiter follows it. The ends of fields 2 to 4 are of no use.
    const char* ends[6];
    std::uint64_t line;  // in the chunk, counting from 1

    // Where the end of the field that the line's delimiter `i` (from 0) ends is kept.
    static constexpr std::size_t EndOf(std::size_t i) { return i == 0 ? 0 : i - 3; }

    static std::string_view Field(const char* from, const char* to) {
        return std::string_view(from, static_cast<std::size_t>(to - from));
    }
    std::string_view Field1() const { return Field(start, ends[0]); }
    std::string_view Field6() const { return Field(ends[1] + 1, ends[2]); }
    std::string_view Field9() const { return Field(ends[4] + 1, ends[5]); }
    // Fields 7 to 9 with the delimiters between them.
    std::string_view Fields7To9() const { return Field(ends[2] + 1, ends[5]); }
    Record RecordOf(std::string_view name, std::uint32_t group) const {
        return Record{Field1(),
                      Field6(),
                      Field(ends[2] + 1, ends[3]),
                      Field(ends[3] + 1, ends[4]),
                      Field9(),
                      name,
                      line,
                      group};
    }
};

// How many delimiters of a line the finders tell apart: a line with nine is a record, whatever
// follows them; one with eight may be; one with fewer is none. The finders write the ends of the
// fields they close in the line's RecordPlaces.
constexpr std::size_t kWantedDelimiters = 9;

// The delimiters of a line of kMaskBytes bytes or more, up to its line break: found a vector's
// width at a time, and counted up to kWantedDelimiters.
std::size_t FindLongLineDelimiters(const char* start, const char* lineBreak, char delimiter,
                                   RecordPlaces& places) {
    std::size_t count = 0;
    for (const char* at = start; at < lineBreak && count < kWantedDelimiters; at += kMaskBytes) {
        std::uint64_t delimiters = StopMasksAt(at, delimiter).delimiters &
                                   LowBits(static_cast<std::size_t>(lineBreak - at));
        for (; delimiters != 0 && count < kWantedDelimiters; delimiters &= delimiters - 1) {
            if (count == 0 || count >= 4)
                places.ends[RecordPlaces::EndOf(count)] =
                    at + static_cast<std::size_t>(std::countr_zero(delimiters));
            ++count;
        }
    }
    return count;
}

// Where the stops of kMaskBytes bytes stand: StopMasksAt, or the same in wider vectors.
using MasksAt = StopMasks (*)(const char* bytes, char delimiter);

// The delimiters of a shorter line, `delimiters` holding those before its line break, from
// `start`: nine, eight, or 0 for fewer.
std::size_t LineDelimitersIn(std::uint64_t delimiters, const char* start, RecordPlaces& places) {
    // The lowest nine, found by clearing the lowest bit again and again, without a branch for
    // each.
    std::uint64_t rest[kWantedDelimiters];
    rest[0] = delimiters;
    for (std::size_t i = 1; i < kWantedDelimiters; ++i)
        rest[i] = rest[i - 1] & (rest[i - 1] - 1);
    const auto keep = [&](std::size_t i) {
        places.ends[RecordPlaces::EndOf(i)] =
            start + static_cast<std::size_t>(std::countr_zero(rest[i]));
    };
    std::size_t count;
    if (rest[kWantedDelimiters - 1] != 0) {
        count = kWantedDelimiters;
        keep(kWantedDelimiters - 1);
    } else if (rest[kWantedDelimiters - 2] != 0) {
        count = kWantedDelimiters - 1;
    } else {
        return 0;  // fewer than eight: no record, whatever their number
    }
    for (const std::size_t i : {0, 4, 5, 6, 7})
        keep(i);
    return count;
}

// LookupKey, for parts of at most kKeyPart bytes that may be read kKeyPart bytes from their
// starts: each copied in one fixed-size move, and field 9 alone searched for a NUL in one compare.
constexpr std::size_t kKeyPart = 16;

struct KeyBuffer {
    char bytes[2 * kKeyPart + 1 + kKeyPart];  // room for the last part's whole move
};

// `longer` holds a key whose parts are longer.
std::string_view KeyOf(std::string_view field9, std::string_view qualifier, KeyBuffer& buffer,
                       std::string& longer) {
#ifdef __SSE2__
    if (field9.size() <= kKeyPart && qualifier.size() <= kKeyPart) {
        const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field9.data()));
        if (qualifier.empty()) {
            const auto nuls = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(part, _mm_setzero_si128())));
            if ((nuls & LowBits(field9.size())) == 0)
                return field9;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer.bytes), part);
        buffer.bytes[field9.size()] = '\0';
        std::memcpy(buffer.bytes + field9.size() + 1, qualifier.data(), kKeyPart);
        return {buffer.bytes, field9.size() + 1 + qualifier.size()};
    }
#endif
    return LookupKey(field9, qualifier, longer);
}

// Files the record under its group in the batch, making room for the lines of a new group.
void Group(Record& record, std::size_t recordsBefore, Batch& batch, ParseScratch& scratch) {
    std::vector<std::uint32_t>& groupIndex = scratch.groupIndex;
    KeyBuffer keyBuffer;
    const std::string_view qualifier = record.field7.empty() ? record.field8 : record.field7;
    const std::string_view key = KeyOf(record.field9, qualifier, keyBuffer, scratch.longKey);
    const std::size_t hash = GroupHash(key);
    // Open addressing over group numbers plus one, at most half full.
    const std::size_t mask = groupIndex.size() - 1;
    std::size_t slot = hash & mask;
    for (; groupIndex[slot] != 0; slot = (slot + 1) & mask) {
        const BatchGroup& group = batch.groups[groupIndex[slot] - 1];
        if (group.hash == hash && group.key == key)
            break;
    }
    if (groupIndex[slot] != 0) {
        record.group = groupIndex[slot] - 1;
    } else {
        record.group = static_cast<std::uint32_t>(batch.groupCount);
        if (batch.groupCount == batch.groups.size())
            batch.groups.emplace_back();
        BatchGroup& group = batch.groups[batch.groupCount++];
        group.key.assign(key);
        group.hash = hash;
        group.first = record;
        group.firstRecord = recordsBefore;
        batch.groupLines.AddGroup();
        groupIndex[slot] = static_cast<std::uint32_t>(batch.groupCount);
        if (2 * batch.groupCount > groupIndex.size())
            GrowIndexTable(groupIndex, [&](std::size_t g) { return batch.groups[g].hash; });
    }
}

// Writes the line "field1;name" where the lines of `group` go; false for a line too long to be
// copied (IsHugeLine), which is left out. The fields stand in the chunk, which may be read past
// its end, and the group's room has slack behind it.
bool WriteLine(std::uint32_t group, std::string_view field1, std::string_view name,
               GroupLines& lines) {
    char** end = lines.Room(group, LineLength(field1, name));
    if (end == nullptr)
        return false;
    *end = LayOutLine<LineSlack::kFieldMoves>(*end, field1, name);
    return true;
}

// The lines a pass takes at a time: their places stay in the processor's nearest cache.
constexpr std::size_t kLinesAtATime = 256;

// Where the parse of a chunk stands between runs of lines.
struct LinesRead {
    std::size_t start = 0;    // of the next line
    std::uint64_t lines = 0;  // read so far
    bool incomplete = false;  // a line with fewer than nine fields ended the chunk's records
    // Where that line's text stands, without its line break.
    std::size_t incompleteStart = 0;
    std::size_t incompleteEnd = 0;
};

// The line breaks of the lines ahead, as offsets in the chunk, found a block of kMaskBytes at a
// time before the lines are read: a line's end is then known without waiting for the scan of the
// line before it, and the lines' scans overlap in the processor.
struct LineBreaks {
    static constexpr std::size_t kEnough = kLinesAtATime;
    static constexpr std::size_t kWrittenAtOnce = 4;
    // A block adds kMaskBytes at most, and its first kWrittenAtOnce whatever it holds.
    std::size_t at[kEnough + kMaskBytes + kWrittenAtOnce];
    std::size_t count;
};

// Finds the line breaks from `from` on, kEnough of them or through the one at `size` that ends
// the chunk's last line.
template <MasksAt kMasksAt>
void FindLineBreaks(const char* bytes, std::size_t from, std::size_t size, char delimiter,
                    LineBreaks& breaks) {
    std::size_t count = 0;
    for (std::size_t at = from; at <= size && count < LineBreaks::kEnough; at += kMaskBytes) {
        std::uint64_t found = kMasksAt(bytes + at, delimiter).lineBreaks & LowBits(size + 1 - at);
        // Most blocks hold a line or two: a few are written whether there or not, with no branch
        // for each. Counted as they go, not by a popcount, which the SSE2 copy would call.
        std::size_t* const out = breaks.at + count;
        for (std::size_t i = 0; i < LineBreaks::kWrittenAtOnce; ++i) {
            out[i] = at + static_cast<std::size_t>(std::countr_zero(found));
            count += found != 0;
            found &= found - 1;
        }
        for (; found != 0; found &= found - 1)
            breaks.at[count++] = at + static_cast<std::size_t>(std::countr_zero(found));
    }
    breaks.count = count;
}

// The first pass: finds the next record lines, at most kLinesAtATime of them, skipping header
// and empty lines, and returns how many it found.
template <MasksAt kMasksAt>
std::size_t FindRecordLines(const char* bytes, std::size_t size, char delimiter, LinesRead& read,
                            RecordPlaces* places) {
    RecordPlaces* next = places;
    RecordPlaces* const last = places + kLinesAtATime;
    const char* const chunkEnd = bytes + size;
    const char* start = bytes + read.start;
    std::uint64_t lines = read.lines;
    LineBreaks breaks;
    breaks.count = 0;
    std::size_t nextBreak = 0;
    while (start < chunkEnd) {
        if (nextBreak == breaks.count) {
            FindLineBreaks<kMasksAt>(bytes, static_cast<std::size_t>(start - bytes), size,
                                     delimiter, breaks);
            nextBreak = 0;
        }
        // Written in place: a line that is no record is written over by the next.
        RecordPlaces& line = *next;
        const char* const lineStart = start;
        const char* const lineBreak = bytes + breaks.at[nextBreak++];
        // Most lines are shorter than the masks, and have all their delimiters there at once.
        const auto length = static_cast<std::size_t>(lineBreak - lineStart);
        const std::size_t delimiters =
            length < kMaskBytes
                ? LineDelimitersIn(kMasksAt(lineStart, delimiter).delimiters & LowBits(length),
                                   lineStart, line)
                : FindLongLineDelimiters(lineStart, lineBreak, delimiter, line);
        start = lineBreak + 1;
        ++lines;
        if (IsHeaderLine(RecordPlaces::Field(lineStart, lineBreak)))
            continue;
        // A line with a ninth delimiter is a record, whatever follows it. The others need their
        // end, where field 9 ends: a line ends at "\n" or "\r\n", and only the input's last one
        // may have no line break, keeping all its characters.
        constexpr std::size_t kFields = kWantedDelimiters;
        if (delimiters != kFields) {
            const char* end = lineBreak;
            if (end == lineStart)
                continue;
            end -= end[-1] == '\r' && end < chunkEnd;
            if (end == lineStart)
                continue;
            // A delimiter that ends the line starts no field: the ninth needs a byte after the
            // eighth.
            if (delimiters < kFields - 1 || line.ends[4] + 1 >= end) {
                read.incomplete = true;
                read.incompleteStart = static_cast<std::size_t>(lineStart - bytes);
                read.incompleteEnd = static_cast<std::size_t>(end - bytes);
                break;
            }
            line.ends[5] = end;
        }
        line.start = lineStart;
        line.line = lines;
        if (++next == last)
            break;
    }
    read.start = static_cast<std::size_t>(start - bytes);
    read.lines = lines;
    return next - places;
}

// Counts the fields of the line that ended the chunk's records as FindRecordLines does: a
// delimiter that ends the line opens no field. The find pass only tells eight delimiters from
// fewer, so the line is counted again, once, when it stops the run.
void CountIncompleteFields(std::string_view line, char delimiter, Batch& batch) {
    batch.incompleteFinalDelimiter = line.back() == delimiter;
    batch.incompleteFields =
        static_cast<std::size_t>(std::count(line.begin(), line.end(), delimiter)) +
        !batch.incompleteFinalDelimiter;
}

// The group of a record that the span cache did not know, filed in the batch if it is new. Out of
// the grouping loop, which meets it seldom.
__attribute__((noinline)) std::uint32_t GroupOf(const RecordPlaces& places, std::string_view name,
                                                std::size_t recordsBefore, Batch& batch,
                                                ParseScratch& scratch) {
    Record record = places.RecordOf(name, 0);
    Group(record, recordsBefore, batch, scratch);
    scratch.spans.Add(places.Fields7To9(), record.group);
    return record.group;
}

// TrimNameInBuffer, or its AVX2 copy.
using NameTrim = std::string_view (*)(std::string_view text);

// The second pass: trims and groups `count` records, the first of them `recordsBefore` records
// into the chunk, and writes their lines where their groups' lines go.
template <NameTrim kTrimName, bool kKeepRecords>
void GroupRecords(const RecordPlaces* places, std::size_t count, std::size_t recordsBefore,
                  Batch& batch, ParseScratch& scratch) {
    // Counted where they are met, being few.
    std::size_t ungrouped = 0;
    const RecordPlaces* const end = places + count;
    for (const RecordPlaces* line = places; line != end; ++line) {
        const bool hasGroup = !line->Field9().empty();
        if (!hasGroup) {
            ++ungrouped;
            // A record with no group is trimmed only to be kept.
            if (!kKeepRecords)
                continue;
        }
        const std::string_view field6 = line->Field6();
        const std::string_view name = kTrimName(field6);
        std::uint32_t group = 0;
        if (hasGroup) {
            if (!scratch.spans.Find(line->Fields7To9(), group))
                group = GroupOf(*line, name, recordsBefore + (line - places), batch, scratch);
            // A line too long to be copied is written on its own, as are then the others.
            if (!WriteLine(group, line->Field1(), name, batch.groupLines))
                batch.linesGrouped = false;
        }
        if constexpr (kKeepRecords)
            batch.records.push_back(line->RecordOf(name, group));
    }
    batch.grouped += count - ungrouped;
}

// Each pass compiled for SSE2 and for AVX2, with what it calls inlined, on its own: sharing
// a function, the passes would share its registers. The grouping pass is compiled once more for
// keeping the records, so that its loop holds no flag for it.
using FindPass = std::size_t (*)(const char* bytes, std::size_t size, char delimiter,
                                 LinesRead& read, RecordPlaces* places);
using GroupPass = void (*)(const RecordPlaces* places, std::size_t count, std::size_t recordsBefore,
                           Batch& batch, ParseScratch& scratch);

__attribute__((noinline, flatten)) std::size_t FindRecordLinesSse2(const char* bytes,
                                                                   std::size_t size, char delimiter,
                                                                   LinesRead& read,
                                                                   RecordPlaces* places) {
    return FindRecordLines<StopMasksAt>(bytes, size, delimiter, read, places);
}

template <bool kKeepRecords>
__attribute__((noinline, flatten)) void GroupRecordsSse2(const RecordPlaces* places,
                                                         std::size_t count,
                                                         std::size_t recordsBefore, Batch& batch,
                                                         ParseScratch& scratch) {
    GroupRecords<TrimNameInBuffer, kKeepRecords>(places, count, recordsBefore, batch, scratch);
}

#ifdef TARVELIN_AVX2
TARVELIN_TARGET_AVX2 __attribute__((noinline, flatten)) std::size_t FindRecordLinesAvx2(
    const char* bytes, std::size_t size, char delimiter, LinesRead& read, RecordPlaces* places) {
    return FindRecordLines<StopMasksAtAvx2>(bytes, size, delimiter, read, places);
}

template <bool kKeepRecords>
TARVELIN_TARGET_AVX2 __attribute__((noinline, flatten)) void GroupRecordsAvx2(
    const RecordPlaces* places, std::size_t count, std::size_t recordsBefore, Batch& batch,
    ParseScratch& scratch) {
    GroupRecords<TrimNameInBufferAvx2, kKeepRecords>(places, count, recordsBefore, batch, scratch);
}
#endif

// ParseChunk with the passes of one width of vectors.
template <FindPass kFindPass, GroupPass kGroupPass, bool kKeepRecords>
void ParseChunkWith(const Chunk& chunk, char delimiter, Batch& batch, ParseScratch& scratch) {
    batch.chunk = &chunk;
    batch.recordsKept = kKeepRecords;
    batch.records.clear();
    batch.groupCount = 0;
    batch.end = Batch::End::More;
    batch.endOffset = chunk.endOffset;
    batch.groupLines.Clear();
    batch.linesGrouped = true;
    batch.grouped = 0;
    std::vector<std::uint32_t>& groupIndex = scratch.groupIndex;
    groupIndex.assign(std::max<std::size_t>(groupIndex.size(), 64), 0);
    scratch.spans.NextBatch();
    const char* const bytes = chunk.bytes.get();
    const std::size_t size = chunk.size;
    static_assert(
        ChunkReader::kReadablePastEnd >=
        std::max({kMaskBytes, kLineSlack, kKeyPart, kNameReadBytes, SpanCache::kSpanBytes}));
    RecordPlaces places[kLinesAtATime];
    LinesRead read;
    std::size_t records = 0;
    while (read.start < size && !read.incomplete) {
        const std::size_t found = kFindPass(bytes, size, delimiter, read, places);
        kGroupPass(places, found, records, batch, scratch);
        records += found;
    }
    batch.lines = read.lines;
    // The chunk's last line has no line break: a Ctrl-Z cut it, when there is one, and is then
    // the cause of its being incomplete.
    const bool cutLine = read.start > size;
    if (read.incomplete && !(cutLine && chunk.end == Chunk::End::TextAfterCtrlZ)) {
        batch.end = Batch::End::Incomplete;
        CountIncompleteFields(
            RecordPlaces::Field(bytes + read.incompleteStart, bytes + read.incompleteEnd),
            delimiter, batch);
        return;
    }
    switch (chunk.end) {
        case Chunk::End::More:
            batch.end = Batch::End::More;
            break;
        case Chunk::End::Input:
            batch.end = Batch::End::Input;
            break;
        case Chunk::End::TextAfterCtrlZ:
            batch.end = Batch::End::TextAfterCtrlZ;
            // A Ctrl-Z at a line's start holds a line of its own.
            batch.lines += !cutLine;
            break;
        case Chunk::End::ReadError:
        case Chunk::End::OutOfMemory:
            batch.end = Batch::End::ReadError;
            batch.readError = chunk.error;
            break;
    }
}

void ParseChunkSse2(const Chunk& chunk, char delimiter, bool keepRecords, Batch& batch,
                    ParseScratch& scratch) {
    if (keepRecords)
        ParseChunkWith<FindRecordLinesSse2, GroupRecordsSse2<true>, true>(chunk, delimiter, batch,
                                                                          scratch);
    else
        ParseChunkWith<FindRecordLinesSse2, GroupRecordsSse2<false>, false>(chunk, delimiter, batch,
                                                                            scratch);
}

#ifdef TARVELIN_AVX2
void ParseChunkAvx2(const Chunk& chunk, char delimiter, bool keepRecords, Batch& batch,
                    ParseScratch& scratch) {
    if (keepRecords)
        ParseChunkWith<FindRecordLinesAvx2, GroupRecordsAvx2<true>, true>(chunk, delimiter, batch,
                                                                          scratch);
    else
        ParseChunkWith<FindRecordLinesAvx2, GroupRecordsAvx2<false>, false>(chunk, delimiter, batch,
                                                                            scratch);
}
#endif

}  // namespace

bool CanRun(ParserVectors vectors) {
#ifdef TARVELIN_AVX2
    static const bool avx2 = HasAvx2();
    return vectors == ParserVectors::kSse2 || avx2;
#else
    return vectors == ParserVectors::kSse2;
#endif
}

void ParseChunk(const Chunk& chunk, char delimiter, bool keepRecords, Batch& batch,
                ParseScratch& scratch) {
    ParseChunk(CanRun(ParserVectors::kAvx2) ? ParserVectors::kAvx2 : ParserVectors::kSse2, chunk,
               delimiter, keepRecords, batch, scratch);
}

void ParseChunk([[maybe_unused]] ParserVectors vectors, const Chunk& chunk, char delimiter,
                bool keepRecords, Batch& batch, ParseScratch& scratch) {
#ifdef TARVELIN_AVX2
    if (vectors == ParserVectors::kAvx2) {
        ParseChunkAvx2(chunk, delimiter, keepRecords, batch, scratch);
        return;
    }
#endif
    ParseChunkSse2(chunk, delimiter, keepRecords, batch, scratch);
}

}  // namespace tarvelin
