// The two rows of a DataBar symbol in a deblur strip when no finder marked them (at heavy blur
// the one-module bars of the finders vanish in every binary image): found from the grey strip.
#pragma once

#include "decode/DataBarDeblurDecode.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// The strip's rows that carry bars (horizontal contrast at least 0.35 of the strongest row's)
// from the first to the last are the symbol; it splits where two bands of constant profile fit
// its rows best, the split kept within the middle half. Each band leaves out one thirteenth of the
// symbol's height beside the split (the separator) and keeps its middle third above 20 pixels.
// False when the symbol is under 8 rows high or a band comes out empty. top and bottom receive
// the symbol's first and last row.
bool SplitStripIntoTwoRows(const VLMatrix& strip, DataBarStripRow rows[2], int* top, int* bottom);

// The first and the last column of the strip's rows top..bottom whose edges across the rows
// reach a fifth of the strongest column's: where the symbol's bars begin and end. False when
// the rows hold no edge.
bool BarColumnsOfRows(const VLMatrix& strip, int top, int bottom, int* first, int* last);

}  // namespace qtx
}  // namespace velorin
