// What a run may spend of the machine: its threads and the memory they hold, decided once per
// run from the cores it may use and the process's limits, so that a run on 64 cores or under
// `ulimit -v` holds no more than it can feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/machine_limits.h"
#include "platform/worker_thread.h"

namespace tarvelin {

struct RunBudget {
    unsigned parsers = 1;  // parsing threads, beside the calling thread
    // Chunks each parsing thread may have read ahead of the run.
    unsigned chunksPerParser = 2;
    std::size_t chunkBytes = std::size_t{512} << 10;
    std::size_t logBytes = std::size_t{16} << 20;  // lines held before they are sorted
    std::size_t threadStackBytes = kWorkerStackBytes;
    // The allocator's arenas for the whole process; 0 leaves the allocator's own number.
    unsigned allocatorArenas = 0;
};

// The budget for `limits`; the same limits always give the same budget.
RunBudget BudgetFor(const MachineLimits& limits);

}  // namespace tarvelin
