// A run's private folder beside the export, where its group files are made, and the commit
// that gives them their names. Nothing of a new result shows, and nothing of the last one
// moves, until the new one is complete and on disk: a kill or a power cut leaves one result or
// the other, whole.
//
// The folder, ".tarvelin-run-TAG-UNIQUE" (TAG names the lock the run holds, UNIQUE is drawn
// anew), is reachable by the user alone and held open: every file made, moved or removed goes
// through it or through the export's folder held open, never through a name someone else could
// have changed. Once the group files are written, they are forced to disk, then a commit record
// listing them and the old outputs they leave over is written and forced, then the lock file
// names the folder; only then does each file replace the old output of its name, in one rename,
// and the old outputs left over go. A later run under the same lock finishes a folder whose
// commit the lock names, the same way, and discards any other whole: nothing outside it is
// touched. A commit that a later run has superseded is never finished.
//
// Only the holder of the base's lock may use it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/run/base_lock.h"
#include "platform/folder.h"

namespace tarvelin {

class RunFolder {
public:
    // Asked after each step of a long task; answers false to stop what may stop.
    using KeepGoing = std::function<bool()>;

    // `tell` hears what recovering, committing or discarding could not do, and what a killed
    // run's folder became.
    RunFolder(std::string_view exportPath, std::string_view base, BaseLock& lock,
              const MessageSink& tell);
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // Finishes or discards what killed runs under the lock left, lists the old outputs and
    // makes this run's folder; false, told, when it can't be made.
    bool Open(const KeepGoing& keepGoing);
    // Where the run makes its group files.
    const Folder& folder() const { return run_; }
    std::size_t OldCount() const { return old_.size(); }

    // 0 when a group file may take the name `name` beside the export at the commit: nothing
    // stands there, or an old output the run may replace. Else why not, as messages tell causes.
    int MayTake(const std::string& name) const;

    // Deletes the old outputs for their disk space, when a full disk leaves nothing else; true
    // when it freed any. The last result is lost then, and a discard says so.
    bool GiveUp();
    // True while the last complete result stands whole beside the export.
    bool OldKept() const { return oldKept_; }

    // Told at each step of a commit: FilesOnDisk, Committed, then OldOutputRemoved and
    // FilePlaced with how many so far.
    using Reached = std::function<void(RunPoint point, std::uint64_t count)>;

    // Forces the group files made in the folder to disk and commits them; then the old outputs
    // that none replaces go, each new file takes its name in place of the old output of that
    // name, and the folder goes. False, told, when the new result does not stand whole: the
    // commit could not be made (the folder is discarded, the old outputs stand), or a name held
    // what no run may replace.
    bool Commit(const Reached& reached);

    // Deletes the folder and what it holds; `removed` is called after each file.
    void Discard(const KeepGoing& removed);

private:
    const MessageSink& tell_;
    BaseLock& lock_;
    std::string exportName_;
    std::string base_;
    std::string baseName_;
    const Folder& directory_;  // the lock's
    std::vector<std::string> old_;
    std::string runName_;
    Folder run_;
    bool oldKept_ = true;
};

// Finishes or discards in `directory` what killed runs left, under each lock that no run holds,
// as the next run under that lock would: a folder opened after a kill shows a complete result.
void SettleKilledRuns(const std::string& directory, const MessageSink& tell);

}  // namespace tarvelin
