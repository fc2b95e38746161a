// Holds a run of the programs the tests start at the moments a test names, so that it acts then
// rather than after a guessed time. TARVELIN_PAUSE lists the moments, in the order the run meets
// them: "stage:converting", "records:1000", "files:50", "on-disk", "committed", "removed:10",
// "placed:10", "result" (the stages: setting-aside, converting, writing-out, putting-back). At the
// Nth, counted from 0, the run makes the file "paused-N" in the folder TARVELIN_PAUSE_DIR and waits
// until "go-N" stands there, or until it hears an interrupt: a test that sends one goes on knowing
// the run heard it. Only builds made with TARVELIN_TEST_HOOKS hold a run; the others answer no
// hook.
#pragma once

#include <filesystem>
#include <string>

#include "conversion/conversion.h"

namespace tarvelin {

// Holds a run at `moments`, told through `folder`: what the environment names, for a test whose
// run is in its own process.
PauseHook PauseAt(const std::string& moments, const std::filesystem::path& folder);
PauseHook PauseFromEnvironment();

}  // namespace tarvelin
