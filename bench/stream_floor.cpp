// The floor of a run on an export of few groups: a plain streaming loop, written only to measure
// what the conversion costs with nothing else. It reads the export in 512 KiB chunks into a buffer
// of its own, finds fields 1, 6, 7, 8 and 9 of each record from masks of the delimiters and line
// breaks, and appends "field1;name" to a 128 KiB buffer of the record's group, written whole to
// the group's file whenever it fills, and at the end. The name is field 6 without the
// non-letters around it, as Windows-1252 text. Files are made beside the export as
// "base-field9[-qualifier].csv", held open all along; no check of any kind is made.
//   stream_floor EXPORT [THREADS] [map]
// THREADS 2 hands full buffers to a second thread that writes them; "map" maps the export
// rather than reading it. Prints the seconds taken.
#include <fcntl.h>
#include <immintrin.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kChunkBytes = std::size_t{512} << 10;
constexpr std::size_t kGroupBytes = std::size_t{128} << 10;
constexpr std::size_t kLongestLine = std::size_t{64} << 10;

char* AlignedBuffer(std::size_t bytes) {
    return static_cast<char*>(std::aligned_alloc(4096, bytes));
}

bool IsNameByte(unsigned char c) {
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    if (c >= 0xC0)
        return c != 0xD7 && c != 0xF7;
    return std::strchr("()\x8A\x8C\x8E\x9A\x9C\x9E\x9F", c) != nullptr && c != 0;
}

struct NameTable {
    bool name[256];
    NameTable() {
        for (int c = 0; c < 256; ++c)
            name[c] = IsNameByte(static_cast<unsigned char>(c));
    }
};
const NameTable kNames;

std::string_view Trim(const char* begin, const char* end) {
    while (begin < end && !kNames.name[static_cast<unsigned char>(*begin)])
        ++begin;
    while (end > begin && !kNames.name[static_cast<unsigned char>(end[-1])])
        --end;
    return {begin, static_cast<std::size_t>(end - begin)};
}

// Copies `size` bytes, writing up to 32 bytes past them when `size` is below 32: the targets have
// room, and a fixed move costs less than a call. Reads as far, which the chunk's slack allows.
inline void CopySmall(char* to, const char* from, std::size_t size) {
    if (size <= 32) {
        std::memcpy(to, from, 32);
        return;
    }
    std::memcpy(to, from, size);
}

// Writes full buffers, on the calling thread or on one of its own.
class Writer {
public:
    explicit Writer(bool threaded) {
        if (threaded)
            thread_ = std::thread([this] { Work(); });
    }
    ~Writer() { Join(); }
    // Returns once every buffer handed over is written.
    void Join() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                done_ = true;
            }
            ready_.notify_one();
            thread_.join();
        }
    }
    // Writes `size` bytes of `buffer` to `fd`, and gives a buffer to fill next.
    char* Write(int fd, char* buffer, std::size_t size) {
        if (!thread_.joinable()) {
            WriteAll(fd, buffer, size);
            return buffer;
        }
        std::unique_lock lock(mutex_);
        queue_.push_back({fd, buffer, size});
        ready_.notify_one();
        if (free_.empty()) {
            lock.unlock();
            return AlignedBuffer(kGroupBytes + 64);
        }
        char* next = free_.back();
        free_.pop_back();
        return next;
    }

private:
    struct Job {
        int fd;
        char* buffer;
        std::size_t size;
    };
    static void WriteAll(int fd, const char* bytes, std::size_t size) {
        while (size > 0) {
            const ssize_t count = write(fd, bytes, size);
            if (count <= 0) {
                std::perror("write");
                std::exit(1);
            }
            bytes += count;
            size -= static_cast<std::size_t>(count);
        }
    }
    void Work() {
        for (;;) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return done_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            const Job job = queue_.front();
            queue_.pop_front();
            lock.unlock();
            WriteAll(job.fd, job.buffer, job.size);
            lock.lock();
            free_.push_back(job.buffer);
        }
    }
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> queue_;
    std::vector<char*> free_;
    bool done_ = false;
};

