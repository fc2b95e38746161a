/*
 * Turns a run's summary into the French sentence and icon kind to show, building each count from a
 * grouped number and a noun that agrees with it.
 */
#include "common/completion.h"

#include "common/texts.h"

namespace tarvelin {
namespace {

// A no-break space, so that a number never breaks across lines.
constexpr std::string_view kThousandsSeparator = "\u00A0";

// "1 ligne", "2 lignes": French counts 0 and 1 in the singular.
std::string Counted(std::uint64_t count, std::string_view singular, std::string_view plural) {
    return FrenchNumber(count) + "\u00A0" + std::string(count > 1 ? plural : singular);
}

}  // namespace

std::string FrenchNumber(std::uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before a digit when the digits left, itself included, are a multiple of
        // three: "1204318" gets them at i = 1 and i = 4. The test on i keeps "123" from starting
        // with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += kThousandsSeparator;
        grouped += digits[i];
    }
    return grouped;
}

Completion CompletionMessage(const ConversionSummary& summary) {
    const std::string done = std::string(texts::kConversionDone) + " : ";
    // The lines decide, not the group files.
    if (summary.lines == 0)
        return {done + texts::kNothingConverted, MessageKind::Warning};
    return {done + Counted(summary.groupFiles, "fichier de groupe", "fichiers de groupe") + ", " +
                Counted(summary.lines, "ligne", "lignes") + ".",
            MessageKind::Information};
}

}  // namespace tarvelin
