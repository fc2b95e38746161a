#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conversion/parse/group_key.h"
#include "conversion/parse/parse_pipeline.h"
#include "conversion/parse/parser.h"
#include "platform/native_files.h"
#include "test_support.h"

namespace tarvelin {
namespace {

using namespace std::string_literals;
using testing::TempDir;
using testing::WriteFile;

enum class Status { Record, End, Incomplete, TextAfterCtrlZ, ReadError };

// What the reader gave, in order: each record, "f1|f6|f7|f8|f9", then how the export ended;
// each with the number of its line, counting every line of the file from 1. An incomplete line
// gives its fields' count, followed by ";" when it ends with one.
struct Read {
    Status status;
    std::string fields;
    std::uint64_t line;
    bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read& read) {
    return out << static_cast<int>(read.status) << " '" << read.fields << "' line " << read.line;
}

// Reads `contents` to its end, or to the first line that is not a record, with `options`.
std::vector<Read> ReadWith(const std::string& contents, const ParseOptions& options) {
    TempDir dir;
    WriteFile(dir / "export.txt", contents);
    const Result<UniqueHandle> file = OpenPath(dir / "export.txt", OpenFlags::ReadOnly);
    EXPECT_TRUE(file.ok());
    const NativeHandle fd = file.ok() ? file->get() : kNoHandle;
    std::vector<Read> reads;
    {
        ParseOptions keeping = options;
        keeping.keepRecords = true;
        ParsePipeline pipeline(fd, ';', keeping);
        std::uint64_t linesBefore = 0;
        for (;;) {
            const Batch& batch = pipeline.Next();
            for (const Record& r : batch.records) {
                std::string fields;
                for (std::string_view field : {r.field1, r.field6, r.field7, r.field8, r.field9})
                    fields += std::string(field) + "|";
                fields.pop_back();
                reads.push_back({Status::Record, fields, linesBefore + r.lineInChunk});
            }
            linesBefore += batch.lines;
            if (batch.end != Batch::End::More) {
                constexpr Status kEnds[] = {Status::Record, Status::End, Status::Incomplete,
                                            Status::TextAfterCtrlZ, Status::ReadError};
                const std::string counted = batch.end != Batch::End::Incomplete
                                                ? ""
                                                : std::to_string(batch.incompleteFields) +
                                                      (batch.incompleteFinalDelimiter ? ";" : "");
                reads.push_back({kEnds[static_cast<int>(batch.end)], counted, linesBefore});
                break;
            }
        }
    }
    return reads;
}

// The same reads whatever the chunks and the threads: one worker with large chunks, then
// several with chunks smaller than a line, where every line spans chunks.
std::vector<Read> ReadAll(const std::string& contents,
                          std::array<std::size_t, 2> smallChunks = {1, 7}) {
    const std::vector<Read> reads = ReadWith(contents, {1, std::size_t{1} << 20});
    for (const ParseOptions& options :
         {ParseOptions{3, smallChunks[0]}, ParseOptions{2, smallChunks[1]}}) {
        EXPECT_EQ(ReadWith(contents, options), reads)
            << options.workers << " workers, chunks of " << options.chunkBytes;
    }
    return reads;
}

constexpr auto kRecord = Status::Record;
constexpr auto kEnd = Status::End;
constexpr auto kIncomplete = Status::Incomplete;
constexpr auto kCtrlZ = Status::TextAfterCtrlZ;

struct ReaderCase {
    const char* name;
    std::string contents;
    std::vector<Read> expected;
};
void PrintTo(const ReaderCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(RecordReaderTest, ReadsRecords) {
    EXPECT_EQ(ReadAll(GetParam().contents), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordReaderTest,
    ::testing::Values(
        ReaderCase{"TrailingDelimiter",
                   "a;b;c;d;e;f;g;h;i;\n",
                   {{kRecord, "a|f|g|h|i", 1}, {kEnd, "", 1}}},
        ReaderCase{"LastFieldKeepsItsCharacters",
                   "a;b;c;d;e;f;g;h;ij\r\na;b;c;d;e;f;g;h;i\n",
                   {{kRecord, "a|f|g|h|ij", 1}, {kRecord, "a|f|g|h|i", 2}, {kEnd, "", 2}}},
        ReaderCase{"MoreThanNineFields",
                   "1;2;3;4;5;6;7;8;9;10;11\n",
                   {{kRecord, "1|6|7|8|9", 1}, {kEnd, "", 1}}},
        ReaderCase{"OnlyDelimiters", ";;;;;;;;;\n", {{kRecord, "||||", 1}, {kEnd, "", 1}}},
        ReaderCase{
            "EightFieldsAndDelimiter", "a;b;c;d;e;f;g;h;\nx;;;;;;;;;\n", {{kIncomplete, "8;", 1}}},
        // Nine fields with the ninth empty take a ninth delimiter.
        ReaderCase{
            "EmptyNinthField",
            "ID;a;b;c;d;Nom;;;;\r\nID;a;b;c;d;Nom;x;y;;\nID;a;b;c;d;Nom;x;y;\n",
            {{kRecord, "ID|Nom|||", 1}, {kRecord, "ID|Nom|x|y|", 2}, {kIncomplete, "8;", 3}}},
        ReaderCase{"LastLineCarriageReturnIsAField", "x;y;\r", {{kIncomplete, "3", 1}}},
        ReaderCase{
            "EmptyLinesSkipped", "\n\r\n;;;;;f;;;i\n\n", {{kRecord, "|f|||i", 3}, {kEnd, "", 4}}},
        ReaderCase{
            "HeadersAnywhere",
            "PASSWORD=x\r\nsourcename\r\n1;;;;;6;7;8;9;\r\nDelimiter=;\r\nDelimiters;;;;;;;;;\r\n"
            "Passwor;;;;;;;;9;\r\n",
            {{kRecord, "1|6|7|8|9", 3}, {kRecord, "Passwor||||9", 6}, {kEnd, "", 6}}},
        ReaderCase{"LastLineWithoutBreakKeepsAll",
                   "a;b;c;d;e;f;g;h;i;",
                   {{kRecord, "a|f|g|h|i", 1}, {kEnd, "", 1}}},
        ReaderCase{"LastLineKeepsItsCarriageReturn",
                   "a;b;c;d;e;f;g;h;i\r\na;b;c;d;e;f;g;h;j\r",
                   {{kRecord, "a|f|g|h|i", 1}, {kRecord, "a|f|g|h|j\r", 2}, {kEnd, "", 2}}},
        ReaderCase{"CarriageReturnAloneIsData",
                   "a;b;c;d;e;f;g;h;i\r\r\n",
                   {{kRecord, "a|f|g|h|i\r", 1}, {kEnd, "", 1}}},
        // A Ctrl-Z ends the export; anything but line breaks after it is told at its line.
        ReaderCase{"CtrlZAtTheEnd",
                   "a;b;c;d;e;f;g;h;i;\n\x1A",
                   {{kRecord, "a|f|g|h|i", 1}, {kEnd, "", 1}}},
        ReaderCase{"CtrlZThenLineBreak",
                   "a;b;c;d;e;f;g;h;i;\n\x1A\r\n",
                   {{kRecord, "a|f|g|h|i", 1}, {kEnd, "", 1}}},
        ReaderCase{"CtrlZThenLineBreaksAndCtrlZ",
                   "a;b;c;d;e;f;g;h;i;\n\x1A\n\x1A\n\r\x1A",
                   {{kRecord, "a|f|g|h|i", 1}, {kEnd, "", 1}}},
        ReaderCase{"CtrlZThenARecord",
                   "a;b;c;d;e;f;g;h;i;\n\x1A"
                   "1;2;3;4;5;6;7;8;9;\n",
                   {{kRecord, "a|f|g|h|i", 1}, {kCtrlZ, "", 2}}},
        ReaderCase{"CtrlZThenSpaces",
                   "a;b;c;d;e;f;g;h;i;\r\n\x1A  \r\n",
                   {{kRecord, "a|f|g|h|i", 1}, {kCtrlZ, "", 2}}},
        ReaderCase{"CtrlZThenLineBreaksThenText",
                   "a;b;c;d;e;f;g;h;i;\n\x1A" + std::string(3000, '\n') + "x",
                   {{kRecord, "a|f|g|h|i", 1}, {kCtrlZ, "", 2}}},
        ReaderCase{"CtrlZAfterTheLastField",
                   "a;b;c;d;e;f;g;h;i\x1A;j;\n",
                   {{kRecord, "a|f|g|h|i", 1}, {kCtrlZ, "", 1}}},
        // The line it cuts is not taken for an incomplete record, unless nothing was left unread.
        ReaderCase{"CtrlZBeforeTheNinthField",
                   "\r\na;b;c;d;e;f;g;h;i;\na;b;c\x1A;d;e;f;g;h;i;\n",
                   {{kRecord, "a|f|g|h|i", 2}, {kCtrlZ, "", 3}}},
        ReaderCase{"CtrlZEndingAnIncompleteRecord", "a;b;c\x1A\r\n", {{kIncomplete, "3", 1}}},
        ReaderCase{"CtrlZAfterAFinalDelimiter", "a;b;c;\x1A", {{kIncomplete, "3;", 1}}},
        ReaderCase{"IncompleteRecordBeforeCtrlZ", "a;b;c\n\x1Ax", {{kIncomplete, "3", 1}}},
        ReaderCase{"CtrlZOnTheFirstLine",
                   "\x1A"
                   "a;b;c;d;e;f;g;h;i;\n",
                   {{kCtrlZ, "", 1}}},
        ReaderCase{"CtrlZAfterHeaderAndEmptyLines", "Password\r\n\n\x1A\x1Ax", {{kCtrlZ, "", 3}}},
        ReaderCase{"NulBytesAreData",
                   "a\0;;;;;f\0;;;i\0;\n"s,
                   {{kRecord, "a\0|f\0|||i\0"s, 1}, {kEnd, "", 1}}},
        ReaderCase{"Empty", "", {{kEnd, "", 0}}}),
    [](const auto& info) { return info.param.name; });

struct IncompleteCase {
    std::string line;
    const char* counted;  // as Read gives it
};

TEST(RecordReaderIncomplete, TheStoppingLineIsCountedAsTheReaderCountsIt) {
    const IncompleteCase cases[] = {
        {"x", "1"},
        {";", "1;"},
        {"ID;a;b;c;d;Nom", "6"},
        {"ID;a;b;c;d;Nom;", "6;"},
        {";;;;;;;", "7;"},
        {"ID;a;b;c;d;Nom;x;y", "8"},
        {"ID500;a;b;c;d;Nom500;;;", "8;"},
        {"ID;a;b;c;d;Nom;x;y;", "8;"},
        // Longer than the block the reader looks at first.
        {"ID;a;b;c;d;" + std::string(100, 'n') + ";x;y", "8"},
        {std::string(100, 'n') + ";;;;;;;", "7;"},
    };
    // On the first line, and after enough records for hundreds of small chunks, with both line
    // breaks and none at the export's end.
    for (const std::size_t before : {0, 600}) {
        std::string records;
        for (std::size_t i = 0; i < before; ++i)
            records += std::to_string(i) + ";;;;;n;;;G\n";
        for (const IncompleteCase& c : cases) {
            for (const char* lineBreak : {"\r\n", "\n", ""}) {
                const std::string after = *lineBreak == '\0' ? "" : "9;;;;;n;;;G\n";
                const auto reads = ReadAll(records + c.line + lineBreak + after);
                const std::string trace = c.line + " " + ::testing::PrintToString(lineBreak) +
                                          " after " + std::to_string(before);
                ASSERT_EQ(reads.size(), before + 1) << trace;
                EXPECT_EQ(reads.back(), (Read{kIncomplete, c.counted, before + 1})) << trace;
            }
        }
    }
}

TEST(RecordReaderLongLines, LinesAreReadWholeWhateverTheirLength) {
    // Lines around the old 249-character limit and across the reader's block boundaries.
    for (std::size_t length : {248u, 249u, 250u, 300u, (1u << 20) - 1, (1u << 20) + 7, 3u << 20}) {
        const std::string name(length, 'n');
        // Chunks of a few KiB still cut a MiB-long line at hundreds of places; chunks of a few
        // bytes would take a minute.
        const auto reads = ReadAll(name + ";;;;;" + name + ";;;K;\r\nz;;;;;;;;Z;\r\n",
                                   length < 4096 ? std::array<std::size_t, 2>{1, 7}
                                                 : std::array<std::size_t, 2>{4096, 4099});
        ASSERT_EQ(reads.size(), 3u) << length;
        EXPECT_EQ(reads[0], (Read{kRecord, name + "|" + name + "|||K", 1})) << length;
        EXPECT_EQ(reads[1], (Read{kRecord, "z||||Z", 2})) << length;
    }
}

TEST(RecordReaderFields, FieldsOnEitherSideOfTheScannedBlocks) {
    // The reader looks at 64 bytes at a time from a line's start: fields and line breaks just
    // before, at and after those edges, with and without a trailing delimiter.
    for (const std::size_t length :
         {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 63u, 64u, 65u, 127u, 128u, 129u}) {
        const std::string f(length, 'f');
        const std::string name = length == 0 ? "" : "N" + std::string(length - 1, 'n');
        for (const char* ending : {"", ";", ";x;y;z", ";;;;;;;;;;;;;;"}) {
            const std::string line = f + ";2;3;4;5;" + name + ";" + f + ";;" + f + "9" + ending;
            const auto reads = ReadAll(line + "\r\n" + line + "\n" + line);
            const std::string fields = f + "|" + name + "|" + f + "||" + f + "9";
            EXPECT_EQ(reads, (std::vector<Read>{{kRecord, fields, 1},
                                                {kRecord, fields, 2},
                                                {kRecord, fields, 3},
                                                {kEnd, "", 3}}))
                << length << " " << ending;
        }
    }
}

TEST(SpanCacheTest, FindsAGroupOnlyFromTheSameBytesInTheSameBatch) {
    // Spans lie in a chunk, which may be read past them: here, bytes that differ from theirs.
    const auto inChunk = [](const std::string& span) {
        return span + std::string(SpanCache::kSpanBytes, '\xAA');
    };
    SpanCache cache;
    cache.NextBatch();
    const std::string nord = inChunk("Nord;;K1");
    cache.Add(std::string_view(nord.data(), 8), 3);
    std::uint32_t group = 0;
    EXPECT_TRUE(cache.Find(std::string_view(nord.data(), 8), group));
    EXPECT_EQ(group, 3u);
    for (const std::string& other : {"Nord;;K2"s, "Nord;;K1\0"s, "Nord;;K"s, "Nord;;K1;"s, ""s}) {
        const std::string bytes = inChunk(other);
        EXPECT_FALSE(cache.Find(std::string_view(bytes.data(), other.size()), group)) << other;
    }
    const std::string longer = inChunk("Nord;Sud;K1234567");  // over kSpanBytes: never kept
    cache.Add(std::string_view(longer.data(), 17), 4);
    EXPECT_FALSE(cache.Find(std::string_view(longer.data(), 17), group));
    cache.NextBatch();
    EXPECT_FALSE(cache.Find(std::string_view(nord.data(), 8), group));

    // More spans than places: one may push another out, never stand for it.
    std::vector<std::string> spans;
    for (std::uint32_t i = 0; i < 5000; ++i) {
        spans.push_back(inChunk(";;K" + std::to_string(i)));
        cache.Add(
            std::string_view(spans.back().data(), spans.back().size() - SpanCache::kSpanBytes), i);
    }
    std::size_t found = 0;
    for (std::uint32_t i = 0; i < spans.size(); ++i) {
        if (cache.Find(std::string_view(spans[i].data(), spans[i].size() - SpanCache::kSpanBytes),
                       group)) {
            EXPECT_EQ(group, i);
            ++found;
        }
    }
    EXPECT_GT(found, 500u);
}

TEST(GroupLinesTest, EachGroupGetsItsLinesBackInOrderWhateverTheirLengths) {
    // Lines short and long, up to longer than a block, written group after group in turns, each
    // with the slack past its end written over as a writer may, and twice over the same memory;
    // now and then one too long to be held.
    GroupLines lines;
    std::mt19937 random(5);
    for (int round = 0; round < 2; ++round) {
        lines.Clear();
        constexpr std::uint32_t kGroups = 300;
        std::vector<std::string> expected(kGroups);
        for (std::uint32_t g = 0; g < kGroups; ++g)
            lines.AddGroup();
        for (int i = 0; i < 20000; ++i) {
            const std::uint32_t group = random() % 7 == 0 ? random() % kGroups : random() % 5;
            const std::size_t length = i % 5000 == 1 ? 100000 + i : 1 + random() % 90;
            const std::string line(length, static_cast<char>('a' + (i + round) % 26));
            char** end = lines.Room(group, length);
            ASSERT_NE(end, nullptr);
            std::memcpy(*end, line.data(), length);
            std::memset(*end + length, '#', GroupLines::kSlack);
            *end += length;
            expected[group] += line;
            // A line that the group store writes on its own is not held.
            if (i % 7000 == 3) {
                EXPECT_EQ(lines.Room(group, kGroupWriteBytes + i % 2), nullptr);
            }
        }
        std::vector<std::string> got(kGroups);
        EXPECT_TRUE(lines.ForEachPiece([&](std::uint32_t group, std::string_view piece) {
            EXPECT_LT(group, kGroups);
            EXPECT_FALSE(piece.empty());
            got.at(group) += piece;
            return true;
        }));
        for (std::uint32_t g = 0; g < kGroups; ++g)
            EXPECT_EQ(got[g], expected[g]) << "group " << g << " round " << round;
    }
}

// Everything a parse gave, as text: its groups, their lines, its records and how it ended.
std::string Described(const Batch& batch) {
    std::string text = std::to_string(static_cast<int>(batch.end)) + " lines " +
                       std::to_string(batch.lines) + " grouped " + std::to_string(batch.grouped) +
                       (batch.linesGrouped ? "" : " one by one") + "\n";
    if (batch.end == Batch::End::Incomplete)
        text += "incomplete " + std::to_string(batch.incompleteFields) +
                (batch.incompleteFinalDelimiter ? " ;" : "") + "\n";
    for (std::size_t g = 0; g < batch.groupCount; ++g) {
        const BatchGroup& group = batch.groups[g];
        text += "group " + group.key + " from " + std::to_string(group.firstRecord) + " line " +
                std::to_string(group.first.lineInChunk) + ":\n";
        if (!batch.linesGrouped)
            continue;
        batch.groupLines.ForEachPiece([&](std::uint32_t group, std::string_view piece) {
            if (group == g)
                text += piece;
            return true;
        });
    }
    for (const Record& r : batch.records) {
        for (std::string_view field : {r.field1, r.field6, r.field7, r.field8, r.field9, r.name})
            text += std::string(field) + "|";
        text += std::to_string(r.lineInChunk) + " in " + std::to_string(r.group) + "\n";
    }
    return text;
}

TEST(RecordReaderVectors, EveryParserTheProcessorRunsGivesTheSameBatch) {
    // Lines of every length around the vectors' sizes, fields of every kind, headers, empty
    // lines, both line breaks, and stops in the bytes that may be read past the chunk.
    const std::string alphabet = " aZ()1\xE9\xC3\xA9\xA0\r";
    std::mt19937 random(11);
    const auto text = [&](std::size_t length) {
        std::string out(length, ' ');
        for (char& c : out)
            c = alphabet[random() % alphabet.size()];
        return out;
    };
    for (int round = 0; round < 300; ++round) {
        std::string contents;
        const int lines = 1 + static_cast<int>(random() % 40);
        for (int line = 0; line < lines; ++line) {
            const unsigned kind = random() % 20;
            if (kind == 0)
                contents += "Delimiter=;";
            else if (kind != 1) {
                const unsigned fields = kind == 2 ? random() % 9 : 9 + random() % 4;
                const std::size_t longest = random() % 4 == 0 ? 70 : 8;
                for (unsigned f = 0; f < fields; ++f)
                    contents += text(f == 8 ? 1 + random() % 4 : random() % longest) + ";";
                if (random() % 2 == 0 && !contents.empty())
                    contents.pop_back();
            }
            if (line + 1 < lines || random() % 2 == 0)
                contents += random() % 2 == 0 ? "\r\n" : "\n";
        }
        Chunk chunk;
        chunk.capacity = chunk.size = contents.size();
        chunk.bytes.reset(
            static_cast<char*>(std::malloc(contents.size() + ChunkReader::kReadablePastEnd)));
        std::copy(contents.begin(), contents.end(), chunk.bytes.get());
        chunk.bytes.get()[contents.size()] = '\n';
        for (std::size_t i = 1; i < ChunkReader::kReadablePastEnd; ++i)
            chunk.bytes.get()[contents.size() + i] = "\n;a"[random() % 3];
        chunk.end = Chunk::End::Input;
        std::string expected;
        for (const ParserVectors vectors : {ParserVectors::kSse2, ParserVectors::kAvx2}) {
            if (!CanRun(vectors))
                continue;
            Batch batch;
            ParseScratch scratch;
            ParseChunk(vectors, chunk, ';', true, batch, scratch);
            const std::string described = Described(batch);
            if (expected.empty())
                expected = described;
            EXPECT_EQ(described, expected) << ::testing::PrintToString(contents);
        }
    }
}

}  // namespace
}  // namespace tarvelin
