#include "conversion/parse/group_lines.h"

#include <algorithm>

#include "conversion/parse/group_key.h"

namespace tarvelin {
namespace {

// A group's first piece holds a line or two; each next one twice the last, up to a block, so
// that a large group's lines come in few pieces and a small one's waste little.
constexpr std::size_t kFirstPiece = 64;
constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

}  // namespace

void GroupLines::Clear() {
    groups_ = 0;
    full_.clear();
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

void GroupLines::AddGroup() {
    if (groups_ == places_.size()) {
        const std::size_t size = std::max<std::size_t>(64, 2 * places_.size());
        places_.resize(size);
        starts_.resize(size);
    }
    char* const piece = Take(kFirstPiece);
    places_[groups_] = {piece, piece + kFirstPiece - kSlack};
    starts_[groups_] = piece;
    ++groups_;
}

bool GroupLines::NextPiece(std::uint32_t group, std::size_t length) {
    // Such a line never fits a piece: checked here, not for every line.
    if (length >= kGroupWriteBytes)
        return false;
    Place& place = places_[group];
    char*& start = starts_[group];
    // Empty when the group's first line did not fit its first piece.
    if (place.end != start)
        full_.push_back({group, {start, static_cast<std::size_t>(place.end - start)}});
    const std::size_t bytes =
        std::max(std::min(2 * static_cast<std::size_t>(place.limit + kSlack - start), kBlockBytes),
                 length + kSlack);
    place.end = start = Take(bytes);
    place.limit = start + bytes - kSlack;
    return true;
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
