#include "conversion/run/run_folder.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>

#include "conversion/messages.h"
#include "conversion/paths.h"
#include "conversion/run/run_record.h"
#include "platform/native_files.h"
#include "platform/unique_handle.h"

namespace tarvelin {
namespace {

constexpr std::string_view kRunStem = ".tarvelin-run-";
// Made when a full disk cost the old outputs, so that a discard tells the truth of them.
constexpr std::string_view kGaveUpName = "gave-up";

// Eight hex digits drawn anew: folder names no one can guess ahead of the run.
std::string UniquePart() {
    std::random_device random;
    constexpr char kHex[] = "0123456789abcdef";
    std::string part;
    for (unsigned bits = random(), i = 0; i < 8; ++i, bits >>= 4)
        part += kHex[bits & 15];
    return part;
}

// A header names each old output once: a million names fit in this.
constexpr std::size_t kLongestRecord = std::size_t{256} << 20;

std::optional<std::string> ReadSmallFile(const Folder& run, std::string_view name) {
    const Result<UniqueHandle> file =
        run.OpenFile(std::string(name), OpenFlags::ReadOnly | OpenFlags::NonBlocking);
    if (!file.ok())
        return std::nullopt;
    const Result<FileStatus> status = StatusOf(file->get());
    if (!status.ok() || status->kind != FileStatus::Kind::File || status->size > kLongestRecord)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(status->size), '\0');
    if (!ReadAt(file->get(), text.data(), text.size(), 0).ok())
        return std::nullopt;
    return text;
}

std::optional<RunHeader> ReadHeader(const Folder& run) {
    const std::optional<std::string> text = ReadSmallFile(run, kHeaderName);
    return text ? ParseHeader(*text) : std::nullopt;
}

// Writes a new file of the run's folder and forces it to disk.
Status WriteDurably(const Folder& run, std::string_view name, std::string_view text) {
    const std::string path = run.path() + std::string(name);
    Result<UniqueHandle> file = run.OpenFile(
        std::string(name), OpenFlags::WriteOnly | OpenFlags::Create | OpenFlags::Exclusive, 0600);
    if (!file.ok())
        return file.status();
    Status written = WriteAll(file->get(), text);
    if (written.ok())
        written = SyncFile(file->get());
    if (written.ok())
        written = file->Close();
    if (!written.ok())
        return written.At(path);
    return run.SyncNames();
}

// What may be replaced or removed at a group file's name beside the export: a file or a link
// the user may remove, never a folder, a FIFO, another user's file in a sticky folder, nor on
// Windows a hidden or system file.
bool Replaceable(const Folder& directory, const Entry& entry) {
    return (entry.kind == Entry::Kind::File || entry.kind == Entry::Kind::Link) && !entry.hidden &&
           (entry.ours || !directory.OwnersOnly());
}

// Deletes what a run's folder holds, then the folder; `removed` after each file. What can't go
// stays, and the folder with it.
void DeleteRunFolder(const Folder& directory, Folder run, const std::string& name,
                     const RunFolder::KeepGoing& removed) {
    // Names are gathered first, so that the header goes last: a folder cut short by a kill
    // still says whose it is. A name the listing missed keeps the folder, as a failed removal.
    std::vector<std::string> entries;
    static_cast<void>(run.List([&](std::string_view entry) { entries.emplace_back(entry); }));
    std::stable_partition(entries.begin(), entries.end(),
                          [](const std::string& entry) { return entry != kHeaderName; });
    for (const std::string& entry : entries) {
        static_cast<void>(run.Remove(entry));
        if (removed)
            removed();  // a deletion half done is not worth undoing
    }
    // Only the folder itself: another user may have moved it and put one of theirs at its
    // name. Windows removes no folder while a handle of ours holds it.
    const FileIdentity identity = run.identity();
    run = Folder();
    if (directory.Look(name).identity == identity)
        static_cast<void>(directory.RemoveFolder(name));
}

// The base's file name, "-", anything, "." and the extension, the base's own characters matched
// literally.
bool IsGroupFileName(std::string_view baseName, std::string_view extension, std::string_view name) {
    const std::size_t prefix = baseName.size() + 1;
    const std::size_t suffix = extension.size() + 1;
    return name.size() >= prefix + suffix && SameName(name.substr(0, prefix - 1), baseName) &&
           name[prefix - 1] == '-' && name[name.size() - suffix] == '.' &&
           SameName(name.substr(name.size() - extension.size()), extension);
}

bool Marked(const Folder& run, std::string_view mark) {
    return run.Look(std::string(mark)).kind == Entry::Kind::File;
}

// Finishes a commit from where its mark says it is: removes the old outputs that no new file
// replaces, then gives each new file its name, replacing the old output of that name in one
// rename. Each step may be done again after a kill. Names that hold what no run may replace
// keep their new files in the run's folder, and are told. Nothing is gathered in memory: a
// million group files commit in what one takes.
bool FinishCommit(const Folder& directory, Folder run, const std::string& runName,
                  std::string_view baseName, const std::vector<std::string>& oldOutputs,
                  const RunFolder::Reached& reached, const MessageSink& tell) {
    if (Marked(run, kCommitName)) {
        std::vector<std::string> notRemoved;
        std::uint64_t removed = 0;
        for (const std::string& name : oldOutputs) {
            // An old output the system takes for a new file's name is replaced, not removed.
            if (run.Look(name).kind != Entry::Kind::Missing)
                continue;
            const Entry standing = directory.Look(name);
            if (standing.kind == Entry::Kind::Missing)
                continue;
            if (!Replaceable(directory, standing) || !directory.Remove(name).ok())
                notRemoved.push_back(directory.path() + name);
            else if (reached)
                reached(RunPoint::OldOutputRemoved, ++removed);
        }
        // Forced or not, a removal is done again after a power cut: the mark still stands.
        static_cast<void>(directory.SyncNames());
        if (!notRemoved.empty())
            tell(messages::OldOutputsLeft(notRemoved));
        if (!run.MoveOver(std::string(kCommitName), run, std::string(kPlacingName)).ok())
            return false;
        // Unforced, the marks come back as they were, and the removals are done again.
        static_cast<void>(run.SyncNames());
    }
    // Moving a name out of a folder being listed hides no other name from the listing; a last
    // listing that places nothing makes sure of it.
    std::vector<std::string> notPlaced;
    std::uint64_t placed = 0;
    for (bool placedAny = true; placedAny;) {
        placedAny = false;
        const Status listed = run.List([&](std::string_view entry) {
            const std::string name(entry);
            if (!IsGroupFileName(baseName, kOutputExtension, name) ||
                std::find(notPlaced.begin(), notPlaced.end(), directory.path() + name) !=
                    notPlaced.end())
                return;
            const Entry standing = directory.Look(name);
            if ((standing.kind != Entry::Kind::Missing && !Replaceable(directory, standing)) ||
                !run.MoveOver(name, directory, name).ok()) {
                notPlaced.push_back(directory.path() + name);
                return;
            }
            placedAny = true;
            if (reached)
                reached(RunPoint::FilePlaced, ++placed);
        });
        // The files not seen are not lost with the folder: the commit stands, for the next run
        // to finish.
        if (!listed.ok()) {
            tell(messages::Problem(messages::kReadError, directory.path() + runName,
                                   messages::Cause(listed.cause())));
            return false;
        }
    }
    // What is not forced stays in the run's folder at a power cut, where the next run places it.
    static_cast<void>(directory.SyncNames());
    if (!notPlaced.empty()) {
        tell(messages::NotPlaced(notPlaced, directory.path() + runName));
        return false;
    }
    DeleteRunFolder(directory, std::move(run), runName, {});
    return true;
}

bool IsRunOf(std::string_view name, std::string_view tag) {
    return name.size() > kRunStem.size() + tag.size() + 1 && name.starts_with(kRunStem) &&
           name.substr(kRunStem.size(), tag.size()) == tag &&
           name[kRunStem.size() + tag.size()] == '-';
}

// Finishes the folder of the lock's tag whose commit the lock names; discards the others whole.
// Another user's folder, or anything but a private folder of ours, is not ours to touch.
void Recover(const Folder& directory, BaseLock& lock, const std::string& tag,
             const MessageSink& tell, const RunFolder::KeepGoing& keepGoing) {
    // A folder the listing misses is left for the next run, as one another user holds.
    std::vector<std::string> runs;
    static_cast<void>(directory.List([&](std::string_view name) {
        if (IsRunOf(name, tag))
            runs.emplace_back(name);
    }));
    std::sort(runs.begin(), runs.end());
    for (const std::string& name : runs) {
        Result<Folder> opened = directory.OpenPrivate(name);
        if (!opened.ok())
            continue;
        Folder run = std::move(*opened);
        const std::optional<RunHeader> header = ReadHeader(run);
        const std::string exportName = header ? header->exportName : std::string();
        // Where the lock file can't be written, no commit can be named in it: the mark alone
        // says the run committed.
        const bool committed = header && (lock.committedRun() == name || !lock.MayRecord()) &&
                               (Marked(run, kCommitName) || Marked(run, kPlacingName));
        if (committed) {
            if (FinishCommit(directory, std::move(run), name, header->baseName, header->oldOutputs,
                             {}, tell))
                tell(messages::PreviousRunFinished(exportName));
        } else {
            const bool gaveUp = Marked(run, kGaveUpName);
            DeleteRunFolder(directory, std::move(run), name, keepGoing);
            tell(messages::PreviousRunDiscarded(exportName, gaveUp));
        }
    }
    // A commit the lock names whose folder is gone has nothing left to finish.
    if (!lock.committedRun().empty() &&
        directory.Look(lock.committedRun()).kind == Entry::Kind::Missing)
        lock.ForgetCommit();
}

}  // namespace

