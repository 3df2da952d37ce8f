// The module table's entry of the dot-marked DataMatrix reader: a list of decode tasks decoded one
// after the other into the region's results.
#pragma once

#include <vector>

#include "dpm/DPMCodeAreaUnit.h"
#include "matrix/Result.h"

namespace velorin {
namespace qtx {

// Units whose areas share an id with one already decoded are skipped; a unit that throws counts as
// no result. The batch ends after the unit during which the time ran out.
void DecodeDPMCodeAreas(std::vector<DPMCodeAreaUnit>* units, zxing::ResultList* results);
// The same with the decode of one unit given.
typedef bool (*DPMUnitDecodeFn)(DPMCodeAreaUnit& unit, zxing::ResultList& results);
void DecodeDPMCodeAreas(std::vector<DPMCodeAreaUnit>* units, zxing::ResultList* results, DPMUnitDecodeFn decode);

}  // namespace qtx
}  // namespace velorin
