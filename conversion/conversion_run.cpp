#include "conversion_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "group_files.h"
#include "messages.h"
#include "native_files.h"
#include "old_outputs.h"
#include "paths.h"
#include "record_reader.h"

namespace tarvelin {
namespace {

constexpr char kDelimiter = ';';

// Opens the export for reading; anything but a regular file, or a link to one, is refused
// before a single old group file is deleted. O_NONBLOCK keeps a FIFO from blocking the open.
int OpenExport(const std::string& path) {
    const int fd = OpenPath(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint64_t FileSize(int fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

}  // namespace

bool ConvertRecords(int input, const std::string& inputPath, const std::string& base,
                    char delimiter, const MessageSink& showMessage, const ProgressSink& progress,
                    const ParseOptions& options) {
    DeleteOldOutputs(base, kOutputExtension);
    RecordReader reader(input, delimiter, options);
    GroupFiles groups(showMessage);
    const std::uint64_t totalBytes = progress ? FileSize(input) : 0;
    std::uint64_t reportedBytes = 0;
    std::string lookupKey;  // storage for composed keys
    Record record;
    bool converted = false;
    for (;;) {
        if (progress && reader.BytesRead() != reportedBytes) {
            reportedBytes = reader.BytesRead();
            if (!progress(reportedBytes, totalBytes)) {
                showMessage(std::string(messages::kCancelled));
                break;
            }
        }
        const RecordReader::Status status = reader.ReadRecord(record);
        if (status == RecordReader::Status::End) {
            converted = true;
            break;
        }
        if (status == RecordReader::Status::ReadError) {
            showMessage(std::string(messages::kReadError) + inputPath);
            break;
        }
        if (status == RecordReader::Status::Incomplete) {
            showMessage(std::string(messages::kIncompleteRecordLine) +
                        std::to_string(reader.LineNumber()) +
                        std::string(messages::kIncompleteRecordFile) + inputPath);
            break;
        }
        if (record.field9.empty())
            continue;
        const std::string_view qualifier = record.field7.empty() ? record.field8 : record.field7;
        const std::string_view key = LookupKey(record.field9, qualifier, lookupKey);
        std::size_t group = groups.Find(key);
        if (group == GroupFiles::kNoGroup) {
            // The name is made only for a key not seen before. A key already filed passed the
            // test below when it was opened; the test holds alike for the parts as read and in
            // UTF-8, since the bytes it refuses are ASCII.
            const std::string path = GroupFileName(base, GroupName(record.field9, qualifier));
            if (!IsSafeNamePart(record.field9) || !IsSafeNamePart(qualifier)) {
                showMessage(std::string(messages::kOpenError) + path);
                break;
            }
            group = groups.Open(key, path);
            if (group == GroupFiles::kNoGroup)
                break;
        }
        if (!groups.Append(group, record.field1, record.name))
            break;
    }
    return groups.Finish() && converted;
}

bool ConvertFile(const std::string& path, const MessageSink& showMessage,
                 const ProgressSink& progress) {
    return ConvertFile(path, showMessage, progress, ParseOptions());
}

bool ConvertFile(const std::string& path, const MessageSink& showMessage,
                 const ProgressSink& progress, const ParseOptions& options) {
    const int input = OpenExport(path);
    if (input < 0) {
        showMessage(std::string(messages::kOpenError) + path);
        return false;
    }
    bool converted = false;
    try {
        converted =
            ConvertRecords(input, path, BasePath(path), kDelimiter, showMessage, progress, options);
    } catch (const std::bad_alloc&) {
        // A line too long for the memory at hand: the run stops as for a read error.
        showMessage(std::string(messages::kReadError) + path);
    }
    ::close(input);
    return converted;
}

}  // namespace tarvelin
