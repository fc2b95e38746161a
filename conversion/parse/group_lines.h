// The lines of a batch's groups, as their files will hold them, each line formatted once,
// straight into its group's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "conversion/line_layout.h"

namespace tarvelin {

// Each group's lines go into pieces of memory of their own, of growing size, so that a line can
// be written where it goes before the group's size is known. The pieces are cut from a few large
// blocks, which never move and serve again for the next batch: a batch holds at most twice what
// its lines need, and a small first piece for each group.
class GroupLines {
public:
    // Bytes that a line's writer may write past the line's end, each field in one fixed move.
    static constexpr std::size_t kSlack = kLineSlack;

    // Forgets the last batch's groups and lines, keeping the memory.
    void Clear();

    // Makes room for the lines of one more group, numbered from 0 as they are added.
    void AddGroup();

    // Where the next line of `group`, `length` bytes long, goes, kSlack bytes more being
    // writable there: the caller writes it and moves the pointer past it. Null for a line of
    // kGroupWriteBytes or more, which is not copied but written on its own.
    char** Room(std::uint32_t group, std::size_t length) {
        Place& place = places_[group];
        if (static_cast<std::size_t>(place.limit - place.end) < length && !NextPiece(group, length))
            return nullptr;
        return &place.end;
    }

    // Calls visit(group, lines) for each piece of whole lines, a group's in the order of its
    // lines, while it returns true; false when it stopped.
    template <typename Visit>
    bool ForEachPiece(Visit visit) const {
        for (const Piece& piece : full_) {
            if (!visit(piece.group, piece.lines))
                return false;
        }
        // Each group's last piece, after its full ones.
        for (std::uint32_t group = 0; group < groups_; ++group) {
            const std::size_t size = places_[group].end - starts_[group];
            if (size != 0 && !visit(group, std::string_view(starts_[group], size)))
                return false;
        }
        return true;
    }

private:
    // Where a group's lines are being written: its current piece runs from its start to
    // `limit` and kSlack bytes beyond. The starts are kept apart, being seldom read.
    struct Place {
        char* end;
        char* limit;
    };
    struct Piece {
        std::uint32_t group;
        std::string_view lines;
    };

    // Ends the group's current piece and starts one with room for `length` bytes at least;
    // false, doing neither, for a line that is not copied.
    bool NextPiece(std::uint32_t group, std::size_t length);
    char* Take(std::size_t bytes);

    // The first groups_ are this batch's; the vectors keep their size from batch to batch.
    std::size_t groups_ = 0;
    std::vector<Place> places_;
    std::vector<char*> starts_;
    std::vector<Piece> full_;  // pieces that filled up, in the order they did
    // The blocks pieces are cut from, those before `used_` in use, and where the next piece of
    // the last of them starts.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::size_t> blockSizes_;
    std::size_t used_ = 0;
    std::size_t blockOffset_ = 0;
};

}  // namespace tarvelin
