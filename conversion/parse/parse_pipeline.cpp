#include "conversion/parse/parse_pipeline.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

namespace tarvelin {

struct ParsePipeline::Slot {
    Chunk chunk;
    Batch batch;
    bool ready = false;
};

// Chunks a worker may be ahead of the caller: enough to keep every worker busy, few enough to
// bound the memory held.
ParsePipeline::ParsePipeline(NativeHandle fd, char delimiter, const ParseOptions& options)
    : reader_(fd, options.chunkBytes),
      delimiter_(delimiter),
      keepRecords_(options.keepRecords),
      slots_(std::max(options.chunksPerWorker, 1u) * std::max(options.workers, 1u)) {
    // Under a limit on threads or memory fewer workers start, down to none: then the caller
    // parses every chunk itself. Those started run on, and are joined as the others would be.
    try {
        for (unsigned i = 0; i < std::max(options.workers, 1u); ++i)
            workers_.emplace_back(options.threadStackBytes, [this] { Work(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

ParsePipeline::~ParsePipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    slotFreed_.notify_all();
    workers_.clear();  // joins them
}

const Batch& ParsePipeline::Next() {
    if (workers_.empty()) {
        Slot& slot = slots_.front();
        reader_.Next(slot.chunk);
        Parse(slot, callerScratch_);
        return slot.batch;
    }
    std::unique_lock lock(mutex_);
    if (batchesGiven_ > batchesReleased_) {
        // The caller is done with the batch given last: its slot takes another chunk.
        slots_[batchesReleased_++ % slots_.size()].ready = false;
        slotFreed_.notify_all();
    }
    Slot& slot = slots_[batchesGiven_ % slots_.size()];
    batchReady_.wait(lock, [&slot] { return slot.ready; });
    ++batchesGiven_;
    return slot.batch;
}

void ParsePipeline::Parse(Slot& slot, ParseScratch& scratch) const {
    try {
        ParseChunk(slot.chunk, delimiter_, keepRecords_, slot.batch, scratch);
    } catch (const std::bad_alloc&) {
        // A batch too large for the memory at hand: the run stops as for a read error.
        slot.batch.records.clear();
        slot.batch.groupCount = 0;
        slot.batch.groupLines.Clear();
        slot.batch.linesGrouped = true;  // nothing to commit, not even one by one
        slot.batch.end = Batch::End::ReadError;
        slot.batch.readError = ENOMEM;
    }
}

void ParsePipeline::Work() {
    ParseScratch scratch;
    for (;;) {
        Slot* slot;
        {
            std::lock_guard reading(readMutex_);
            {
                std::unique_lock lock(mutex_);
                slotFreed_.wait(lock, [this] {
                    return stopping_ || inputEnded_ ||
                           chunksRead_ - batchesReleased_ < slots_.size();
                });
                if (stopping_ || inputEnded_)
                    return;
                slot = &slots_[chunksRead_++ % slots_.size()];
            }
            reader_.Next(slot->chunk);
            if (slot->chunk.end != Chunk::End::More) {
                std::lock_guard lock(mutex_);
                inputEnded_ = true;
            }
        }
        slotFreed_.notify_all();  // other workers may stop waiting for the input that ended
        Parse(*slot, scratch);
        {
            std::lock_guard lock(mutex_);
            slot->ready = true;
        }
        batchReady_.notify_all();
    }
}

}  // namespace tarvelin
