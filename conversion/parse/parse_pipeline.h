// Parses an export's chunks on worker threads, handing the batches over in export order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "conversion/parse/chunk_reader.h"
#include "conversion/parse/parser.h"
#include "platform/worker_thread.h"

namespace tarvelin {

struct ParseOptions {
    // Parsing threads; a run's budget sets them for the machine.
    unsigned workers = 2;
    // How much a chunk holds, at least one line.
    std::size_t chunkBytes = std::size_t{512} << 10;
    // Every record in the batches, not only each group's first one.
    bool keepRecords = false;
    // Chunks a worker may have read ahead of the caller.
    unsigned chunksPerWorker = 2;
    std::size_t threadStackBytes = kWorkerStackBytes;
};

class ParsePipeline {
public:
    ParsePipeline(NativeHandle exported, char delimiter, const ParseOptions& options);
    ParsePipeline(const ParsePipeline&) = delete;
    ParsePipeline& operator=(const ParsePipeline&) = delete;
    // Stops the workers, even in the middle of the export.
    ~ParsePipeline();

    // The next batch in export order, valid until the next call. Not called again after a
    // batch that ends the export.
    const Batch& Next();

private:
    struct Slot;

    void Work();
    // Parses the slot's chunk into its batch.
    void Parse(Slot& slot, ParseScratch& scratch) const;

    ChunkReader reader_;
    const char delimiter_;
    const bool keepRecords_;
    std::vector<Slot> slots_;
    // The reader is used by one worker at a time, in the order the chunks are numbered.
    std::mutex readMutex_;
    std::mutex mutex_;
    std::condition_variable slotFreed_;
    std::condition_variable batchReady_;
    std::uint64_t chunksRead_ = 0;
    std::uint64_t batchesGiven_ = 0;
    std::uint64_t batchesReleased_ = 0;
    bool inputEnded_ = false;
    bool stopping_ = false;
    std::vector<WorkerThread> workers_;
    ParseScratch callerScratch_;  // when no worker could start
};

}  // namespace tarvelin
