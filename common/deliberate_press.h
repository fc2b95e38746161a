// Whether a key that reaches a run's progress dialog was pressed for it, so that only a
// deliberate press cancels a run: not the repeats of a key held down, not a key pressed before
// the dialog showed, and not Enter in the moment after it showed, which is most often the Enter
// that started the run, pressed twice. A click always counts.
#pragma once

namespace tarvelin {

inline constexpr long long kEnterSettleMs = 500;

constexpr bool PressedForTheDialog(long long sinceShownMs, bool repeated, bool enter) {
    return !repeated && sinceShownMs >= 0 && !(enter && sinceShownMs < kEnterSettleMs);
}

}  // namespace tarvelin
