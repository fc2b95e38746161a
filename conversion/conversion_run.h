// One conversion run over an open export.
#pragma once

#include <string>

#include "conversion.h"
#include "group_files.h"
#include "parse_pipeline.h"

namespace tarvelin {

// How a run spreads its work and its memory; the tests try other values than the program's.
struct RunOptions {
    ParseOptions parse;
    // Lines held in memory before they go to the spill file.
    std::size_t bufferedBytes = GroupFiles::kMaxBufferedBytes;
};

// Deletes the old group files of `base`, then appends each record of the export open on `input`
// to the group file its key fields name. `inputPath` only names the export in messages.
// Answers true when the run reached the end of the export.
bool ConvertRecords(int input, const std::string& inputPath, const std::string& base,
                    char delimiter, const MessageSink& showMessage, const ProgressSink& progress,
                    const RunOptions& options);

// ConvertFile with `options`: the tests compare one worker and several, small chunks with
// large ones, and runs that spill with runs that don't.
bool ConvertFile(const std::string& path, const MessageSink& showMessage,
                 const ProgressSink& progress, const RunOptions& options);

}  // namespace tarvelin
