// Puts a parsed batch's records in the group store: finds or opens the file of each of its
// groups, then appends its lines, group by group where it can, record by record where it must.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/parse/parse.h"
#include "conversion/store/group_files.h"

namespace tarvelin {

class BatchCommit {
public:
    // Stopped: the run stops in the batch, and why was told.
    enum class Outcome { Done, Stopped, Cancelled };

    // `base` names the group files in messages; `delimiter` parses a batch again when its
    // records are needed one by one.
    BatchCommit(GroupFiles& groups, std::string base, char delimiter,
                const MessageSink& showMessage);

    // Every record before the one that stops the run, or before the user cancelled, is in its
    // group file, and nothing after. `linesBefore` counts the export's lines before the batch,
    // for messages; `keepGoing` is asked while many new files are opened.
    Outcome Commit(const Batch& batch, std::uint64_t linesBefore,
                   const std::function<bool()>& keepGoing);

    // Records put in group files so far.
    std::uint64_t converted() const { return converted_; }

private:
    // Where resolving a batch's groups stopped: at the batch's number of the first group whose
    // file can't be opened (told already) or at which the user cancelled, or at groupCount.
    struct Resolution {
        std::size_t end;
        bool cancelled;
    };
    Resolution ResolveGroups(const Batch& batch, std::uint64_t linesBefore,
                             const std::function<bool()>& keepGoing);
    // True when two of the batch's groups go to one file ("A" with "x", and "A-x"): their lines
    // must then be interleaved as the records come.
    bool ShareAFile();

    GroupFiles& groups_;
    const std::string base_;
    const char delimiter_;
    const MessageSink& showMessage_;
    std::uint64_t converted_ = 0;
    // Reused from one batch to the next.
    std::vector<std::size_t> resolved_;  // the batch's groups' files
    std::vector<bool> seen_;             // by file: one bit, clear between batches
    Batch withRecords_;                  // a batch parsed again, with all its records
    ParseScratch parseScratch_;
};

}  // namespace tarvelin
