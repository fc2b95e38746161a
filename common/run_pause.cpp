/*
 * Turns a comma-separated list of moments into a hook that holds a run at each of them in turn
 * until a test answers. MomentsOf parses the list once, Reached compares the next moment with the
 * point and count the run reports, and the hook from PauseAt waits through marker files in a
 * folder. Without TARVELIN_TEST_HOOKS, PauseAt ignores its arguments and gives an empty hook.
 */
#include "common/run_pause.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/interrupts.h"

namespace tarvelin {

#ifdef TARVELIN_TEST_HOOKS
namespace {

struct Moment {
    RunPoint point;
    std::uint64_t count;  // the stage's number, or the least count
};

// Items of an unknown kind or stage are dropped and take no number: in "foo,result" the result is
// moment 0. A bare "records" has count 0, so the first report of its point meets it.
std::vector<Moment> MomentsOf(const std::string& list) {
    std::vector<Moment> moments;
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        const std::string kind = item.substr(0, item.find(':'));
        const std::string value =
            item.find(':') == std::string::npos ? std::string() : item.substr(item.find(':') + 1);
        const std::uint64_t count = std::strtoull(value.c_str(), nullptr, 10);
        if (kind == "result") {
            moments.push_back({RunPoint::ResultReady, 0});
        } else if (kind == "on-disk") {
            moments.push_back({RunPoint::FilesOnDisk, 0});
        } else if (kind == "committed") {
            moments.push_back({RunPoint::Committed, 0});
        } else if (kind == "records") {
            moments.push_back({RunPoint::RecordsConverted, count});
        } else if (kind == "files") {
            moments.push_back({RunPoint::GroupFileMade, count});
        } else if (kind == "removed") {
            moments.push_back({RunPoint::OldOutputRemoved, count});
        } else if (kind == "placed") {
            moments.push_back({RunPoint::FilePlaced, count});
        } else if (kind == "stage") {
            // The index is compared with the count reported at StageBegun, so the order here must
            // match the run's stages: "stage:writing-out" becomes 2.
            const char* const stages[] = {"preparing", "converting", "writing-out", "discarding"};
            for (std::uint64_t s = 0; s < std::size(stages); ++s) {
                if (value == stages[s])
                    moments.push_back({RunPoint::StageBegun, s});
            }
        }
    }
    return moments;
}

bool Reached(const Moment& moment, RunPoint point, std::uint64_t count) {
    if (moment.point != point)
        return false;
    // Stages match exactly; other counts may jump past the one named, so "records:1000" is also
    // met at 1024.
    return point == RunPoint::StageBegun ? count == moment.count : count >= moment.count;
}

}  // namespace

PauseHook PauseAt(const std::string& moments, const std::filesystem::path& folder) {
    struct Plan {
        std::vector<Moment> moments;
        std::size_t next = 0;
        std::filesystem::path folder;
    };
    // Shared, so that copies of the hook advance one position.
    const auto plan = std::make_shared<Plan>(Plan{MomentsOf(moments), 0, folder});
    return [plan](RunPoint point, std::uint64_t count) {
        bool held = false;
        // One report can meet several moments: at 25 records, "records:10,records:20" holds twice,
        // as 0 and then 1.
        while (plan->next < plan->moments.size() &&
               Reached(plan->moments[plan->next], point, count)) {
            const std::string n = std::to_string(plan->next++);
            std::ofstream(plan->folder / ("paused-" + n)).put('\n');
            // A test that is gone lets the run go on after a minute rather than hang.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            // While an interrupt is set, later moments still make their file but wait no longer.
            while (!std::filesystem::exists(plan->folder / ("go-" + n)) && Interruption() == 0 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            held = true;
        }
        return held;
    };
}
#else
PauseHook PauseAt(const std::string&, const std::filesystem::path&) {
    return {};
}
#endif

PauseHook PauseFromEnvironment() {
    const char* moments = std::getenv("TARVELIN_PAUSE");
    const char* folder = std::getenv("TARVELIN_PAUSE_DIR");
    if (moments == nullptr || folder == nullptr || *moments == '\0')
        return {};
    return PauseAt(moments, folder);
}

}  // namespace tarvelin
