#include "old_outputs.h"

#include <fcntl.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base_lock.h"
#include "messages.h"
#include "native_files.h"
#include "paths.h"

namespace tarvelin {
namespace {

constexpr std::string_view kRunStem = ".tarvelin-run-";

// Eight hex digits drawn anew: folder names no one can guess ahead of the run.
std::string UniquePart() {
    std::random_device random;
    constexpr char kHex[] = "0123456789abcdef";
    std::string part;
    for (unsigned bits = random(), i = 0; i < 8; ++i, bits >>= 4)
        part += kHex[bits & 15];
    return part;
}

bool Contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsRecord(std::string_view name) {
    return name == kRecordName || name == kDoneRecordName;
}

// A record is a few lines, a line for each group file made: a million of them fit in this.
constexpr std::size_t kLongestRecord = std::size_t{256} << 20;

std::optional<RunRecord> ReadRecord(const Folder& run, std::string_view name) {
    const UniqueFd fd(run.OpenFile(std::string(name), O_RDONLY | O_NONBLOCK));
    struct stat status;
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const std::uint64_t size = FileSize(fd.get());
    if (size > kLongestRecord)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!ReadAt(fd.get(), text.data(), text.size(), 0))
        return std::nullopt;
    return ParseRecord(text);
}

}  // namespace

OldOutputs::OldOutputs(std::string_view exportPath, std::string_view base,
                       std::string_view extension, const MessageSink& tell)
    : tell_(tell),
      exportName_(SplitAtFileName(exportPath).fileName),
      baseName_(SplitAtFileName(base).fileName),
      extension_(extension),
      tag_(BaseLock::Tag(std::string(base))),
      directory_(Folder::Open(std::string(SplitAtFileName(base).directory))) {}

bool OldOutputs::IsOutputOf(std::string_view baseName, std::string_view name) const {
    const std::size_t prefix = baseName.size() + 1;
    const std::size_t suffix = extension_.size() + 1;
    return name.size() >= prefix + suffix && SameName(name.substr(0, prefix - 1), baseName) &&
           name[prefix - 1] == '-' && name[name.size() - suffix] == '.' &&
           SameName(name.substr(name.size() - extension_.size()), extension_);
}

void OldOutputs::Find(const KeepGoing& keepGoing) {
    names_.clear();
    if (!directory_.valid())
        return;
    const std::string stem = std::string(kRunStem) + tag_ + "-";
    std::vector<std::string> runs;
    directory_.List([&](std::string_view name) {
        if (name.starts_with(stem))
            runs.emplace_back(name);
    });
    for (const std::string& name : runs)
        Settle(name, keepGoing);
    // Directories, FIFOs, devices, links Wine shows as their targets, and on Windows hidden and
    // system files, are never group files.
    directory_.List([&](std::string_view name) {
        if (IsOutputOf(baseName_, name))
            names_.emplace_back(name);
    });
    std::erase_if(names_, [&](const std::string& name) {
        const Entry entry = directory_.Look(name);
        return (entry.kind != Entry::Kind::File && entry.kind != Entry::Kind::Link) || entry.hidden;
    });
}

