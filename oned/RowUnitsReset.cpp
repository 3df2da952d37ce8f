/*
 * Returns a row decoder to its unmatched state, spanning all its runs; with no runs, lastRun
 * becomes -1, below firstRun.
 */
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

void QTXOnedRowDecoder::ResetUnits() {
    startUnit = stopUnit = middleGuardUnit = -1;
    for (int s = 0; s < 4; ++s) {
        slotUnit[s] = slotMatch[s] = -1;
        slotState[s] = -2;
    }
    startMatched = stopMatched = matched = false;
    firstRun = 0;
    lastRun = static_cast<int>(runs.size()) - 1;
    AddSeedGap();
}

}  // namespace qtx
}  // namespace velorin
