// The conversion core as the rest of the program sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarvelin {

// Shows one message to the user: the window puts it in a message box, the command line on
// standard error.
using MessageSink = std::function<void(const std::string& message)>;

// Told how much of the export has been read; answering false asks the run to stop at the next
// record boundary, keeping everything converted so far.
using ProgressSink = std::function<bool(std::uint64_t bytesRead, std::uint64_t totalBytes)>;

// Splits the export at `path` into its group files beside it, after deleting those of an earlier
// run. Every problem is told through `showMessage`. Answers true only when the whole export was
// converted.
bool ConvertFile(const std::string& path, const MessageSink& showMessage,
                 const ProgressSink& progress = {});

}  // namespace tarvelin
