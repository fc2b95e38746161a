// Lines of many groups kept in the order they come, then handed back group by group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tarvelin {

// One block of memory holds the lines, from its start, and what is known of each append, from
// its end, with room between them kept for sorting. Sorting never copies a line: a group's lines
// are handed back as pieces of the block, in the order they came.
class GroupLog {
public:
    // `capacity` bytes in all; the block is made at the first append.
    explicit GroupLog(std::size_t capacity) : capacity_(capacity / sizeof(Entry) * sizeof(Entry)) {}
    GroupLog(const GroupLog&) = delete;
    GroupLog& operator=(const GroupLog&) = delete;

    // True when `bytes` more lines fit: in this log as it is, or in an empty one.
    bool Fits(std::size_t bytes) const { return Fits(used_, count_, bytes); }
    bool FitsEmpty(std::size_t bytes) const { return Fits(0, 0, bytes); }
    bool empty() const { return count_ == 0; }

    // Appends `lines` of `group`; they must fit. Throws std::bad_alloc when the block can't be
    // made.
    void Append(std::uint32_t group, std::string_view lines);
    // Appends to `pieces` the group's lines and forgets them: they are no longer handed back.
    void Take(std::uint32_t group, std::vector<std::string_view>& pieces);

    // Orders the lines by group, whose numbers are below `groupCount`, for the calls below; no
    // line is appended after until Clear.
    void Sort(std::size_t groupCount);
    // Calls `take` with each group that has lines, in ascending order, and its lines, until it
    // answers false.
    void ForEachGroup(
        const std::function<bool(std::uint32_t, std::span<const std::string_view>)>& take);
    // Appends to `pieces` the group's lines; safe from several threads at once.
    void PiecesOf(std::uint32_t group, std::vector<std::string_view>& pieces) const;
    // Forgets the group's lines.
    void Forget(std::uint32_t group);
    // Forgets every line.
    void Clear();

    // The block, for other uses while the log holds no lines. Throws std::bad_alloc when it
    // can't be made.
    char* Block();
    std::size_t capacity() const { return capacity_; }

private:
    // An append: its group, and where its lines start; those of the next append, or the end of
    // the lines, end them.
    struct Entry {
        std::uint32_t group;
        std::uint32_t start;
    };
    // An entry whose lines were taken or forgotten.
    static constexpr std::uint32_t kGone = std::uint32_t{1} << 31;
    // What an append takes beside its lines: its entry, and its place in the sorted order.
    static constexpr std::size_t kAppendCost = sizeof(Entry) + sizeof(std::uint32_t);

    void MakeBlock();
    bool Fits(std::size_t used, std::size_t count, std::size_t bytes) const {
        return used + bytes + (count + 1) * kAppendCost <= capacity_;
    }
    // Entries lie at the block's end, the first last.
    Entry& EntryAt(std::size_t i) const {
        return reinterpret_cast<Entry*>(block_.get() +
                                        capacity_)[-1 - static_cast<std::ptrdiff_t>(i)];
    }
    std::string_view LinesOf(std::size_t i) const;
    // The sorted order: entry numbers, below the entries.
    std::uint32_t* Order() const {
        return reinterpret_cast<std::uint32_t*>(&EntryAt(count_ - 1)) - count_;
    }
    // Appends the lines of the entries order[from] to order[to] still held, joining neighbours.
    void Gather(std::size_t from, std::size_t to, std::vector<std::string_view>& pieces) const;

    struct Free {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    std::size_t capacity_;
    std::unique_ptr<char, Free> block_;
    std::size_t used_ = 0;    // bytes of lines
    std::size_t count_ = 0;   // entries
    std::size_t sorted_ = 0;  // entries in the order, once sorted
    // Once sorted: where each group's entries end in the order.
    std::vector<std::uint32_t> groupEnds_;
    std::vector<std::string_view> pieces_;
};

}  // namespace tarvelin
