// Finds the outline of one Micro PDF417 symbol in the binarised, upright crop of a code area:
// its top and bottom rows from the middle of the crop, its left and right edges on three scan
// rows, each edge moved onto the row address pattern found there.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"
#include "pdf417/PDF417DetectorResult.h"

namespace zxing {
namespace pdf417 {

class MicroPDF417Detector {
public:
    // image: 0 black, 255 white. borderTop/borderBottom: the rows the caller expects the symbol
    // between. One point list (top-left, top-right, bottom-right, bottom-left); null when no
    // outline is found.
    static velorin::VLRef<PDF417DetectorResult> Detect(const velorin::VLRef<velorin::VLMatrix>& image,
                                                       int32_t borderTop, int32_t borderBottom, bool composite,
                                                       int32_t expectedColumns);

    // The three scan rows' edges brought to one: the outermost when the other two agree closely
    // enough with it, else the outer of the other two.
    static int32_t ChooseLeftEdge(int32_t a, int32_t b, int32_t c);
    static int32_t ChooseRightEdge(int32_t a, int32_t b, int32_t c);
};

// Looks for a left RAP (direction 0, scanning right from x) or a right RAP with its termination
// bar (direction 1, scanning left from x) on one row up to limit. On success startX is the RAP's
// outer pixel and endX where its elements end. elements is the caller's work list.
bool FindRapEdge(const velorin::VLMatrix& image, int32_t& startX, int32_t& endX, int32_t x, int32_t row,
                 int32_t limit, int32_t direction, std::vector<int32_t>& elements);

// Whether the elements (six, or the termination bar and six from the right) are a left/right RAP.
bool IsSideRapPattern(const std::vector<int32_t>& elements, int32_t direction);
// The number (1..52) of that left/right RAP, -1 when the elements are none.
int32_t SideRapNumber(const std::vector<int32_t>& elements, int32_t direction);

// Whether side RAP numbers read down a column of scan rows (-1 where none was read) step through
// the RAP sequence as a symbol's rows do: at least two changes of a few numbers one way (either
// way, the symbol may lie upside down), more than twice the other changes. The rows
// of a linear code repeat one pattern and never step.
bool RapNumbersFollowRows(const std::vector<int32_t>& numbers);

// What the rows of an area's upright crop show of side RAPs, each row read from both ends and
// the crop also mirrored: kNone, kPattern (some row on the eighths holds one) or kSequence (the
// numbers down one side step as a symbol's rows do). mirrored is set when the stepping numbers
// read only in the mirrored crop, that is with the symbol upside down.
enum class RapRowEvidence { kNone, kPattern, kSequence };
RapRowEvidence ReadRapRows(const velorin::VLMatrix& crop, bool* mirrored = nullptr);

}  // namespace pdf417
}  // namespace zxing
