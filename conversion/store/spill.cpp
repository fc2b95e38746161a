#include "conversion/store/spill.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/native_files.h"

namespace tarvelin {
namespace {

// What a cursor reads of an index at once: a few hundred runs may be read side by side.
constexpr std::size_t kIndexBufferBytes = std::size_t{4} << 10;

// What a run's lines are gathered in before they are written.
constexpr std::size_t kWriteBufferBytes = std::size_t{256} << 10;

// A block read back holds at most one share for this many bytes of its capacity.
constexpr std::size_t kBytesPerShare = 32;

// Space is given back in whole blocks of the file system.
constexpr std::uint64_t kBlock = 4096;

std::uint64_t AlignUp(std::uint64_t offset) {
    return (offset + kBlock - 1) / kBlock * kBlock;
}

std::uint64_t AlignDown(std::uint64_t offset) {
    return offset / kBlock * kBlock;
}

void AppendNumber(std::string& out, std::uint64_t number) {
    while (number >= 0x80) {
        out.push_back(static_cast<char>(number | 0x80));
        number >>= 7;
    }
    out.push_back(static_cast<char>(number));
}

}  // namespace

bool Spill::Ready(const std::function<bool()>& freeDescriptor) {
    if (!file_.valid() && !failed_ && !directory_.empty()) {
        // Under a low descriptor limit group files may hold them all by now.
        for (;;) {
            Result<UniqueHandle> made = OpenSpillFile(directory_);
            if (made.ok()) {
                file_ = std::move(*made);
                break;
            }
            const int cause = made.status().cause();
            if ((cause != EMFILE && cause != ENFILE) || !freeDescriptor())
                break;
        }
        failed_ = !file_.valid();
    }
    return file_.valid() && !failed_;
}

void Spill::StartRun() {
    index_.clear();
    previousGroup_ = 0;
    buffered_ = 0;
    runError_ = {};
    // A run's lines and its index each start a block of their own, after a hole, so that the
    // space of each can go back as it is read.
    run_ = {AlignUp(size_), 0, 0, 0};
    if (run_.offset != size_)
        runError_ = TruncateTo(file_.get(), run_.offset);
}

Status Spill::Add(std::uint32_t group, std::span<const std::string_view> lines) {
    if (!runError_.ok())
        return runError_;
    // Each share as the distance from the group before and its size.
    std::uint64_t size = 0;
    for (const std::string_view piece : lines)
        size += piece.size();
    AppendNumber(index_, group - previousGroup_);
    AppendNumber(index_, size);
    previousGroup_ = group;
    run_.size += size;
    // Lines are mostly a few bytes each: they reach the file in large writes.
    if (!buffer_)
        buffer_ = std::make_unique<char[]>(kWriteBufferBytes);
    for (std::string_view piece : lines) {
        while (!piece.empty()) {
            if (buffered_ == kWriteBufferBytes && !WriteBuffered().ok())
                return runError_;
            const std::size_t count = std::min(piece.size(), kWriteBufferBytes - buffered_);
            std::memcpy(buffer_.get() + buffered_, piece.data(), count);
            buffered_ += count;
            piece.remove_prefix(count);
        }
    }
    return {};
}

Status Spill::WriteBuffered() {
    if (runError_.ok())
        runError_ = WriteAll(file_.get(), {buffer_.get(), buffered_});
    buffered_ = 0;
    return runError_;
}

Status Spill::EndRun() {
    run_.indexOffset = AlignUp(run_.offset + run_.size);
    run_.indexSize = index_.size();
    Status written = WriteBuffered();
    if (written.ok() && run_.indexOffset != run_.offset + run_.size)
        written = TruncateTo(file_.get(), run_.indexOffset);
    if (written.ok())
        written = WriteAll(file_.get(), index_);
    if (!written.ok()) {
        static_cast<void>(TruncateTo(file_.get(), run_.offset));
        failed_ = true;
        return written;
    }
    runs_.push_back(run_);
    size_ = run_.indexOffset + run_.indexSize;
    readerMemory_ += std::min<std::uint64_t>(run_.indexSize, kIndexBufferBytes);
    spilledBytes_ += run_.size;
    return {};
}

Status Spill::ForEachShare(std::size_t group, std::size_t firstRun, std::string& buffer,
                           const std::function<bool(std::string_view)>& take) const {
    for (std::size_t r = firstRun; r < runs_.size(); ++r) {
        IndexCursor cursor(file_.get(), runs_[r]);
        while (cursor.valid() && cursor.group() < group)
            cursor.Next();
        if (cursor.failed())
            return cursor.failure();
        if (!cursor.valid() || cursor.group() != group)
            continue;
        buffer.resize(cursor.size());
        if (const Status read =
                ReadAt(file_.get(), buffer.data(), buffer.size(), runs_[r].offset + cursor.at());
            !read.ok())
            return read;
        if (!take(buffer))
            break;
    }
    return {};
}

void Spill::Clear() {
    runs_.clear();
    readerMemory_ = 0;
    if (file_.valid() && Truncate(file_.get()).ok())
        size_ = 0;
}

void Spill::Close() {
    file_.Reset();
}

Spill::IndexCursor::IndexCursor(NativeHandle fd, const Run& run)
    : fd_(fd), next_(run.indexOffset), end_(run.indexOffset + run.indexSize) {
    Next();
}

bool Spill::IndexCursor::ReadNumber(std::uint64_t& number) {
    number = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        if (used_ == buffer_.size()) {
            const std::size_t size =
                static_cast<std::size_t>(std::min<std::uint64_t>(kIndexBufferBytes, end_ - next_));
            if (size == 0)
                return false;
            buffer_.resize(size);
            failure_ = ReadAt(fd_, buffer_.data(), size, next_);
            if (!failure_.ok())
                return false;
            next_ += size;
            used_ = 0;
        }
        const auto byte = static_cast<unsigned char>(buffer_[used_++]);
        number |= std::uint64_t{byte & 0x7Fu} << shift;
        if (byte < 0x80)
            return true;
    }
    return false;
}

