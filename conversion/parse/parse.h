// The parser's face: the export read in chunks of whole lines and parsed on worker threads
// (ParsePipeline), each chunk handed over as a Batch of its records grouped by the file they go
// to, their lines already formatted as their files will hold them.
#pragma once

#include "conversion/parse/parse_pipeline.h"
#include "conversion/parse/parser.h"
