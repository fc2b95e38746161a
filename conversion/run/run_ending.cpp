#include "conversion/run/run_ending.h"

#include "conversion/messages.h"

namespace tarvelin {

// What was converted stays when the old outputs can't come back, or when the run stopped after
// its first line, so that the message's line number tells where the files end. An export
// without a record to convert replaces nothing.
bool WritesOut(const RunFacts& facts) {
    switch (facts.reading) {
        case Ending::Done:
        case Ending::Stopped:
            return facts.converted > 0;
        case Ending::Cancelled:
            return !facts.oldRestorable;
    }
    return false;
}

RunEnding EndingOf(const RunFacts& facts) {
    if (WritesOut(facts) && !facts.writingCancelled) {
        const bool complete = facts.reading == Ending::Done && facts.writingFinished;
        if (complete || facts.wroteAny || !facts.oldRestorable) {
            return {true,
                    facts.reading == Ending::Cancelled ? messages::kCancelledOldLost
                                                       : std::string_view(),
                    complete};
        }
    }
    // Nothing of this run stays.
    const bool cancelled = facts.reading == Ending::Cancelled || facts.writingCancelled;
    const bool nothingToConvert = facts.reading == Ending::Done && facts.converted == 0;
    return {false, cancelled ? messages::kCancelled : std::string_view(), nothingToConvert};
}

}  // namespace tarvelin
