/*
 * Files text under group numbers and later lists a group's text as views into one block. Append
 * fills the log, Sort then builds an index of entry numbers, and ForEachGroup, PiecesOf and Forget
 * find a group's range in it through groupEnds_. Take needs no index, as it scans the entries.
 * Taken or forgotten entries are only marked, so the bytes stay in place until Clear.
 */
#include "conversion/store/group_log.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/native_files.h"

namespace tarvelin {

void GroupLog::MakeBlock() {
    if (block_)
        return;
    block_.reset(static_cast<char*>(AllocateLargeBlock(capacity_)));
    if (!block_)
        throw std::bad_alloc();
}

void GroupLog::Append(std::uint32_t group, std::string_view lines) {
    MakeBlock();
    // The entry is written before used_ moves, so its start is the offset of these lines. Offsets
    // have to stay below 1 << 31, the bit kGone uses.
    EntryAt(count_++) = {group, static_cast<std::uint32_t>(used_)};
    std::copy(lines.begin(), lines.end(), block_.get() + used_);
    used_ += lines.size();
}

std::string_view GroupLog::LinesOf(std::size_t i) const {
    const std::size_t start = EntryAt(i).start & ~kGone;
    // The next entry may itself be gone, so the mark is masked off before its start serves as this
    // one's end.
    const std::size_t end = i + 1 < count_ ? EntryAt(i + 1).start & ~kGone : used_;
    return {block_.get() + start, end - start};
}

void GroupLog::Take(std::uint32_t group, std::vector<std::string_view>& pieces) {
    for (std::size_t i = 0; i < count_; ++i) {
        Entry& entry = EntryAt(i);
        if (entry.group == group && !(entry.start & kGone)) {
            pieces.push_back(LinesOf(i));
            entry.start |= kGone;
        }
    }
}

void GroupLog::Sort(std::size_t groupCount) {
    // A counting sort: the ends start as each group's count of entries, become where each
    // group starts, and end, as the entries are placed, where each group ends.
    groupEnds_.assign(groupCount, 0);
    for (std::size_t i = 0; i < count_; ++i) {
        if (!(EntryAt(i).start & kGone))
            ++groupEnds_[EntryAt(i).group];
    }
    // Counts 2, 0, 1 become starts 0, 2, 2 and leave 3 in start; once the entries are placed, the
    // ends are 2, 2, 3.
    std::uint32_t start = 0;
    for (std::uint32_t& end : groupEnds_)
        start += std::exchange(end, start);
    sorted_ = start;
    std::uint32_t* const order = count_ == 0 ? nullptr : Order();
    for (std::size_t i = 0; i < count_; ++i) {
        if (!(EntryAt(i).start & kGone))
            order[groupEnds_[EntryAt(i).group]++] = static_cast<std::uint32_t>(i);
    }
}

void GroupLog::Gather(std::size_t from, std::size_t to,
                      std::vector<std::string_view>& pieces) const {
    const std::uint32_t* const order = Order();
    for (std::size_t k = from; k < to; ++k) {
        if (EntryAt(order[k]).start & kGone)
            continue;
        const std::string_view lines = LinesOf(order[k]);
        // Consecutive appends of one group touch: bytes 0 to 10 and 10 to 15 become one piece of
        // 15.
        if (!pieces.empty() && pieces.back().data() + pieces.back().size() == lines.data())
            pieces.back() = {pieces.back().data(), pieces.back().size() + lines.size()};
        else
            pieces.push_back(lines);
    }
}

void GroupLog::ForEachGroup(
    const std::function<bool(std::uint32_t, std::span<const std::string_view>)>& take) {
    const std::uint32_t* const order = count_ == 0 ? nullptr : Order();
    for (std::size_t from = 0; from < sorted_;) {
        const std::uint32_t group = EntryAt(order[from]).group;
        const std::size_t to = groupEnds_[group];
        pieces_.clear();
        Gather(from, to, pieces_);
        if (!pieces_.empty() && !take(group, pieces_))
            return;
        from = to;
    }
}

void GroupLog::PiecesOf(std::uint32_t group, std::vector<std::string_view>& pieces) const {
    // groupEnds_ is empty before Sort and after Clear, so nothing is handed back then.
    if (group >= groupEnds_.size() || count_ == 0)
        return;
    Gather(group == 0 ? 0 : groupEnds_[group - 1], groupEnds_[group], pieces);
}

void GroupLog::Forget(std::uint32_t group) {
    if (group >= groupEnds_.size() || count_ == 0)
        return;
    const std::uint32_t* const order = Order();
    for (std::size_t k = group == 0 ? 0 : groupEnds_[group - 1]; k < groupEnds_[group]; ++k)
        EntryAt(order[k]).start |= kGone;
}

// The block is kept for the next round, whose appends overwrite the bytes that earlier views point
// to.
void GroupLog::Clear() {
    used_ = 0;
    count_ = 0;
    sorted_ = 0;
    groupEnds_.clear();
}

char* GroupLog::Block() {
    MakeBlock();
    return block_.get();
}

}  // namespace tarvelin
