// What a run writes in its private folder: which export it converts, and, once its group files
// are complete and on disk, the commit that a kill can't undo: the files to move to their names
// and the old outputs to remove. A later run that finds a folder with a commit that its lock
// names finishes it; any other folder it discards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin {

// The header's file, written as the folder is made, and the commit's, written once.
inline constexpr std::string_view kHeaderName = "run";
inline constexpr std::string_view kCommitName = "commit";

struct RunHeader {
    std::string exportName;  // file names, in the export's folder
    std::string baseName;
};

struct RunCommit {
    std::vector<std::string> made;     // in the run's folder, each to be moved to its name
    std::vector<std::string> removed;  // old outputs that no new file replaces
};

std::string HeaderText(const RunHeader& header);
std::optional<RunHeader> ParseHeader(std::string_view text);

// The commit ends with a line of its own, so that one cut short by a kill never reads as whole.
std::string CommitText(const RunCommit& commit);
std::optional<RunCommit> ParseCommit(std::string_view text);

}  // namespace tarvelin
