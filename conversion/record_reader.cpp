#include "record_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "byte_masks.h"
#include "group_key.h"
#include "index_table.h"
#include "name_trim.h"
#include "paths.h"
#include "small_copy.h"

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

}  // namespace

bool IsHeaderLine(std::string_view line) {
    if (line.empty() || !kHeaderStarts[static_cast<unsigned char>(line[0])])
        return false;
    for (std::string_view keyword : kHeaderKeywords) {
        if (StartsWithIgnoringCase(line, keyword))
            return true;
    }
    return false;
}

namespace {

// The stops of the line that starts at `start`: where its line break stands ("\n", or the
// chunk's end after the input's last line), and its first nine delimiters, `count` of them; when
// all nine come at once, those that end fields 2 to 4 are left unset, being of no use.
struct LineStops {
    static constexpr std::size_t kWanted = 9;
    std::size_t lineBreak;
    std::size_t count;
    std::size_t delimiters[kWanted];
};

// The stops of a line that MasksFrom does not hold whole: one of 64 bytes or more, or the
// input's last one without a line break. Reads whole vectors past `size`: the chunk's bytes
// allow it.
void FindLineStops(const char* bytes, std::size_t size, std::size_t start, char delimiter,
                   LineStops& stops) {
    // Found in an array of its own, so that `stops` is only ever indexed by constants and the
    // compiler can keep it in registers.
    std::size_t found[LineStops::kWanted];
    std::size_t count = 0;
    stops.lineBreak = size;
    for (std::size_t at = start; at < size; at += kMaskBytes) {
        const StopMasks masks = StopMasksAt(bytes + at, delimiter);
        const std::uint64_t inChunk = LowBits(size - at);
        const std::uint64_t breaks = masks.lineBreaks & inChunk;
        // The delimiters before the first line break, all of them when there is none.
        std::uint64_t delimiters = masks.delimiters & inChunk & (breaks - 1) & ~breaks;
        for (; delimiters != 0 && count < LineStops::kWanted; delimiters &= delimiters - 1)
            found[count++] = at + static_cast<std::size_t>(std::countr_zero(delimiters));
        if (breaks != 0) {
            stops.lineBreak = at + static_cast<std::size_t>(std::countr_zero(breaks));
            break;
        }
    }
    stops.count = count;
    for (const std::size_t i : {0, 4, 5, 6, 7, 8}) {
        if (i < count)
            stops.delimiters[i] = found[i];
    }
}

// Where the stops of kMaskBytes bytes stand: StopMasksAt, or the same in wider vectors.
using MasksAt = StopMasks (*)(const char* bytes, char delimiter);

// The stops of the kMaskBytes bytes from `start`, through the chunk's end at most: most lines
// are shorter, and have all their stops there at once. Reads whole vectors past the chunk's end,
// which the chunk's bytes allow.
template <MasksAt kMasksAt>
StopMasks MasksFrom(const char* bytes, std::size_t size, std::size_t start, char delimiter) {
    StopMasks masks = kMasksAt(bytes + start, delimiter);
    const std::uint64_t inChunk = LowBits(size - start);
    masks.delimiters &= inChunk;
    masks.lineBreaks &= inChunk;
    return masks;
}

// The stops of a line whose line break `masks` holds, its first stop at `start`.
bool LineStopsIn(const StopMasks& masks, std::size_t start, LineStops& stops) {
    if (masks.lineBreaks == 0)
        return false;
    stops.lineBreak = start + static_cast<std::size_t>(std::countr_zero(masks.lineBreaks));
    // Its delimiters: the lowest nine found by clearing the lowest bit again and again, without a
    // branch for each; those that end fields 2 to 4 are of no use.
    std::uint64_t rest[LineStops::kWanted];
    rest[0] = masks.delimiters & (masks.lineBreaks - 1);
    for (std::size_t i = 1; i < LineStops::kWanted; ++i)
        rest[i] = rest[i - 1] & (rest[i - 1] - 1);
    const auto at = [&](std::size_t i) {
        return start + static_cast<std::size_t>(std::countr_zero(rest[i]));
    };
    if (rest[LineStops::kWanted - 1] != 0) {
        stops.count = LineStops::kWanted;
        stops.delimiters[LineStops::kWanted - 1] = at(LineStops::kWanted - 1);
    } else if (rest[LineStops::kWanted - 2] != 0) {
        stops.count = LineStops::kWanted - 1;
    } else {
        stops.count = 0;  // fewer than eight: no record, whatever their number
        return true;
    }
    for (const std::size_t i : {0, 4, 5, 6, 7})
        stops.delimiters[i] = at(i);
    return true;
}

// LookupKey, for parts of at most kKeyPart bytes that may be read kKeyPart bytes from their
// starts: each copied in one fixed-size move, and field 9 alone searched for a NUL in one compare.
constexpr std::size_t kKeyPart = 16;

struct KeyBuffer {
    char bytes[2 * kKeyPart + 1 + kKeyPart];  // room for the last part's whole move
    std::string storage;                      // for longer parts
};

std::string_view KeyOf(std::string_view field9, std::string_view qualifier, KeyBuffer& buffer) {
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
    return LookupKey(field9, qualifier, buffer.storage);
}

// Files the record under its group in the batch, and its line in the group's lines.
void Group(Record& record, std::size_t recordsBefore, Batch& batch,
           std::vector<std::uint32_t>& groupIndex, KeyBuffer& keyBuffer) {
    const std::string_view qualifier = record.field7.empty() ? record.field8 : record.field7;
    const std::string_view key = KeyOf(record.field9, qualifier, keyBuffer);
    const std::size_t hash = GroupHash(key);
    // Open addressing over group numbers plus one, at most half full.
    const std::size_t mask = groupIndex.size() - 1;
    std::size_t slot = hash & mask;
    for (; groupIndex[slot] != 0; slot = (slot + 1) & mask) {
        const BatchGroup& group = batch.groups[groupIndex[slot] - 1];
        if (group.hash == hash && SameBytes(group.key, key))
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
        group.linesSize = 0;
        groupIndex[slot] = static_cast<std::uint32_t>(batch.groupCount);
        if (2 * batch.groupCount > groupIndex.size())
            GrowIndexTable(groupIndex, [&](std::size_t g) { return batch.groups[g].hash; });
    }
}

// Most fields are short: one move of this size copies them, with no branch on their size.
constexpr std::size_t kFieldMove = 16;

// Writes the batch's lines, each formatted once, straight to its place among its group's lines.
// Each group's place has kFieldMove bytes more, for a field's move that writes past its line.
void FormatLines(const char* bytes, Batch& batch, ParseScratch& scratch) {
    std::size_t start = 0;
    for (std::size_t g = 0; g < batch.groupCount; ++g) {
        BatchGroup& group = batch.groups[g];
        group.linesStart = start;
        start += group.linesSize + kFieldMove;
    }
    batch.groupLines.Clear();
    char* const out = batch.groupLines.Extend(start);
    std::vector<char*>& ends = scratch.groupEnds;
    ends.resize(batch.groupCount);
    for (std::size_t g = 0; g < batch.groupCount; ++g)
        ends[g] = out + batch.groups[g].linesStart;
    const auto copy = [](char* to, const char* from, std::size_t count) {
        if (count <= kFieldMove)
            std::memcpy(to, from, kFieldMove);
        else
            CopyBytes(to, from, count);
    };
    for (const ParseScratch::Line& line : scratch.lines) {
        char* to = ends[line.group];
        copy(to, bytes + line.field1, line.field1Size);
        to += line.field1Size;
        *to++ = ';';
        copy(to, bytes + line.name, line.nameSize);
        to += line.nameSize;
        std::memcpy(to, kLineBreak.data(), kLineBreak.size());
        ends[line.group] = to + kLineBreak.size();
    }
}

// ParseChunk, compiled once for each way of finding the stops, with what it calls inlined, and
// once more for keeping the records, so that the loop holds no flag for it.
template <MasksAt kMasksAt, bool kKeepRecords>
void ParseChunkWith(const Chunk& chunk, char delimiter, Batch& batch, ParseScratch& scratch) {
    batch.chunk = &chunk;
    batch.recordsKept = kKeepRecords;
    batch.records.clear();
    batch.groupCount = 0;
    batch.end = Batch::End::More;
    batch.endOffset = chunk.endOffset;
    // Counted in locals, which the compiler keeps in registers, rather than in the batch.
    std::size_t records = 0;
    std::uint64_t lines = 0;
    std::uint64_t grouped = 0;
    std::vector<std::uint32_t>& groupIndex = scratch.groupIndex;
    groupIndex.assign(std::max<std::size_t>(groupIndex.size(), 64), 0);
    scratch.lines.clear();
    scratch.spans.NextBatch();
    KeyBuffer keyBuffer;
    const char* const bytes = chunk.bytes.get();
    const std::size_t size = chunk.size;
    static_assert(
        ChunkReader::kReadablePastEnd >=
        std::max({kMaskBytes, kFieldMove, kKeyPart, kShortNameBytes, SpanCache::kSpanBytes}));
    static_assert(kMaskBytes < kGroupWriteBytes);
    // The lines' places are kept in 32 bits.
    bool linesGrouped = size <= std::numeric_limits<std::uint32_t>::max();
    LineStops stops;
    const auto& delimiters = stops.delimiters;
    for (std::size_t start = 0; start < size;) {
        // A line within the masks is far too short to be huge.
        const bool inMasks =
            LineStopsIn(MasksFrom<kMasksAt>(bytes, size, start, delimiter), start, stops);
        if (!inMasks)
            FindLineStops(bytes, size, start, delimiter, stops);
        // A line ends at "\n" or "\r\n"; only the input's last one may have no line break, and
        // it keeps all its characters.
        std::size_t end = stops.lineBreak;
        const std::size_t lineStart = start;
        start = end + 1;
        ++lines;
        if (end == lineStart)
            continue;
        if (bytes[end - 1] == '\r' && end < size && --end == lineStart)
            continue;
        if (IsHeaderLine(std::string_view(bytes + lineStart, end - lineStart)))
            continue;
        // A delimiter that ends the line starts no field: the ninth needs a byte after the eighth.
        constexpr std::size_t kFields = LineStops::kWanted;
        const std::size_t count = stops.count;
        if (count < kFields - 1 || (count == kFields - 1 && delimiters[kFields - 2] + 1 >= end)) {
            batch.end = Batch::End::Incomplete;
            break;
        }
        const auto field = [&](std::size_t from, std::size_t to) {
            return std::string_view(bytes + from, to - from);
        };
        const std::string_view field1 = field(lineStart, delimiters[0]);
        const std::string_view field6 = field(delimiters[4] + 1, delimiters[5]);
        const std::string_view field9 =
            field(delimiters[7] + 1, count == kFields ? delimiters[8] : end);
        const std::string_view name =
            field6.size() <= kShortNameBytes ? TrimShortName(field6) : TrimName(field6);
        // Most records need no more than these: the whole record is made for the others.
        std::uint32_t group = 0;
        const auto recordOf = [&] {
            return Record{field1,
                          field6,
                          field(delimiters[5] + 1, delimiters[6]),
                          field(delimiters[6] + 1, delimiters[7]),
                          field9,
                          name,
                          lines,
                          group};
        };
        if (!field9.empty()) {
            ++grouped;
            const char* const fields7To9 = bytes + delimiters[5] + 1;
            const std::string_view span(fields7To9, field9.data() + field9.size() - fields7To9);
            if (!scratch.spans.Find(span, group)) {
                Record record = recordOf();
                Group(record, records, batch, groupIndex, keyBuffer);
                group = record.group;
                scratch.spans.Add(span, group);
            }
            if (!inMasks && IsHugeLine(field1, name))
                linesGrouped = false;
            // Kept even when the lines are not grouped, which is rare, rather than asked about
            // on every line; they are then never read.
            const auto offset = [bytes](std::string_view field) {
                return static_cast<std::uint32_t>(field.data() - bytes);
            };
            scratch.lines.push_back({group, offset(field1),
                                     static_cast<std::uint32_t>(field1.size()), offset(name),
                                     static_cast<std::uint32_t>(name.size())});
            batch.groups[group].linesSize += field1.size() + 1 + name.size() + kLineBreak.size();
        }
        if constexpr (kKeepRecords)
            batch.records.push_back(recordOf());
        ++records;
    }
    batch.lines = lines;
    batch.grouped = grouped;
    batch.linesGrouped = linesGrouped;
    if (linesGrouped)
        FormatLines(bytes, batch, scratch);
    if (batch.end == Batch::End::Incomplete)
        return;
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
            batch.readError = chunk.error;
            break;
    }
}

__attribute__((flatten)) void ParseChunkSse2(const Chunk& chunk, char delimiter, bool keepRecords,
                                             Batch& batch, ParseScratch& scratch) {
    if (keepRecords)
        ParseChunkWith<StopMasksAt, true>(chunk, delimiter, batch, scratch);
    else
        ParseChunkWith<StopMasksAt, false>(chunk, delimiter, batch, scratch);
}

#ifdef TARVELIN_AVX2
TARVELIN_TARGET_AVX2 __attribute__((flatten)) void ParseChunkAvx2(const Chunk& chunk,
                                                                  char delimiter, bool keepRecords,
                                                                  Batch& batch,
                                                                  ParseScratch& scratch) {
    if (keepRecords)
        ParseChunkWith<StopMasksAtAvx2, true>(chunk, delimiter, batch, scratch);
    else
        ParseChunkWith<StopMasksAtAvx2, false>(chunk, delimiter, batch, scratch);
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