struct Group {
    __m128i field9;  // the key's parts, zero-padded
    __m128i qualifier;
    int fd;
    char* buffer;
    std::size_t size;
};

// Groups by "field9-qualifier", in an open-addressed table: a key is a few bytes, and a general
// map's hashing and allocation would cost more than the rest of a record.
class Groups {
public:
    Groups(std::string base, Writer& writer)
        : base_(std::move(base)), writer_(writer), slots_(kSlots, nullptr) {}

    Group& Of(std::string_view field9, std::string_view qualifier) {
        // Each part of the key, of up to 16 bytes, is compared as a zero-padded vector, made in
        // registers: a key composed in memory and read back as words stalls on every record.
        if (field9.size() > 16 || qualifier.size() > 16) {
            std::fprintf(stderr, "a key part longer than 16 bytes\n");
            std::exit(1);
        }
        const __m128i part9 = Padded(field9);
        const __m128i partQ = Padded(qualifier);
        const auto hash64 = static_cast<std::uint64_t>(
            _mm_cvtsi128_si64(_mm_xor_si128(part9, _mm_slli_epi64(partQ, 3))) ^
            _mm_extract_epi64(part9, 1) * 31 ^ _mm_extract_epi64(partQ, 1));
        std::uint64_t hash = hash64 * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 29;
        for (std::size_t slot = hash & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
            Group* group = slots_[slot];
            if (group == nullptr)
                return *(slots_[slot] = Make(field9, qualifier, part9, partQ));
            const __m128i differ = _mm_or_si128(_mm_xor_si128(group->field9, part9),
                                                _mm_xor_si128(group->qualifier, partQ));
            if (_mm_testz_si128(differ, differ))
                return *group;
        }
    }

    void Append(Group& group, std::string_view first, std::string_view name) {
        const std::size_t length = first.size() + 1 + name.size() + 1;
        if (kGroupBytes - group.size < length) {
            // Buffers have 64 bytes of slack past their size for CopySmall's overrun.
            group.buffer = writer_.Write(group.fd, group.buffer, group.size);
            group.size = 0;
        }
        char* out = group.buffer + group.size;
        CopySmall(out, first.data(), first.size());
        out += first.size();
        *out++ = ';';
        CopySmall(out, name.data(), name.size());
        out[name.size()] = '\n';
        group.size += length;
    }

    void Finish() {
        for (Group& group : groups_) {
            if (group.size > 0)
                group.buffer = writer_.Write(group.fd, group.buffer, group.size);
        }
    }
    void Close() {
        for (Group& group : groups_)
            close(group.fd);
    }

private:
    static constexpr std::size_t kSlots = std::size_t{1} << 18;

    // The part's bytes, the rest zero; 16 bytes are read from where it starts.
    static __m128i Padded(std::string_view part) {
        static const char kMask[32] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1};
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(part.data()));
        const __m128i mask =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMask + 16 - part.size()));
        return _mm_and_si128(bytes, mask);
    }

    Group* Make(std::string_view field9, std::string_view qualifier, __m128i part9, __m128i partQ) {
        if (groups_.size() >= kSlots / 2) {
            std::fprintf(stderr, "too many groups\n");
            std::exit(1);
        }
        std::string path = base_ + "-" + std::string(field9);
        if (!qualifier.empty())
            path += "-" + std::string(qualifier);
        path += ".csv";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        return &groups_.emplace_back(Group{part9, partQ, fd, AlignedBuffer(kGroupBytes + 64), 0});
    }

    std::string base_;
    Writer& writer_;
    std::deque<Group> groups_;  // never moves a group
    std::vector<Group*> slots_;
};

// The delimiters and line breaks of 64 bytes, one bit each.
std::uint64_t MarksOf(const char* bytes) {
    const __m256i semicolon = _mm256_set1_epi8(';');
    const __m256i newline = _mm256_set1_epi8('\n');
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    const auto lowMarks = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(low, semicolon), _mm256_cmpeq_epi8(low, newline))));
    const auto highMarks = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(high, semicolon), _mm256_cmpeq_epi8(high, newline))));
    return lowMarks | (std::uint64_t{highMarks} << 32);
}

