// What the system gives this process, which a run's budget is cut from.
#pragma once

#include <cstdint>
#include <optional>

namespace tarvelin {

// None for a limit that is not set.
struct MachineLimits {
    unsigned cores = 1;  // affinity, and a cgroup's CPU quota where set
    std::optional<std::uint64_t> addressSpace = std::nullopt;  // RLIMIT_AS
    std::optional<std::uint64_t> memory =
        std::nullopt;  // the least of RLIMIT_DATA and a cgroup's limit
};

}  // namespace tarvelin
