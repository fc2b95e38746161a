/*
 * Opens, checks and repairs the files that groups append to. Opening goes through OpenRegularFile,
 * and reopening by name also compares the file's identity and link count before a handle is handed
 * out. After a failed write, the piece list and byte count give the length of the broken line to
 * cut off.
 */
#include "conversion/store/group_file_io.h"

#include <algorithm>
#include <cerrno>

#include "conversion/messages.h"
#include "platform/native_files.h"

namespace tarvelin {
namespace {

// NonBlocking keeps the open of a FIFO from waiting for a reader; it is then refused as not a
// regular file.
constexpr OpenFlags kWriteFlags = OpenFlags::WriteOnly | OpenFlags::Append |
                                  OpenFlags::NonBlocking | OpenFlags::NoFollow |
                                  OpenFlags::NoTerminal;

// How many of the first `written` bytes of `pieces`, which hold whole lines, are whole lines.
std::uint64_t WholeLinesIn(std::span<const std::string_view> pieces, std::uint64_t written) {
    std::uint64_t at = 0;
    std::uint64_t whole = 0;
    for (const std::string_view piece : pieces) {
        if (at == written)
            break;
        // With pieces of 4 and 8 bytes, "a;1\n" and "b;2\nc;3\n", and 10 written, the second piece
        // is cut to "b;2\nc;", so 8 bytes are whole lines.
        const std::string_view taken = piece.substr(
            0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), written - at)));
        if (const std::size_t lineBreak = taken.rfind('\n'); lineBreak != std::string_view::npos)
            whole = at + lineBreak + 1;
        at += taken.size();
    }
    return whole;
}

}  // namespace

Result<OpenedFile> CreateGroupFile(const Folder& in, const std::string& name) {
    return OpenRegularFile(in, name, kWriteFlags | OpenFlags::Create | OpenFlags::Exclusive, 0666);
}

Result<OpenedFile> OpenGroupFile(const Folder& in, const std::string& name) {
    return OpenRegularFile(in, name, kWriteFlags);
}

Result<OpenedFile> ReopenGroupFile(const Folder& in, const std::string& name,
                                   std::optional<FileIdentity>& identity) {
    Result<OpenedFile> opened = OpenGroupFile(in, name);
    const int cause = opened.status().cause();
    if (!opened.ok() && cause == ENOENT) {
        // Creation is exclusive, so a file that appears at the name after the failed open gives
        // EEXIST and leaves `identity` as it was.
        opened = CreateGroupFile(in, name);
        if (opened.ok())
            identity = opened->status.identity;
        return opened;
    }
    if (!opened.ok() && (cause == ELOOP || cause == EISDIR || cause == messages::kNotARegularFile))
        return Status(EEXIST, in.path() + name);
    // A second link means that appending would also change a file under another name.
    if (opened.ok() && (opened->status.identity != identity || opened->status.links != 1))
        return Status(EEXIST, in.path() + name);
    // Other errors pass through unchanged, so that callers can still recognise EMFILE or a full
    // disk and retry.
    return opened;
}

bool HoldsFile(const Folder& in, const std::string& name, const FileIdentity& identity) {
    const Entry entry = in.Look(name);
    return entry.kind == Entry::Kind::File && entry.identity == identity;
}

bool IsOutOfSpace(int error) {
    return error == ENOSPC || error == kQuotaExceeded;
}

void CutBackToWholeLines(NativeHandle fd, std::span<const std::string_view> pieces,
                         std::uint64_t written) {
    // Counted back from the file's end, since lines from earlier writes may precede `pieces`.
    const std::uint64_t half = written - WholeLinesIn(pieces, written);
    const std::uint64_t size = FileSize(fd);
    if (half > 0 && size >= half)
        static_cast<void>(TruncateTo(fd, size - half));  // the write's error is what is told
}

}  // namespace tarvelin