// Parses the whole lines of [begin, end), which is followed by 64 readable bytes; answers where
// the first incomplete line starts.
const char* ParseLines(const char* begin, const char* end, Groups& groups) {
    const char* fieldStart[11];
    int field = 0;
    const char* lineStart = begin;
    fieldStart[0] = begin;
    for (const char* block = begin; block < end; block += 64) {
        std::uint64_t marks = MarksOf(block);
        if (end - block < 64)
            marks &= (std::uint64_t{1} << (end - block)) - 1;
        while (marks != 0) {
            const char* at = block + __builtin_ctzll(marks);
            marks &= marks - 1;
            if (*at == ';') {
                if (field < 9)
                    fieldStart[++field] = at + 1;
                else
                    ++field;
                continue;
            }
            // A line break; fields are fieldStart[i] to fieldStart[i + 1] - 1.
            const char* lineEnd = at > lineStart && at[-1] == '\r' ? at - 1 : at;
            if (field >= 8) {
                const char* field9End = field > 8 ? fieldStart[9] - 1 : lineEnd;
                const std::string_view field9(fieldStart[8],
                                              static_cast<std::size_t>(field9End - fieldStart[8]));
                if (!field9.empty()) {
                    const std::string_view field7(
                        fieldStart[6], static_cast<std::size_t>(fieldStart[7] - 1 - fieldStart[6]));
                    const std::string_view field8(
                        fieldStart[7], static_cast<std::size_t>(fieldStart[8] - 1 - fieldStart[7]));
                    Group& group = groups.Of(field9, field7.empty() ? field8 : field7);
                    groups.Append(group,
                                  {fieldStart[0],
                                   static_cast<std::size_t>(fieldStart[1] - 1 - fieldStart[0])},
                                  Trim(fieldStart[5], fieldStart[6] - 1));
                }
            }
            lineStart = at + 1;
            fieldStart[0] = lineStart;
            field = 0;
        }
    }
    return lineStart;
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash)
               ? path.substr(0, dot)
               : path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s EXPORT [THREADS] [map]\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string path = argv[1];
    const bool threaded = argc > 2 && std::atoi(argv[2]) > 1;
    const bool mapped = argc > 3 && std::strcmp(argv[3], "map") == 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    {
        Writer writer(threaded);
        Groups groups(BaseOf(path), writer);
        if (mapped) {
            void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map == MAP_FAILED) {
                std::perror("mmap");
                return 1;
            }
            madvise(map, size, MADV_SEQUENTIAL);
            const char* bytes = static_cast<const char*>(map);
            // The masks of the last 64 bytes are read from a copy, not past the file's end.
            const std::size_t safe = size > 64 ? size - 64 : 0;
            const char* rest = ParseLines(bytes, bytes + safe, groups);
            std::string tail(rest, bytes + size);
            tail.resize(tail.size() + 64);
            ParseLines(tail.data(), tail.data() + (bytes + size - rest), groups);
        } else {
            // Room for a line carried over from the chunk before, and for the masks' overrun.
            char* buffer = AlignedBuffer(kLongestLine + kChunkBytes + 64);
            std::size_t carried = 0;
            std::uint64_t offset = 0;
            for (;;) {
                char* const readAt = buffer + kLongestLine;
                const ssize_t count = pread(fd, readAt, kChunkBytes, static_cast<off_t>(offset));
                if (count < 0) {
                    std::perror("pread");
                    return 1;
                }
                offset += static_cast<std::uint64_t>(count);
                const char* begin = readAt - carried;
                const char* end = readAt + count;
                const char* rest = count == 0 ? end : ParseLines(begin, end, groups);
                if (count == 0)
                    break;
                carried = static_cast<std::size_t>(end - rest);
                if (carried > kLongestLine) {
                    std::fprintf(stderr, "a line longer than %zu bytes\n", kLongestLine);
                    return 1;
                }
                std::memmove(buffer + kLongestLine - carried, rest, carried);
            }
        }
        groups.Finish();
        writer.Join();
        groups.Close();
    }
    std::printf("%.3f\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
