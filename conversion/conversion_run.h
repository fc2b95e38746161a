// One conversion run over an open export.
#pragma once

#include <string>

#include "conversion.h"
#include "parse_pipeline.h"

namespace tarvelin {

// Deletes the old group files of `base`, then appends each record of the export open on `input`
// to the group file its key fields name. `inputPath` only names the export in messages.
// Answers true when the run reached the end of the export.
bool ConvertRecords(int input, const std::string& inputPath, const std::string& base,
                    char delimiter, const MessageSink& showMessage, const ProgressSink& progress,
                    const ParseOptions& options);

// ConvertFile, with the parsing spread as `options` say: the tests compare one worker and
// several, and small chunks with large ones.
bool ConvertFile(const std::string& path, const MessageSink& showMessage,
                 const ProgressSink& progress, const ParseOptions& options);

}  // namespace tarvelin
