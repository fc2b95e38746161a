// What both windows say when a run has gone to its end.
#include "common/completion.h"

#include <gtest/gtest.h>

namespace tarvelin {
namespace {

// Checks the closing message and its kind against a run's counts of group files and lines,
// including the singular forms and the warning given when nothing was converted.
TEST(CompletionTest, SaysWhatTheRunMadeInFrenchNumbers) {
    struct Case {
        std::uint64_t files;
        std::uint64_t lines;
        std::string text;
        MessageKind kind;
    };
    const Case cases[] = {
        {6001, 1204318,
         "Conversion terminée : 6\u00A0001\u00A0fichiers de groupe, "
         "1\u00A0204\u00A0318\u00A0lignes.",
         MessageKind::Information},
        {1, 1, "Conversion terminée : 1\u00A0fichier de groupe, 1\u00A0ligne.",
         MessageKind::Information},
        {999, 1000, "Conversion terminée : 999\u00A0fichiers de groupe, 1\u00A0000\u00A0lignes.",
         MessageKind::Information},
        // Header lines only, or every field 9 empty.
        {0, 0,
         "Conversion terminée : aucun enregistrement converti ; les fichiers de groupe précédents "
         "sont restés en place.",
         MessageKind::Warning},
    };
    for (const Case& made : cases) {
        // The first value is true in every row, so the zero counts alone bring the warning.
        const Completion completion = CompletionMessage({true, made.files, made.lines});
        EXPECT_EQ(completion.text, made.text);
        EXPECT_EQ(completion.kind, made.kind) << made.text;
    }
}

}  // namespace
}  // namespace tarvelin
