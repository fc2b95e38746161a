/*
 * Checks the budget BudgetFor derives from a machine's limits: each table row pairs limits with
 * the expected parsers, arenas and buffer ceiling, and BuffersOf adds up what the budget can hold
 * for that last comparison.
 */
#include "conversion/run/run_budget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarvelin {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// What a run's budget may hold: the chunks in flight at the most they cost, beside the log.
std::uint64_t BuffersOf(const RunBudget& budget) {
    // Starting from a 64-bit factor keeps the whole product in 64 bits, whatever the width of the
    // counts.
    return std::uint64_t{budget.parsers} * budget.chunksPerParser * 4 * budget.chunkBytes +
           budget.logBytes;
}

TEST(RunBudgetTest, ThreadsAndMemoryFollowTheLimitsNotTheMachinesSize) {
    struct Case {
        std::string name;
        MachineLimits limits;
        unsigned parsers;
        std::uint64_t mostBuffered;  // the log and the chunks in flight
        // One more than the parsers, except in the rows that set the second limit, which expect 1.
        unsigned arenas;
    };
    const Case cases[] = {
        {"one core", {1}, 1, 20 * kMiB, 2},
        {"two cores", {2}, 2, 24 * kMiB, 3},
        {"fifteen cores: no more than four feed the run", {15}, 4, 32 * kMiB, 5},
        {"sixty-four cores", {64}, 4, 32 * kMiB, 5},
        {"ulimit -v 200000: one arena, whatever the cores", {15, 200000 * 1024}, 4, 32 * kMiB, 1},
        {"ulimit -v 30000: buffers within its eighths", {15, 30000 * 1024}, 1, 8 * kMiB, 1},
        {"a cgroup's 64 MiB: two parsers", {15, {}, 64 * kMiB}, 2, 16 * kMiB, 3},
        {"a cgroup's 16 MiB: one parser, a small log", {15, {}, 16 * kMiB}, 1, 6 * kMiB, 2},
        {"no core told", {0}, 1, 20 * kMiB, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunBudget budget = BudgetFor(c.limits);
        EXPECT_EQ(budget.parsers, c.parsers);
        // A ceiling, not an exact size: with four parsers, chunks and log together may take up to
        // 32 MiB, and less passes too.
        EXPECT_LE(BuffersOf(budget), c.mostBuffered);
        EXPECT_GE(budget.logBytes, kMiB);
        EXPECT_EQ(budget.allocatorArenas, c.arenas);
        EXPECT_LE(budget.threadStackBytes, 1 * kMiB);
    }
}

}  // namespace
}  // namespace tarvelin
