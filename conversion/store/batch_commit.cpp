#include "conversion/store/batch_commit.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "conversion/messages.h"
#include "conversion/paths.h"

namespace tarvelin {
namespace {

// The first character of the key fields that a group name can't hold, or none.
std::optional<char> ForbiddenIn(std::string_view field9, std::string_view qualifier) {
    const std::optional<char> inField9 = ForbiddenNameCharacter(field9);
    return inField9 ? inField9 : ForbiddenNameCharacter(qualifier);
}

}  // namespace

BatchCommit::BatchCommit(GroupFiles& groups, std::string base, char delimiter,
                         const MessageSink& showMessage)
    : groups_(groups), base_(std::move(base)), delimiter_(delimiter), showMessage_(showMessage) {}

BatchCommit::Outcome BatchCommit::Commit(const Batch& batch, std::uint64_t linesBefore,
                                         const std::function<bool()>& keepGoing) {
    const Resolution resolution = ResolveGroups(batch, linesBefore, keepGoing);
    const bool whole = resolution.end == batch.groupCount;
    if (whole && batch.linesGrouped && !ShareAFile()) {
        converted_ += batch.grouped;
        const bool appended =
            batch.groupLines.ForEachPiece([&](std::uint32_t group, std::string_view lines) {
                return groups_.Append(resolved_[group], lines);
            });
        return appended ? Outcome::Done : Outcome::Stopped;
    }
    // One by one, up to the first record of the group where resolving stopped.
    const Batch& all = batch.recordsKept ? batch : withRecords_;
    if (!batch.recordsKept)
        ParseChunk(*batch.chunk, delimiter_, true, withRecords_, parseScratch_);
    const std::size_t end = whole ? all.records.size() : all.groups[resolution.end].firstRecord;
    for (std::size_t r = 0; r < end; ++r) {
        const Record& record = all.records[r];
        if (record.field9.empty())
            continue;
        ++converted_;
        if (!groups_.Append(resolved_[record.group], record.field1, record.name))
            return Outcome::Stopped;
    }
    if (whole)
        return Outcome::Done;
    return resolution.cancelled ? Outcome::Cancelled : Outcome::Stopped;
}

// In the order the groups' first records come. Opening tens of thousands of new files takes a
// while: the user may cancel in between.
BatchCommit::Resolution BatchCommit::ResolveGroups(const Batch& batch, std::uint64_t linesBefore,
                                                   const std::function<bool()>& keepGoing) {
    constexpr std::size_t kOpensBetweenChecks = 256;
    resolved_.clear();
    std::size_t opened = 0;
    for (std::size_t g = 0; g < batch.groupCount; ++g) {
        const BatchGroup& batchGroup = batch.groups[g];
        std::size_t group = groups_.Find(batchGroup.key, batchGroup.hash);
        if (group == GroupFiles::kNoGroup) {
            if (++opened % kOpensBetweenChecks == 0 && !keepGoing())
                return {g, true};
            // The name is made only for a key not seen before. A key already filed passed the
            // test below when it was opened; the test holds alike for the parts as read and in
            // UTF-8, since the bytes it refuses are ASCII.
            const Record& first = batchGroup.first;
            const std::string_view qualifier = first.field7.empty() ? first.field8 : first.field7;
            const std::uint64_t line = linesBefore + first.lineInChunk;
            if (const std::optional<char> forbidden = ForbiddenIn(first.field9, qualifier)) {
                showMessage_(messages::Problem(messages::kOpenError,
                                               GroupFilePath(base_, first.field9, qualifier),
                                               messages::ForbiddenCharacter(*forbidden), line));
                return {g, false};
            }
            group = groups_.Open(batchGroup.key, batchGroup.hash, line);
            if (group == GroupFiles::kNoGroup)
                return {g, false};
        }
        resolved_.push_back(group);
    }
    return {batch.groupCount, false};
}

bool BatchCommit::ShareAFile() {
    std::size_t marked = 0;
    bool shared = false;
    for (; marked < resolved_.size() && !shared; ++marked) {
        const std::size_t group = resolved_[marked];
        if (group >= seen_.size())
            seen_.resize(std::max(group + 1, 2 * seen_.size()));
        shared = seen_[group];
        seen_[group] = true;
    }
    for (std::size_t i = 0; i < marked; ++i)
        seen_[resolved_[i]] = false;
    return shared;
}

}  // namespace tarvelin
