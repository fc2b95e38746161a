#include "conversion/run/run_budget.h"

#include <algorithm>

namespace tarvelin {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// More parsing threads gain little on A and cost their chunks in flight (bench/RESULTS.md).
constexpr unsigned kMostParsers = 4;
// What the chunks in flight may hold at most, without a limit.
constexpr std::uint64_t kMostInFlight = 16 * kMiB;
// A chunk in flight holds about this many times its size: the chunk, its batch's lines and its
// groups with their keys (B's 100,000 groups, measured).
constexpr std::uint64_t kHeldPerChunkByte = 4;
// Under a limit, the log and the chunks in flight take at most this fraction of it each; the rest
// is for the program, the group table and what the system maps.
constexpr std::uint64_t kShareOfLimit = 8;
constexpr std::uint64_t kLeastLog = kMiB;

}  // namespace

RunBudget BudgetFor(const MachineLimits& limits) {
    RunBudget budget;
    std::optional<std::uint64_t> memory = limits.memory;
    if (limits.addressSpace)
        memory = std::min(*limits.addressSpace, memory.value_or(*limits.addressSpace));

    std::uint64_t inFlight = kMostInFlight;
    if (memory) {
        const std::uint64_t share = *memory / kShareOfLimit;
        inFlight = std::min(inFlight, share);
        budget.logBytes =
            static_cast<std::size_t>(std::clamp<std::uint64_t>(share, kLeastLog, budget.logBytes));
    }
    const std::uint64_t chunksHeld = inFlight / (kHeldPerChunkByte * budget.chunkBytes);
    const std::uint64_t parsersFed =
        std::max<std::uint64_t>(1, chunksHeld / budget.chunksPerParser);
    const unsigned cores = std::max(limits.cores, 1u);
    budget.parsers =
        static_cast<unsigned>(std::min<std::uint64_t>({cores, kMostParsers, parsersFed}));
    // Each thread that allocates would get an arena of its own, 64 MiB of address space each on
    // 64-bit glibc: under a limit on address space, one arena serves them all, which costs no
    // measurable time (bench/RESULTS.md).
    budget.allocatorArenas = limits.addressSpace ? 1 : budget.parsers + 1;
    return budget;
}

}  // namespace tarvelin
