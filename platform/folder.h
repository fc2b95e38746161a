// A folder held open, the names in it reached through it. Whatever is later moved or planted at
// the folder's path, the folder reached stays the one that was opened, and a name in it is never
// followed when it is a link: another user of a shared folder can't turn a move or a removal
// towards a folder of their choosing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_identity.h"
#include "platform/open_flags.h"
#include "platform/status.h"
#include "platform/unique_handle.h"

namespace tarvelin {

// What stands at a name, seen without following it.
struct Entry {
    enum class Kind { Missing, File, Link, Folder, Other };
    Kind kind = Kind::Missing;
    bool ours = false;    // owned by the user the program runs as
    bool hidden = false;  // hidden or a system file, where the system marks files so
    FileIdentity identity;
};

// True when the system takes the two names for one: on Windows, case aside.
bool SameName(std::string_view a, std::string_view b);
// An order of names in which those SameName takes for one are next to each other.
bool NameLess(std::string_view a, std::string_view b);

// What fails says why in a Status, of the path of the name it concerns.
class Folder {
public:
    Folder() = default;

    // The folder at `path`, the working directory when it is empty.
    static Result<Folder> Open(const std::string& path);

    // Makes the folder `name` in this one, new (EEXIST when anything stands there), reachable by
    // its owner only and hidden where the system marks files so, and opens it.
    Result<Folder> MakePrivate(const std::string& name) const;

    // The folder `name` in this one when it is a real folder, not a link to one, owned by the
    // user the program runs as, and reachable by no one else (kNotPrivate otherwise).
    Result<Folder> OpenPrivate(const std::string& name) const;

    bool valid() const { return handle_.valid(); }
    // Its path as it was opened, ending with a separator unless empty; for messages.
    const std::string& path() const { return path_; }

    // Calls `visit` with each name in it, but "." and "..", until it can't be read.
    Status List(const std::function<void(std::string_view name)>& visit) const;

    Entry Look(const std::string& name) const;

    // Moves `name` to `toName` in `to` (a link moves itself), never replacing what stands there
    // (EEXIST then).
    Status MoveTo(const std::string& name, const Folder& to, const std::string& toName) const;

    // Moves `name` to `toName` in `to`, replacing in the same step the file or link that
    // stands there, so that the name never stands empty.
    Status MoveOver(const std::string& name, const Folder& to, const std::string& toName) const;

    // Removes a file, read-only or not; a link itself, never its target.
    Status Remove(const std::string& name) const;

    // Removes the empty folder `name`.
    Status RemoveFolder(const std::string& name) const;

    // Which folder it is, whatever now stands at its path.
    FileIdentity identity() const;

    // Opens the file `name`, never through a link.
    Result<UniqueHandle> OpenFile(const std::string& name, OpenFlags flags, int mode = 0) const;

    // Forces every file in it, and the names it holds, to disk: what a power cut can't take.
    Status SyncContents() const;
    // Forces its names to disk: what was made, moved or removed in it.
    Status SyncNames() const;
    // True when only a file's owner may remove or replace it here (a sticky folder such as /tmp).
    bool OwnersOnly() const;

private:
    Folder(std::string path, UniqueHandle handle)
        : path_(std::move(path)), handle_(std::move(handle)) {}

    std::string path_;
    UniqueHandle handle_;
};

}  // namespace tarvelin
