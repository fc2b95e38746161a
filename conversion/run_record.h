// What a run writes in its hidden folder so that, should it be killed, a later run knows what
// the folder holds and which of the files beside the export the killed run made.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_identity.h"

namespace tarvelin {

// The record's file in the run's folder while the run goes on, and its name once the run has
// its result, when what the folder holds is only waiting to be deleted: a rename marks it, so
// that it needs no disk space.
inline constexpr std::string_view kRecordName = "run";
inline constexpr std::string_view kDoneRecordName = "done";

struct MadeFile {
    std::string name;
    FileIdentity identity;
};

struct RunRecord {
    std::string exportName;  // file names, in the export's folder
    std::string baseName;
    std::vector<MadeFile> made;
};

// The record's first lines, written when its folder is made.
std::string RecordHeader(std::string_view exportName, std::string_view baseName);
// The line of a group file the run made: written once it exists, so that its identity is known.
std::string MadeLine(std::string_view name, const FileIdentity& identity);

// The record read back; none when it is not one. A last line cut short by a kill is not read.
std::optional<RunRecord> ParseRecord(std::string_view text);

}  // namespace tarvelin
