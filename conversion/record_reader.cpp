#include "record_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

// Reads whole vectors past `size`: the chunk's bytes allow it.
void FindLineStops(const char* bytes, std::size_t size, std::size_t start, char delimiter,
                   LineStops& stops) {
    stops.count = 0;
    for (std::size_t at = start; at < size; at += kMaskBytes) {
        const StopMasks masks = StopMasksAt(bytes + at, delimiter);
        const std::uint64_t inChunk = LowBits(size - at);
        const std::uint64_t breaks = masks.lineBreaks & inChunk;
        // The delimiters before the first line break, all of them when there is none.
        std::uint64_t found = masks.delimiters & inChunk & (breaks - 1) & ~breaks;
        if (stops.count == 0) {
            // Most lines: their nine delimiters at once, without a branch for each.
            std::uint64_t rest[LineStops::kWanted];
            rest[0] = found;
            for (std::size_t i = 1; i < LineStops::kWanted; ++i)
                rest[i] = rest[i - 1] & (rest[i - 1] - 1);
            if (rest[LineStops::kWanted - 1] != 0) {
                for (const std::size_t i : {0, 4, 5, 6, 7, 8})  // each with a bit set
                    stops.delimiters[i] = at + static_cast<std::size_t>(__builtin_ctzll(rest[i]));
                stops.count = LineStops::kWanted;
            }
        }
        for (; found != 0 && stops.count < LineStops::kWanted; found &= found - 1)
            stops.delimiters[stops.count++] =
                at + static_cast<std::size_t>(std::countr_zero(found));
        if (breaks != 0) {
            stops.lineBreak = at + static_cast<std::size_t>(std::countr_zero(breaks));
            return;
        }
    }
    stops.lineBreak = size;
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

// Puts the lines of the batch's groups, gathered in `scratch` in the order they came, into the
// batch's lines, each group's together.
void GatherLines(Batch& batch, ParseScratch& scratch) {
    std::vector<std::size_t>& ends = scratch.groupEnds;
    ends.resize(batch.groupCount);
    std::size_t start = 0;
    for (std::size_t g = 0; g < batch.groupCount; ++g) {
        BatchGroup& group = batch.groups[g];
        group.linesStart = ends[g] = start;
        start += group.linesSize;
    }
    batch.groupLines.Clear();
    char* const out = batch.groupLines.Extend(start);
    const char* const in = scratch.lines.view().data();
    std::uint32_t from = 0;
    for (const ParseScratch::Line& line : scratch.lineEnds) {
        CopyBytes(out + ends[line.group], in + from, line.end - from);
        ends[line.group] += line.end - from;
        from = line.end;
    }
}

}  // namespace

void ParseChunk(const Chunk& chunk, char delimiter, bool keepRecords, Batch& batch,
                ParseScratch& scratch) {
    batch.chunk = &chunk;
    batch.recordsKept = keepRecords;
    batch.records.clear();
    std::size_t records = 0;
    batch.groupCount = 0;
    batch.linesGrouped = true;
    batch.end = Batch::End::More;
    batch.lines = 0;
    batch.grouped = 0;
    batch.endOffset = chunk.endOffset;
    std::vector<std::uint32_t>& groupIndex = scratch.groupIndex;
    groupIndex.assign(std::max<std::size_t>(groupIndex.size(), 64), 0);
    scratch.lines.Clear();
    scratch.lineEnds.clear();
    KeyBuffer keyBuffer;
    const char* const bytes = chunk.bytes.get();
    const std::size_t size = chunk.size;
    static_assert(ChunkReader::kReadablePastEnd >=
                  std::max({kMaskBytes, LineBuffer::kReadAhead, kKeyPart}));
    Record record;
    LineStops stops;
    const auto& delimiters = stops.delimiters;
    for (std::size_t start = 0; start < size;) {
        FindLineStops(bytes, size, start, delimiter, stops);
        // A line ends at "\n" or "\r\n"; only the input's last one may have no line break, and
        // it keeps all its characters.
        std::size_t end = stops.lineBreak;
        if (end < size && end > start && bytes[end - 1] == '\r')
            --end;
        const std::string_view line(bytes + start, end - start);
        const std::size_t lineStart = start;
        start = stops.lineBreak + 1;
        ++batch.lines;
        if (line.empty() || IsHeaderLine(line))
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
        record.field1 = field(lineStart, delimiters[0]);
        record.field6 = field(delimiters[4] + 1, delimiters[5]);
        record.field7 = field(delimiters[5] + 1, delimiters[6]);
        record.field8 = field(delimiters[6] + 1, delimiters[7]);
        record.field9 = field(delimiters[7] + 1, count == kFields ? delimiters[8] : end);
        record.name = TrimName(record.field6);
        record.lineInChunk = batch.lines;
        if (!record.field9.empty()) {
            ++batch.grouped;
            Group(record, records, batch, groupIndex, keyBuffer);
            if (batch.linesGrouped && IsHugeLine(record.field1, record.name))
                batch.linesGrouped = false;
            if (batch.linesGrouped) {
                const std::size_t before = scratch.lines.size();
                scratch.lines.AppendLine(record.field1, record.name,
                                         LineBuffer::ReadAhead::Allowed);
                batch.groups[record.group].linesSize += scratch.lines.size() - before;
                scratch.lineEnds.push_back(
                    {record.group, static_cast<std::uint32_t>(scratch.lines.size())});
            }
        }
        if (keepRecords)
            batch.records.push_back(record);
        ++records;
    }
    if (batch.linesGrouped)
        GatherLines(batch, scratch);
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

}  // namespace tarvelin
