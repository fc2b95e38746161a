#include "group_lines.h"

#include <algorithm>

namespace tarvelin {
namespace {

// A group's first piece holds a line or two; each next one twice the last, up to a block, so
// that a large group's lines come in few pieces and a small one's waste little.
constexpr std::size_t kFirstPiece = 64;
constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

}  // namespace

void GroupLines::Clear() {
    places_.clear();
    starts_.clear();
    pieces_.clear();
    // A block made for one long line is not kept for the next batch.
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        if (blockSizes_[b] > kBlockBytes) {
            blocks_.erase(blocks_.begin() + b);
            blockSizes_.erase(blockSizes_.begin() + b);
            --b;
        }
    }
    used_ = 0;
    blockOffset_ = 0;
}

void GroupLines::Finish() {
    for (std::uint32_t group = 0; group < places_.size(); ++group)
        EndPiece(group);
}

void GroupLines::EndPiece(std::uint32_t group) {
    char*& start = starts_[group];
    char* const end = places_[group].end;
    if (end != start)
        pieces_.push_back({group, {start, static_cast<std::size_t>(end - start)}});
    start = end;
}

void GroupLines::NextPiece(std::uint32_t group, std::size_t length) {
    Place& place = places_[group];
    const std::size_t last = place.limit == nullptr ? 0 : place.limit + kSlack - starts_[group];
    EndPiece(group);
    const std::size_t bytes =
        std::max(std::clamp(2 * last, kFirstPiece, kBlockBytes), length + kSlack);
    place.end = starts_[group] = Take(bytes);
    place.limit = place.end + bytes - kSlack;
}

char* GroupLines::Take(std::size_t bytes) {
    if (used_ == 0 || blockSizes_[used_ - 1] - blockOffset_ < bytes) {
        // The next block that holds it, or a new one.
        while (used_ < blocks_.size() && blockSizes_[used_] < bytes)
            ++used_;
        if (used_ == blocks_.size()) {
            const std::size_t size = std::max(bytes, kBlockBytes);
            blocks_.emplace_back(new char[size]);
            blockSizes_.push_back(size);
        }
        ++used_;
        blockOffset_ = 0;
    }
    char* const taken = blocks_[used_ - 1].get() + blockOffset_;
    blockOffset_ += bytes;
    return taken;
}

}  // namespace tarvelin
