// What a run writes in its private folder: which export it converts and which old outputs stood
// when it began. Beside it an empty file marks how far the run is: "pending" while it converts,
// renamed "commit" once its group files are complete and on disk, then "placing" once the old
// outputs that no new file replaces are gone. A rename takes no disk space: a full disk can't
// keep a complete result from being committed. A later run that finds a folder whose commit its
// lock names finishes it from that mark; any other folder it discards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin {

inline constexpr std::string_view kHeaderName = "run";
inline constexpr std::string_view kPendingName = "pending";
inline constexpr std::string_view kCommitName = "commit";
inline constexpr std::string_view kPlacingName = "placing";

struct RunHeader {
    std::string exportName;  // file names, in the export's folder
    std::string baseName;
    std::vector<std::string> oldOutputs;
};

// The header ends with a line of its own, so that one cut short never reads as whole.
std::string HeaderText(const RunHeader& header);
std::optional<RunHeader> ParseHeader(std::string_view text);

}  // namespace tarvelin