void OldOutputs::Settle(const std::string& name, const KeepGoing& keepGoing) {
    // Another user's folder, or anything but a private folder of ours, is not ours to touch.
    Folder run = directory_.OpenPrivate(name);
    if (!run.valid())
        return;
    // The record is read before the folder is listed: a run that deletes what it superseded,
    // after its lock is released, removes the record last, so a folder seen without one holds
    // nothing more.
    std::optional<RunRecord> record = ReadRecord(run, kDoneRecordName);
    const bool done = record.has_value();
    if (!done)
        record = ReadRecord(run, kRecordName);
    std::vector<std::string> entries;
    if (!run.List([&](std::string_view entry) { entries.emplace_back(entry); }))
        return;
    std::vector<std::string> held;
    for (const std::string& entry : entries) {
        if (!IsRecord(entry))
            held.push_back(entry);
    }
    if (!record) {
        // Killed before it held anything, its record unwritten or cut short.
        if (held.empty())
            DeleteRun(std::move(run), name, keepGoing);
        else
            tell_(messages::UnreadRunFolder(directory_.path() + name));
        return;
    }
    // A tag that another lock's start happens to share.
    if (!SameName(BaseLock::SharedStart(record->baseName), BaseLock::SharedStart(baseName_)))
        return;
    if (done) {
        DeleteRun(std::move(run), name, keepGoing);
        return;
    }
    // The killed run's files, where they are still the files it made, were incomplete.
    std::map<std::string, std::vector<FileIdentity>> made;
    for (const MadeFile& file : record->made)
        made[file.name].push_back(file.identity);
    std::vector<std::string> untouched;
    for (const auto& [madeName, identities] : made) {
        if (!IsOutputOf(record->baseName, madeName))
            continue;
        const Entry entry = directory_.Look(madeName);
        if (entry.kind == Entry::Kind::Missing)
            continue;
        const bool asMade =
            entry.kind == Entry::Kind::File && entry.ours &&
            std::find(identities.begin(), identities.end(), entry.identity) != identities.end();
        if (!asMade || !directory_.Remove(madeName))
            untouched.push_back(madeName);
        keepGoing();  // what is half settled can only go on being settled
    }
    // Its held files are the last complete result; only the base's names go back.
    std::vector<std::string> outputs;
    std::vector<std::string> kept;
    for (const std::string& file : held)
        (IsOutputOf(record->baseName, file) ? outputs : kept).push_back(file);
    MoveBack(run, outputs, kept, keepGoing);
    if (!untouched.empty() || !kept.empty()) {
        std::string message = WhatWasLeft(messages::SettleIncomplete(record->exportName),
                                          messages::kNotMadeByIt, untouched, kept, name);
        left_.push_back({name, std::move(run), record->baseName, std::move(message)});
        return;
    }
    DeleteRun(std::move(run), name, keepGoing);
    tell_(messages::PreviousRunSettled(record->exportName));
}

bool OldOutputs::MoveBack(const Folder& run, const std::vector<std::string>& held,
                          std::vector<std::string>& kept, const KeepGoing& keepGoing) {
    const std::size_t keptBefore = kept.size();
    for (const std::string& name : held) {
        // Never over what stands at the name now: that is someone else's, or newer.
        if (directory_.Look(name).kind != Entry::Kind::Missing ||
            !run.MoveTo(name, directory_, name))
            kept.push_back(name);
        keepGoing();  // what is half back can only go on coming back
    }
    return kept.size() == keptBefore;
}

void OldOutputs::DeleteRun(Folder run, const std::string& name, const KeepGoing& keepGoing) {
    // Names are gathered first: removing entries while reading a folder may skip others. The
    // record goes last, so that a folder cut short by a kill still says what it holds.
    std::vector<std::string> entries;
    run.List([&](std::string_view entry) { entries.emplace_back(entry); });
    std::stable_partition(entries.begin(), entries.end(),
                          [](const std::string& entry) { return !IsRecord(entry); });
    for (const std::string& entry : entries) {
        run.Remove(entry);
        keepGoing();  // a deletion half done is not worth undoing
    }
    // Windows removes no folder while a handle of ours holds it.
    run = Folder();
    directory_.RemoveFolder(name);
}