RunFolder::RunFolder(std::string_view exportPath, std::string_view base, BaseLock& lock,
                     const MessageSink& tell)
    : tell_(tell),
      lock_(lock),
      exportName_(SplitAtFileName(exportPath).fileName),
      base_(base),
      baseName_(SplitAtFileName(base).fileName),
      directory_(lock.folder()) {}

bool RunFolder::Open(const KeepGoing& keepGoing) {
    const std::string tag = BaseLock::Tag(base_);
    Recover(directory_, lock_, tag, tell_, keepGoing);
    // Directories, FIFOs, devices, links Wine shows as their targets, and on Windows hidden and
    // system files, are never group files.
    // An old output missed would stand beside the new result as if it were part of it.
    const Status listed = directory_.List([&](std::string_view name) {
        if (IsGroupFileName(baseName_, kOutputExtension, name))
            old_.emplace_back(name);
    });
    if (!listed.ok()) {
        tell_(messages::Problem(messages::kReadError, listed.path().empty() ? "." : listed.path(),
                                messages::Cause(listed.cause())));
        return false;
    }
    std::erase_if(old_, [&](const std::string& name) {
        const Entry entry = directory_.Look(name);
        return (entry.kind != Entry::Kind::File && entry.kind != Entry::Kind::Link) || entry.hidden;
    });
    Status made(EEXIST, {});
    for (int attempt = 0; attempt < 100 && made.cause() == EEXIST; ++attempt) {
        runName_ = std::string(kRunStem) + tag + "-" + UniquePart();
        Result<Folder> run = directory_.MakePrivate(runName_);
        made = run.status();
        if (run.ok())
            run_ = std::move(*run);
    }
    if (made.ok())
        made = WriteDurably(run_, kHeaderName, HeaderText({exportName_, baseName_, old_}));
    if (made.ok())
        made = WriteDurably(run_, kPendingName, "");
    if (!made.ok()) {
        Discard({});
        tell_(messages::Problem(messages::kOpenError, directory_.path() + runName_,
                                messages::Cause(made.cause())));
        return false;
    }
    return true;
}

