// The geometric and bookkeeping rules of the code-area bound detector that need
// no pixels: side orientation, well-formedness of opposite sides, the small
// cross a statistics-mode area starts from, when a format group counts as
// decided, and the choices of the end-side and DataBar side steps.
#pragma once

#include <cstdint>

#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "geometry/ProbeLine.h"

namespace velorin {
namespace qtx {

// Outward direction of a side: 0 top (-y), 1 bottom (+y), 2 left (-x), 3 right (+x).
enum BoundSideDirection : int32_t { kSideTop = 0, kSideBottom = 1, kSideLeft = 2, kSideRight = 3 };

// Localisation modes a bound search tells apart.
enum BoundLocalisationMode : int32_t {
    kLocalisedByConnectedBlocks = 2,
    kLocalisedByStatistics = 4,
    kLocalisedByLines = 8,
    kLocalisedByDirectScan = 16,
};

// True exactly for the groups that name one family (or the usual pairs
// 1D + DataBar, 1D + Micro PDF417, DataMatrix + QR, QR + Micro QR).
bool IsGroupDecided(int32_t group);

// Gives each edge its outward direction from the corner with the smallest y:
// the flatter of the two edges at that corner is the top.
void AssignOutwardDirections(const VL_LineSegmentEnhanced edges[4], int32_t outwardDirections[4]);

// Every edge at least minEdgeLength pixels long (5 by default), and both pairs of opposite
// edges at least 3 pixels apart at both ends and in the order their directions give.
bool AreBoundsWellFormed(const VL_LineSegmentEnhanced edges[4], const int32_t outwardDirections[4],
                         float minEdgeLength = 5.0f);

// Replaces the four edges of a statistics-mode area by a small cross inside the
// box of corners 0 and 2; the passes grow it outward. Corners stay as they are.
void PrepareStatisticsCross(QTX_CodeArea& area);

// Convex, and in both pairs of opposite edges the longer at most 20 times the shorter.
bool IsAreaPlausible(const QTX_CodeArea& area);

// Which half-area test quadrilateral the end-side refit of a 1D area keeps: 1
// when the second scores higher, else 0; -1 when the better one does not lead
// by more than 10.
int ChooseEndSideTestQuad(int score0, int score1);

// DataBar long-side alternatives after an end side moved: the first (from the
// current edge) is kept when only it lies on the border or both do and it
// scores higher; a missing second alternative (no step-start edge) keeps it too.
// Probe-line settings of the bound passes: the whole segment at every pixel,
// runs listed without limit, the last run kept unless dropOpenRun.
BinaryProbeLineParams FullRunSettings(const VLMatrix* image, const VLPoint_<int>& start, const VLPoint_<int>& end,
                                      int startColour, bool dropOpenRun);

bool KeepFirstDataBarSideAlternative(int firstResult, int firstScore, bool hasSecond, int secondResult,
                                     int secondScore);

// Next large step of a DataBar area: 1 (stop) once its finder rows hold both end finders and no
// row of the symbol lies beyond a long side; otherwise 4 (go on), and a stacked symbol with a
// row beyond a long side may take up to ten steps to grow over it.
int DecideDataBarLargeStep(const OnedInfoRecord& info, int32_t& stepLimit);

}  // namespace qtx
}  // namespace velorin
