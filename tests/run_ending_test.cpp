// What a run leaves, row by row as README's table "What a run leaves" tells it.
#include "conversion/run/run_ending.h"

#include <gtest/gtest.h>

#include <string>

#include "conversion/messages.h"

namespace tarvelin {
namespace {

// One way a run can end: the facts handed to both WritesOut and EndingOf, then the answers
// expected from them. Facts a row leaves out take their defaults.
struct Row {
    const char* run;
    RunFacts facts;
    // False with no record converted, or when cancelled while reading with the old files still
    // restorable; once those are lost, a cancelled run writes out too.
    bool writesOut;
    bool keepsNewFiles;
    // Empty where the ending adds no message; the cancelled rows alone expect one.
    std::string_view said;
    // Takes an export read to its end and no line left unwritten: 0 records still count as
    // converted, while a failed write denies it even after Ending::Done.
    bool converted;
};

// Names for the third fact. Two rows with Ending::Stopped, 10 records and no byte written differ
// in it alone: with restorable old files the new ones are not kept, with lost ones they are.
constexpr bool kRestorable = true;
constexpr bool kOldLost = false;

TEST(RunEndingTest, EachWayARunEndsLeavesWhatTheReadmeSays) {
    // Facts: reading, records converted, old files restorable, then once written out:
    // cancelled while writing, every line written, a byte written.
    const Row rows[] = {
        {"succeeded", {Ending::Done, 10, kRestorable, false, true, true}, true, true, {}, true},
        {"stopped after lines were written",
         {Ending::Stopped, 10, kRestorable, false, false, true},
         true,
         true,
         {},
         false},
        {"a write error stopped it after lines were written, the export read whole",
         {Ending::Done, 10, kRestorable, false, false, true},
         true,
         true,
         {},
         false},
        {"converted no record", {Ending::Done, 0, kRestorable}, false, false, {}, true},
        {"stopped before its first line",
         {Ending::Stopped, 0, kRestorable},
         false,
         false,
         {},
         false},
        {"stopped with records whose writing failed before a byte",
         {Ending::Stopped, 10, kRestorable, false, false, false},
         true,
         false,
         {},
         false},
        {"Annuler while reading",
         {Ending::Cancelled, 10, kRestorable},
         false,
         false,
         messages::kCancelled,
         false},
        {"Annuler while writing out",
         {Ending::Done, 10, kRestorable, true, false, true},
         true,
         false,
         messages::kCancelled,
         false},
        {"Annuler once a full disk cost the old files",
         {Ending::Cancelled, 10, kOldLost, false, false, true},
         true,
         true,
         messages::kCancelledOldLost,
         false},
        {"stopped before a byte once a full disk cost the old files",
         {Ending::Stopped, 10, kOldLost, false, false, false},
         true,
         true,
         {},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.run);
        EXPECT_EQ(WritesOut(row.facts), row.writesOut);
        const RunEnding ending = EndingOf(row.facts);
        EXPECT_EQ(ending.keepsNewFiles, row.keepsNewFiles);
        EXPECT_EQ(ending.said, row.said);
        EXPECT_EQ(ending.converted, row.converted);
    }
}

}  // namespace
}  // namespace tarvelin