int RunFolder::MayTake(const std::string& name) const {
    const Entry standing = directory_.Look(name);
    if (standing.kind == Entry::Kind::Missing)
        return 0;
    // Windows replaces no file another program holds open.
    if (HeldByAnotherProgram(directory_.path() + name))
        return messages::kFileInUse;
    if (Replaceable(directory_, standing))
        return 0;
    switch (standing.kind) {
        case Entry::Kind::Folder:
            return EISDIR;
        case Entry::Kind::Other:
            return messages::kNotARegularFile;
        default:
            return EEXIST;  // another user's, or hidden
    }
}

bool RunFolder::GiveUp() {
    if (!oldKept_ || old_.empty())
        return false;
    // Said before anything goes: a kill part way must not let a discard say they stand.
    static_cast<void>(WriteDurably(run_, kGaveUpName, ""));
    oldKept_ = false;
    bool freed = false;
    for (const std::string& name : old_) {
        if (Replaceable(directory_, directory_.Look(name)) && directory_.Remove(name).ok())
            freed = true;
    }
    return freed;
}

bool RunFolder::Commit(const Reached& reached) {
    // Told of `path`, whichever name of the step the system refused.
    const auto fail = [&](const std::string& path, const Status& failed) {
        Discard({});
        tell_(messages::CommitFailed(path, failed.cause(), oldKept_));
        return false;
    };
    if (const Status synced = run_.SyncContents(); !synced.ok())
        return fail(directory_.path() + runName_, synced);
    if (reached)
        reached(RunPoint::FilesOnDisk, 0);
    Status marked = run_.MoveTo(std::string(kPendingName), run_, std::string(kCommitName));
    if (marked.ok())
        marked = run_.SyncNames();
    if (!marked.ok())
        return fail(run_.path() + std::string(kCommitName), marked);
    // The lock file's name too must outlast a power cut, or its commit would be lost with it.
    if (lock_.MayRecord()) {
        Status recorded = lock_.RecordCommit(runName_);
        if (recorded.ok())
            recorded = directory_.SyncNames();
        if (!recorded.ok())
            return fail(lock_.path(), recorded);
    }
    if (reached)
        reached(RunPoint::Committed, 0);
    if (!FinishCommit(directory_, std::move(run_), runName_, baseName_, old_, reached, tell_))
        return false;
    lock_.ForgetCommit();
    return true;
}