void Spill::IndexCursor::Next() {
    if (started_)
        at_ += size_;
    std::uint64_t distance = 0;
    std::uint64_t size = 0;
    valid_ = failure_.ok() && ReadNumber(distance) && ReadNumber(size);
    if (!valid_) {
        size_ = 0;
        return;
    }
    group_ = static_cast<std::uint32_t>(group_ + distance);
    size_ = static_cast<std::uint32_t>(size);
    started_ = true;
}

Spill::Reader::Reader(const Spill& spill)
    : spill_(spill),
      blockStart_(spill.runs_.size(), 0),
      blockOffsets_(spill.runs_.size(), 0),
      givenBack_(spill.runs_.size(), 0),
      indexGivenBack_(spill.runs_.size(), 0) {
    cursors_.reserve(spill.runs_.size());
    for (const Run& run : spill.runs_)
        cursors_.emplace_back(spill.file_.get(), run);
}

std::size_t Spill::Reader::Measure(std::size_t first, std::size_t groupCount,
                                   std::size_t capacity) {
    first_ = first;
    bytes_ = 0;
    shares_.clear();
    groupStarts_.clear();
    for (std::size_t r = 0; r < cursors_.size(); ++r)
        blockStart_[r] = cursors_[r].at();
    // The block's table takes 12 bytes a share: with shares of a few bytes each, it would take
    // more memory than their lines.
    const std::size_t maxShares = std::max<std::size_t>(capacity / kBytesPerShare, 1);
    std::size_t end = first;
    for (; end < groupCount; ++end) {
        // A run holds a group once at most: its share, if any, is under the run's cursor.
        std::uint64_t bytes = 0;
        std::size_t shares = 0;
        for (const IndexCursor& cursor : cursors_) {
            if (cursor.valid() && cursor.group() == end) {
                bytes += cursor.size();
                ++shares;
            }
        }
        if (end > first && (bytes_ + bytes > capacity || shares_.size() + shares > maxShares))
            break;
        groupStarts_.push_back(static_cast<std::uint32_t>(shares_.size()));
        for (std::size_t r = 0; r < cursors_.size(); ++r) {
            IndexCursor& cursor = cursors_[r];
            if (cursor.valid() && cursor.group() == end) {
                shares_.push_back({static_cast<std::uint32_t>(r), cursor.size(),
                                   static_cast<std::uint32_t>(cursor.at())});
                cursor.Next();
            }
        }
        bytes_ += bytes;
        if (bytes_ > capacity)
            return end + 1;
    }
    groupStarts_.push_back(static_cast<std::uint32_t>(shares_.size()));
    return end;
}

Status Spill::Reader::Read(char* buffer) {
    std::uint64_t at = 0;
    for (std::size_t r = 0; r < cursors_.size(); ++r) {
        if (cursors_[r].failed())
            return cursors_[r].failure();
        const std::uint64_t size = cursors_[r].at() - blockStart_[r];
        blockOffsets_[r] = at;
        if (size > 0) {
            const Status read =
                ReadAt(spill_.file_.get(), buffer + at, static_cast<std::size_t>(size),
                       spill_.runs_[r].offset + blockStart_[r]);
            if (!read.ok())
                return read;
        }
        at += size;
    }
    return {};
}

void Spill::Reader::PiecesOf(std::size_t group, std::size_t firstRun, const char* buffer,
                             std::vector<std::string_view>& pieces) const {
    pieces.clear();
    const std::size_t g = group - first_;
    for (std::uint32_t s = groupStarts_[g]; s < groupStarts_[g + 1]; ++s) {
        const Taken& share = shares_[s];
        if (share.run >= firstRun)
            pieces.emplace_back(
                buffer + blockOffsets_[share.run] + share.at - blockStart_[share.run], share.size);
    }
}

Status Spill::Reader::ReadShare(std::size_t share, char* buffer, std::string_view& piece,
                                std::size_t& run) const {
    const Taken& taken = shares_[share];
    run = taken.run;
    piece = {buffer, taken.size};
    return ReadAt(spill_.file_.get(), buffer, taken.size,
                  spill_.runs_[taken.run].offset + taken.at);
}

void Spill::Reader::GiveBack() {
    // Whole blocks of what was read of each run's lines and index, and all of a run read to its
    // end: the rest of its last blocks is a hole.
    const auto giveBack = [this](std::uint64_t& givenBack, std::uint64_t from, std::uint64_t to) {
        from = std::max(givenBack, from);
        if (to > from) {
            GiveBackSpace(spill_.file_.get(), from, to - from);
            givenBack = to;
        }
    };
    for (std::size_t r = 0; r < cursors_.size(); ++r) {
        const Run& run = spill_.runs_[r];
        const IndexCursor& cursor = cursors_[r];
        const bool whole = !cursor.valid() && !cursor.failed();
        giveBack(givenBack_[r], run.offset,
                 whole ? AlignUp(run.offset + run.size) : AlignDown(run.offset + cursor.at()));
        giveBack(indexGivenBack_[r], run.indexOffset,
                 cursor.readTo() == run.indexOffset + run.indexSize ? AlignUp(cursor.readTo())
                                                                    : AlignDown(cursor.readTo()));
    }
}

}  // namespace tarvelin
