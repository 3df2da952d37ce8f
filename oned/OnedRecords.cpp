#include "oned/OnedRecords.h"

namespace velorin {
namespace qtx {

OnedUnit::OnedUnit()
    : firstRun(0),
      lastRun(0),
      score(0),
      kind(kUnitGap),
      link(-1),
      rowOrder(-1),
      rowOrderGap(-1),
      gapBefore(1),
      claimed(0),
      rowIndex(-1),
      id(-1),
      confirmState(0),
      dataBarCode(-1) {}

void OnedUnit::Reset() {
    firstRun = lastRun = 0;
    score = 0;
    kind = kUnitGap;
    claimed = 0;
    confirmState = 0;
    link = -1;
    rowIndex = -1;
    id = -1;
}

const int32_t GuardPatternTable::kStart[11][9] = {
    {1, 1, 1},                    // EAN-13, EAN-8, UPC-A
    {1, 1, 1},                    // UPC-E
    {1, 1, 1, 1, 4, 1},           // Code 93
    {2, 1, 1, 4, 1, 2},           // Code 128 Start A
    {2, 1, 1, 2, 1, 4},           // Code 128 Start B
    {2, 1, 1, 2, 3, 2},           // Code 128 Start C
    {1, 1, 1, 1},                 // Interleaved 2 of 5
    {1, 3, 1, 1, 3, 1, 3, 1, 1},  // Code 39 "*"
    {3, 3, 1},                    // Industrial 2 of 5, bars only
    {2, 1},                       // MSI
    {1, 1, 3, 3, 1},              // Code 11
};
const int32_t GuardPatternTable::kStartCounts[11] = {3, 3, 6, 6, 6, 6, 4, 9, 3, 2, 5};
const int32_t GuardPatternTable::kStop[11][9] = {
    {1, 1, 1},                    // EAN-13, EAN-8, UPC-A
    {1, 1, 1, 1, 1, 1},           // UPC-E
    {1, 1, 1, 1, 4, 1, 1},        // Code 93
    {2, 3, 3, 1, 1, 1, 2},        // Code 128 Stop
    {3, 1, 1},                    // Interleaved 2 of 5
    {1, 3, 1, 1, 3, 1, 3, 1, 1},  // Code 39 "*"
    {3, 1, 3},                    // Industrial 2 of 5, bars only
    {1, 2, 1},                    // MSI
    {1, 1, 3, 3, 1},              // Code 11
    {1, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 1, 1, 1, 1, 1, 0, 0},  // from the third: the EAN/UPC middle guard
};
const int32_t GuardPatternTable::kStopCounts[11] = {3, 6, 7, 7, 3, 9, 3, 3, 5, 0, 0};

const int32_t* GetMiddleGuardPattern() { return &GuardPatternTable::kStop[10][2]; }

}  // namespace qtx
}  // namespace velorin
