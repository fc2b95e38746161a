// The group files that an earlier run left for a base path: every regular file or link of the
// base's directory named as the base's file name, "-", anything, "." and the extension, the
// base's own characters matched literally.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion.h"
#include "file_identity.h"
#include "folder.h"
#include "run_record.h"
#include "unique_fd.h"

namespace tarvelin {

// Holds the old outputs aside while a run makes new ones, so that a run that ends without a
// result can give the folder back as it was.
//
// Each run makes a hidden folder of its own beside the export, ".tarvelin-run-TAG-UNIQUE" (TAG
// names the lock the run holds, UNIQUE is drawn anew), reachable by the user alone, and keeps
// it open: every move, removal and record goes through it, never through a name someone else
// could have changed. In it a record (run_record.h) says which export the run converts and
// which group files it made. A later run that holds the same lock settles what a killed run
// left, and trusts a folder only when it is a real folder, the user's own and private, with a
// record it can read: it puts back the base's names only where nothing stands, deletes only
// the files the killed run made, still there as it made them, and leaves anything else alone.
//
// Only the holder of the base's lock may use it.
class OldOutputs {
public:
    // Answers false to stop what is under way.
    using KeepGoing = std::function<bool()>;

    // `tell` hears, once each, what settling or putting back could not do.
    OldOutputs(std::string_view exportPath, std::string_view base, std::string_view extension,
               const MessageSink& tell);
    OldOutputs(const OldOutputs&) = delete;
    OldOutputs& operator=(const OldOutputs&) = delete;

    // Settles what killed runs under the same lock left, then lists the old outputs.
    void Find(const KeepGoing& keepGoing);
    std::size_t Count() const { return names_.size(); }

    // Moves every old output into this run's folder, calling `keepGoing` after each. Where no
    // folder can be made, or a file can't be moved but can be deleted, they are deleted, as
    // they were before they were ever held, and can't come back. False when `keepGoing`
    // answered false: what moved is back then.
    bool SetAside(const KeepGoing& keepGoing);

    // How many old outputs are held aside.
    std::size_t HeldCount() const { return held_.size(); }

    // True while PutBack gives the folder back as it was.
    bool Restorable() const { return restorable_; }

    // Records a group file the run made, so that a kill can't leave it taken for a result.
    void Made(const std::string& path, const FileIdentity& identity);

    // Deletes what is held for good, to give its space to the new outputs; true when that freed
    // anything.
    bool GiveUp();

    // Puts what is held back in place, once the new outputs are gone.
    void PutBack(const KeepGoing& keepGoing);

    // Marks what is held as superseded, once the new outputs stand, and so what earlier runs of
    // the base left behind: from then on a kill can't make anyone take it for the last result.
    void Supersede();

    // Deletes what Supersede marked. It needs no lock, so it comes after the run's message, and
    // keeps no one waiting; what a kill stops here, the next run deletes.
    void DeleteSuperseded();

    // Tells what settling left alone, once the run is over: a result that superseded it has
    // nothing left to tell.
    void TellWhatWasLeft();

private:
    // A run's folder that a later run found and could not wholly settle.
    struct Left {
        std::string name;
        Folder folder;
        std::string baseName;
        std::string message;
    };

    bool IsOutputOf(std::string_view baseName, std::string_view name) const;
    // Settles the folder `name` of a killed run, or leaves it, saying why.
    void Settle(const std::string& name, const KeepGoing& keepGoing);
    // Moves the held files of `run` back where nothing stands at their names; those that can't
    // go back stay. True when none stays.
    bool MoveBack(const Folder& run, const std::vector<std::string>& held,
                  std::vector<std::string>& kept, const KeepGoing& keepGoing);
    // Deletes every file of a run's folder, then the folder.
    void DeleteRun(Folder run, const std::string& name, const KeepGoing& keepGoing);
    // Forgets this run's folder: its record goes, then the folder, once empty.
    void CloseRun();
    // What stays as it is at the base's names, and where the old files of those names are.
    std::string WhatWasLeft(std::string_view before, std::string_view after,
                            const std::vector<std::string>& untouched,
                            const std::vector<std::string>& kept, const std::string& runName);

    const MessageSink& tell_;
    std::string exportName_;
    std::string baseName_;
    std::string extension_;
    std::string tag_;  // the lock's, in the names of the runs' folders
    Folder directory_;
    std::vector<std::string> names_;
    std::vector<Left> left_;
    // This run's folder, its record open for appending.
    std::string runName_;
    Folder run_;
    UniqueFd record_;
    std::vector<std::string> held_;
    bool restorable_ = true;
    // Run folders whose record says done, and their names.
    std::vector<std::pair<std::string, Folder>> superseded_;
};

// Settles in `directory` what killed runs left, under each lock that no run holds, as the next
// run under that lock would: a folder opened after a kill shows its last complete result.
void SettleKilledRuns(const std::string& directory, std::string_view extension,
                      const MessageSink& tell);

}  // namespace tarvelin