std::string OldOutputs::WhatWasLeft(std::string_view before, std::string_view after,
                                    const std::vector<std::string>& untouched,
                                    const std::vector<std::string>& kept,
                                    const std::string& runName) {
    std::vector<std::string> names = untouched;
    for (const std::string& name : kept) {
        if (!Contains(names, name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(directory_.path() + name);
    return messages::LeftAlone(before, paths, after,
                               kept.empty() ? std::string() : directory_.path() + runName);
}

bool OldOutputs::SetAside(const KeepGoing& keepGoing) {
    if (!directory_.valid())
        return true;
    for (int attempt = 0; attempt < 100 && !run_.valid(); ++attempt) {
        runName_ = std::string(kRunStem) + tag_ + "-" + UniquePart();
        run_ = directory_.MakePrivate(runName_);
        if (!run_.valid() && errno != EEXIST)
            break;
    }
    if (run_.valid()) {
        record_.Reset(
            run_.OpenFile(std::string(kRecordName), O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600));
        if (!record_.valid() || !WriteAll(record_.get(), RecordHeader(exportName_, baseName_)))
            CloseRun();
    }
    // The list of old outputs becomes that of the held ones where it lies: a million names take
    // tens of megabytes, and freeing a block that large early costs more than it saves.
    std::size_t moved = 0;
    bool cancelled = false;
    for (std::size_t i = 0; i < names_.size() && !cancelled; ++i) {
        const std::string& name = names_[i];
        if (run_.valid() && directory_.MoveTo(name, run_, name)) {
            if (moved != i)
                names_[moved] = std::move(names_[i]);
            ++moved;
        } else if (!HeldByAnotherProgram(directory_.path() + name) && directory_.Remove(name)) {
            // No folder to hold it (one that takes no new entry), or a file that would not move:
            // it goes as it did before old outputs were ever held, and can't come back. One that
            // can be neither moved nor deleted stays where it is.
            restorable_ = false;
        }
        cancelled = !keepGoing();
    }
    names_.resize(moved);
    held_ = std::move(names_);
    names_.clear();
    if (cancelled)
        PutBack([] { return true; });
    return !cancelled;
}

void OldOutputs::Made(const std::string& path, const FileIdentity& identity) {
    // Unrecorded, a file the run made would be left alone after a kill, and what it replaced
    // kept: safe, if less tidy.
    if (record_.valid())
        WriteAll(record_.get(), MadeLine(SplitAtFileName(path).fileName, identity));
}

void OldOutputs::CloseRun() {
    record_.Reset();
    if (run_.valid())
        DeleteRun(std::move(run_), runName_, [] { return true; });
    held_.clear();
}

bool OldOutputs::GiveUp() {
    if (held_.empty())
        return false;
    CloseRun();
    restorable_ = false;
    return true;
}

void OldOutputs::PutBack(const KeepGoing& keepGoing) {
    if (!run_.valid())
        return;
    std::vector<std::string> kept;
    if (MoveBack(run_, held_, kept, keepGoing)) {
        CloseRun();
        return;
    }
    // Names another program took during the run: the old files stay held, and a later run
    // puts them back once the names are free.
    record_.Reset();
    run_ = Folder();
    held_.clear();
    tell_(WhatWasLeft(messages::kCancelledBut, messages::kReplacedDuringRun, kept, kept, runName_));
}

void OldOutputs::Supersede() {
    // Once renamed, a kill can't make anyone take the held files for the last result.
    if (run_.valid()) {
        record_.Reset();
        run_.MoveTo(std::string(kRecordName), run_, std::string(kDoneRecordName));
        superseded_.emplace_back(runName_, std::move(run_));
        held_.clear();
    }
    for (Left& left : left_) {
        if (SameName(left.baseName, baseName_)) {
            left.folder.MoveTo(std::string(kRecordName), left.folder, std::string(kDoneRecordName));
            superseded_.emplace_back(left.name, std::move(left.folder));
            left.message.clear();
        }
    }
}

void OldOutputs::DeleteSuperseded() {
    for (auto& [name, run] : superseded_)
        DeleteRun(std::move(run), name, [] { return true; });
    superseded_.clear();
}

void OldOutputs::TellWhatWasLeft() {
    for (Left& left : left_) {
        if (!left.message.empty())
            tell_(left.message);
    }
    left_.clear();
}

void SettleKilledRuns(const std::string& directory, std::string_view extension,
                      const MessageSink& tell) {
    const Folder folder = Folder::Open(directory);
    if (!folder.valid())
        return;
    std::vector<std::string> runs;
    folder.List([&](std::string_view name) {
        if (name.starts_with(kRunStem))
            runs.emplace_back(name);
    });
    // Settling one folder of a lock settles them all.
    std::vector<std::string> settledTags;
    for (const std::string& name : runs) {
        std::optional<RunRecord> record;
        if (const Folder run = folder.OpenPrivate(name); run.valid()) {
            record = ReadRecord(run, kDoneRecordName);
            if (!record)
                record = ReadRecord(run, kRecordName);
        }
        // A folder without a record is its run's until that run's lock says otherwise: the next
        // run of its base tells what it holds.
        if (!record)
            continue;
        const std::string base = folder.path() + record->baseName;
        const std::string tag = BaseLock::Tag(base);
        if (name.compare(kRunStem.size(), tag.size(), tag) != 0 || Contains(settledTags, tag))
            continue;
        settledTags.push_back(tag);
        const std::string exportPath = folder.path() + record->exportName;
        // A live run's folder is not a killed one's; without locks no one can tell them apart.
        const BaseLock lock(exportPath, base);
        if (lock.state() != BaseLock::State::Held)
            continue;
        OldOutputs old(exportPath, base, extension, tell);
        old.Find([] { return true; });
        old.TellWhatWasLeft();
    }
}

}  // namespace tarvelin
