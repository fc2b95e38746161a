// Keeps two conversions whose group files could mix from running at once.
#pragma once

#include <string>
#include <string_view>

#include "unique_fd.h"

namespace tarvelin {

// A lock held by the system, so that a crash or a kill releases it, in a hidden file beside the
// group files, which the holder removes when it is done.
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
        std::string otherUser;     // the lock file's owner, when it is another user
        bool foreignFile = false;  // a file of theirs, not one a conversion made
        std::string exportName;    // the export under way, in the same folder
    };

    // Locks the base of `exportPath`; on Linux its holder writes the export's name in the lock
    // file, so that a run that finds it busy can say which export converts (a Windows lock file
    // shares nothing, not even a read).
    BaseLock(const std::string& exportPath, const std::string& base);
    BaseLock(const BaseLock&) = delete;
    BaseLock& operator=(const BaseLock&) = delete;
    ~BaseLock();

    State state() const { return state_; }
    // Why the lock was refused: an errno value or one of messages' own causes.
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    const Holder& holder() const { return holder_; }

    // The lock file of a base: ".START.tarvelin-lock" beside it, START its file name up to its
    // first "-"; a start too long for a file name is replaced by its hash.
    static std::string FileName(const std::string& base);
    // The part of the base's file name that every base sharing its lock starts with.
    static std::string SharedStart(std::string_view base);
    // Sixteen hex digits that stand for the lock in file names.
    static std::string Tag(const std::string& base);

private:
    std::string path_;
    State state_ = State::Refused;
    int error_ = 0;
    Holder holder_;
    UniqueFd lock_;
};

}  // namespace tarvelin