void RunFolder::Discard(const KeepGoing& removed) {
    if (run_.valid())
        DeleteRunFolder(directory_, std::move(run_), runName_, removed);
}

void SettleKilledRuns(const std::string& directory, const MessageSink& tell) {
    const Result<Folder> opened = Folder::Open(directory);
    if (!opened.ok())
        return;
    const Folder& folder = *opened;
    // What the listing misses, the next run of its base settles.
    std::vector<std::string> runs;
    static_cast<void>(folder.List([&](std::string_view name) {
        if (name.starts_with(kRunStem))
            runs.emplace_back(name);
    }));
    // Recovering one folder of a lock recovers them all.
    std::vector<std::string> recoveredTags;
    for (const std::string& name : runs) {
        std::optional<RunHeader> header;
        if (const Result<Folder> run = folder.OpenPrivate(name); run.ok())
            header = ReadHeader(*run);
        // A folder without a header is its run's until that run's lock says otherwise: the next
        // run of its base discards it.
        if (!header)
            continue;
        const std::string base = folder.path() + header->baseName;
        const std::string tag = BaseLock::Tag(base);
        if (!IsRunOf(name, tag) ||
            std::find(recoveredTags.begin(), recoveredTags.end(), tag) != recoveredTags.end())
            continue;
        recoveredTags.push_back(tag);
        // A live run's folder is not a killed one's; without locks no one can tell them apart.
        BaseLock lock(folder.path() + header->exportName, base);
        if (lock.state() != BaseLock::State::Held)
            continue;
        Recover(lock.folder(), lock, tag, tell, [] { return true; });
    }
}

}  // namespace tarvelin
