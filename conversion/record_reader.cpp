#include "record_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "group_files.h"
#include "name_trim.h"
#include "paths.h"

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

// Files the record under its group in the batch, and its line in the group's lines.
void Group(Record& record, Batch& batch, std::vector<std::uint32_t>& groupIndex,
           std::string& keyStorage) {
    const std::string_view qualifier = record.field7.empty() ? record.field8 : record.field7;
    const std::string_view key = LookupKey(record.field9, qualifier, keyStorage);
    const std::size_t hash = GroupFiles::Hash(key);
    // Open addressing over group numbers plus one, at most half full.
    std::size_t mask = groupIndex.size() - 1;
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
        group.firstRecord = batch.records.size();
        group.lines.clear();
        groupIndex[slot] = static_cast<std::uint32_t>(batch.groupCount);
        if (2 * batch.groupCount > groupIndex.size()) {
            std::vector<std::uint32_t> grown(2 * groupIndex.size());
            mask = grown.size() - 1;
            for (std::size_t g = 0; g < batch.groupCount; ++g) {
                std::size_t i = batch.groups[g].hash & mask;
                while (grown[i] != 0)
                    i = (i + 1) & mask;
                grown[i] = static_cast<std::uint32_t>(g + 1);
            }
            groupIndex.swap(grown);
        }
    }
}

}  // namespace

void ParseChunk(const Chunk& chunk, char delimiter, Batch& batch,
                std::vector<std::uint32_t>& groupIndex) {
    batch.records.clear();
    batch.groupCount = 0;
    batch.linesGrouped = true;
    batch.lines = 0;
    batch.endOffset = chunk.endOffset;
    groupIndex.assign(std::max<std::size_t>(groupIndex.size(), 64), 0);
    std::string keyStorage;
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
        if (!record.field9.empty()) {
            Group(record, batch, groupIndex, keyStorage);
            if (batch.linesGrouped && GroupFiles::IsHuge(record.field1, record.name))
                batch.linesGrouped = false;
            if (batch.linesGrouped)
                FormatLine(batch.groups[record.group].lines, record.field1, record.name);
        }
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
            batch.readError = chunk.error;
            break;
    }
}

}  // namespace tarvelin
