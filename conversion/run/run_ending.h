// How a run ends: from what happened while it read and wrote, what the folder holds afterwards,
// what the run says of it, and its status. README's table "What a run leaves", in one place.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvelin {

// How reading the export ended.
enum class Ending { Done, Stopped, Cancelled };

// What happened, as the run learns it.
struct RunFacts {
    Ending reading = Ending::Stopped;
    std::uint64_t converted = 0;  // records handed to the group files
    bool oldRestorable = true;    // every old group file can still come back
    // Once written out (WritesOut):
    bool writingCancelled = false;  // Annuler while the lines were written out
    bool writingFinished = false;   // every line handed over was written
    bool wroteAny = false;          // a byte of a group file was written
};

struct RunEnding {
    bool keepsNewFiles = false;  // else this run's files go and the old ones come back
    std::string_view said;       // what the run says of its end, empty when nothing
    bool converted = false;      // the status: the export's result is complete
};

// Once the export is read: whether what was converted is written out, which may leave it in the
// folder, or the folder goes back as it was at once.
bool WritesOut(const RunFacts& facts);

RunEnding EndingOf(const RunFacts& facts);

}  // namespace tarvelin
