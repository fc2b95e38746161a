// A file locked by the system one byte at a time, so that a crash or a kill releases the lock.
// file_lock_posix.cpp (open-file-description locks) and file_lock_windows.cpp (LockFileEx) lock
// alike, so that the two systems' programs exclude each other also under Wine, which maps
// Windows' locks onto fcntl ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_identity.h"
#include "platform/folder.h"
#include "platform/status.h"
#include "platform/unique_handle.h"

namespace tarvelin {

// Who holds a lock found busy, as far as the system tells: Linux only names another user.
struct LockHolder {
    bool anotherUser = false;   // held by a user other than the one the program runs as
    std::string userName;       // theirs, when anotherUser
    bool fileIsTheirs = false;  // the file is that user's too, when anotherUser
    // The file's text may be taken for its holder's: it owns the file, which has no second name,
    // or the system tells nothing of who holds it.
    bool textIsHolders = false;
};

class LockFile {
public:
    enum class Lock {
        Held,
        Busy,         // another holds it
        Unsupported,  // the file system offers no locks (some network shares)
        Failed,
    };

    struct Opening;

    LockFile() = default;

    // Makes the file `name` in the folder `in`, writable for everyone who may write the folder,
    // or opens the one that stands there, for reading only when that is all it allows. A link or
    // a folder at the name is never opened, nor a FIFO or a device.
    static Opening Open(const Folder& in, const std::string& name);

    bool valid() const { return file_.valid(); }

    // Locks `byte` alone for this file, without waiting; `cause` tells why when Failed. Held, it
    // also marks the holder for Holder(), where the system has no way of its own to tell it.
    Lock TryLock(std::uint64_t byte, int& cause);

    // Who holds `byte` of the file, when TryLock found it busy.
    LockHolder Holder(std::uint64_t byte) const;

    // True when `name` in `in` names this very file: a holder may have removed it after it was
    // opened.
    bool NamedIn(const Folder& in, const std::string& name) const;

    // True when the file is the user's own, open for writing, with no other name: anyone may put
    // a file of theirs, or a second name of one of the user's private files, at the lock's name.
    bool OwnWithOneName() const;

    // The start of its text, at most `longest` bytes; empty when it can't be read.
    std::string ReadStart(std::size_t longest) const;

    // Writes `text` over the old one and cuts the file to it, forced to the disk when `durably`:
    // a kill in between leaves the new lines ahead of the rest of the old ones, never an empty
    // file.
    Status WriteText(std::string_view text, bool durably);

    // Removes the file, `name` in `in`, while it is still locked, so that nobody locks a file
    // that is going away.
    void RemoveWhileLocked(const Folder& in, const std::string& name);

private:
    UniqueHandle file_;
    FileIdentity identity_;
    bool writable_ = false;
};

// What opening a lock file came to.
struct LockFile::Opening {
    enum class Outcome {
        Opened,
        Gone,    // removed between two steps of the opening: open it anew
        Shared,  // held open by a program that shares no access to it (an earlier version's)
        Failed,
    };
    Outcome outcome = Outcome::Failed;
    LockFile file;
    bool made = false;  // new, made by this opening
    int cause = 0;      // why it Failed: an errno value or one of own_errors.h
    // Failed because no file may be made in the folder at all.
    bool folderRefused = false;
};

}  // namespace tarvelin
