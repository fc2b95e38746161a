// Keeps two conversions whose group files could mix from running at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/folder.h"
#include "platform/status.h"

namespace tarvelin {

// A lock held by the system, so that a crash or a kill releases it, in a hidden file beside the
// group files, which the holder removes when it is done (a killed one leaves it, and the next run
// takes it over).
//
// The file's text, "\n"-separated: the export's file name, then, once a run has recorded one,
// "commit NAME". Its holder writes it only in a file that is its own and has no other name, or
// that it made: anyone may put a file of theirs, or a second name of one of the user's private
// files, at the lock's name.
//
// One lock serves every base of a folder whose file name starts alike up to its first "-": the
// old group files of "e" (e-*.csv) include those of "e-x" (e-x-*.csv), so their conversions
// must exclude each other, and any two bases whose patterns overlap share that start.
class BaseLock {
public:
    enum class State {
        Held,
        Busy,      // another conversion holds it
        Unlocked,  // the file system offers no locks (some network shares): the run goes on
        Refused,   // what stands at the lock's name, or its permissions, keep it from being had
    };

    // Who holds a Busy lock, as far as can be known.
    struct Holder {
        // Another user holds it, a conversion of theirs or a file held open: it is told as
        // theirs, by their name (messages::ForeignLock when theirFile, else
        // messages::LockHeldByAnotherUser), never as a run of the user's. Known on Linux only.
        bool foreignFile = false;
        std::string otherUser;   // who, when foreignFile
        bool theirFile = false;  // the lock file is theirs too, not the user's own
        // The export under way, in the same folder, when its holder wrote it.
        std::string exportName;
    };

    // The one byte every run locks, on Linux (open-file-description locks) and on Windows
    // (LockFileEx) alike, so that their runs exclude each other also under Wine, which maps
    // Windows' locks onto fcntl ones. Windows' locks keep others from the bytes they cover: this
    // one lies far past the text, which stays readable, and within the 32-bit offsets that some
    // shares take.
    static constexpr std::uint64_t kLockedByte = std::uint64_t{1} << 30;

    // Locks the base of `exportPath` and, when it may, writes the export's name in the lock
    // file, so that a run that finds it busy can say which export converts.
    BaseLock(const std::string& exportPath, const std::string& base);
    BaseLock(const BaseLock&) = delete;
    BaseLock& operator=(const BaseLock&) = delete;
    ~BaseLock();

    State state() const { return state_; }
    // Why the lock was refused: of the lock file's path, or of the folder's when it could not be
    // opened (folder() invalid).
    const Status& error() const { return error_; }
    // Refused because no file may be made in the export's folder at all: the folder is what
    // the user must be told of, not the lock's hidden name.
    bool folderRefused() const { return folderRefused_; }
    const std::string& path() const { return path_; }
    const Holder& holder() const { return holder_; }
    // The base's folder, held open from before the lock file was opened in it: every name a run
    // under the lock makes, moves or removes is reached through it. Invalid when Refused for it.
    const Folder& folder() const { return folder_; }

    // When Held: the NAME of the line "commit NAME" that the lock file held when it was locked,
    // left by a run of the user's that was killed; else empty. Only a file the user's runs may
    // have written is read (MayRecord), and only a plain file name on a whole line.
    const std::string& committedRun() const { return committedRun_; }
    // Whether RecordCommit may write the lock file at all: Held, and a file that this run made
    // or that is the user's own with no second name.
    bool MayRecord() const { return state_ == State::Held && mayRecord_; }
    // Writes "EXPORT\ncommit RUNNAME\n" as the lock file's text and forces it to the disk, so
    // that the next run reads it even after a kill or a power cut. Refused, of the lock file's
    // path, when the file may not be written (EPERM), the lock is not held (ENOLCK), RUNNAME is
    // no plain file name (EINVAL) or the system fails.
    Status RecordCommit(const std::string& runName);
    // The commit named is finished, or its folder gone: the lock file may go with the lock.
    // While one is pending the holder leaves the file, so that the next run still finds it.
    void ForgetCommit() { committedRun_.clear(); }

    // The lock file of a base: ".START.tarvelin-lock" beside it, START its file name up to its
    // first "-"; a start too long for a file name is replaced by its hash.
    static std::string FileName(const std::string& base);
    // The part of the base's file name that every base sharing its lock starts with.
    static std::string SharedStart(std::string_view base);
    // Sixteen hex digits that stand for the lock in file names.
    static std::string Tag(const std::string& base);

private:
    // Fills holder_ from a lock file found busy.
    void TellHolder(const LockFile& file, const std::string& base);

    std::string path_;
    std::string name_;  // of the lock file, in folder_
    Folder folder_;
    State state_ = State::Refused;
    Status error_;
    bool folderRefused_ = false;
    Holder holder_;
    LockFile lock_;
    std::string exportName_;
    std::string committedRun_;
    bool mayRecord_ = false;
};

// What a lock file's text says, for either platform's lock.
namespace lock_text {

// A name that can stand alone on a line and name a file in the folder: no "/", no control byte.
bool IsPlainName(std::string_view name);
std::string_view ExportName(std::string_view text);
std::string_view CommittedRun(std::string_view text);
std::string Of(std::string_view exportName, std::string_view committedRun);
// The start of a lock file, enough for its text.
std::string Read(const LockFile& file);

}  // namespace lock_text

}  // namespace tarvelin
