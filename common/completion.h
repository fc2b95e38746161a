// What both windows say when a conversion has run to its end.
#pragma once

#include <cstdint>
#include <string>

#include "common/message_kind.h"
#include "conversion/conversion.h"

namespace tarvelin {

struct Completion {
    std::string text;  // UTF-8
    MessageKind kind;
};

// "Conversion terminée : 6 001 fichiers de groupe, 1 204 318 lignes.", with the information
// icon; a run that converted no record says so, with the warning icon.
Completion CompletionMessage(const ConversionSummary& summary);

// `number` with its digits in groups of three, as French writes them.
std::string FrenchNumber(std::uint64_t number);

}  // namespace tarvelin
