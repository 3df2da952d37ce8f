// Extends a side of a partly located code over a large gap: measures along
// probe lines running outward how far the code's dark elements continue,
// jumps the side out by that distance and refines it in small steps.
#pragma once

#include <cstdint>
#include <vector>

#include "classify/SmallStepBoundAdjuster.h"
#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "geometry/ProbeLine.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

struct ExtensionDisInfo {
    VLRef<VL_BinaryImageProbeLine> probeLine;
    float blackRatio = 0.0f;
    int32_t distance = -1;  // probe points
    int32_t x = -1;
    int32_t y = -1;
    int32_t runIndex = -1;
    int32_t firstLongRun = 0;
    int8_t lineIndex = 0;
    // Runs after smoothing, as (start index, length, colour).
    std::vector<ProbeLineRun> smoothedRuns;
};

class ExtensionCalculator;

class LargeDisExtendBdAdjuster : public SmallStepBoundAdjuster {
public:
    LargeDisExtendBdAdjuster(QTX_CodeArea* area, const VLMatrix* image, const int32_t* outwardDirections,
                             const VL_LineSegmentEnhanced* startLines);
    ~LargeDisExtendBdAdjuster() override = default;

    void ResetExtension();
    void InitExtensionSettings(bool later);
    const std::vector<int32_t>& SelectSidesToExtend();
    const std::vector<int32_t>& GetOtherSides() const { return otherSides; }
    void SetMaxExtension();
    int ExtendBdLine(int side, const VL_LineSegmentEnhanced* startFrom);
    void RetractExtendedSides();
    int EstimateLinearModuleSize(int side, int* widestRun);
    // True when a finder record of the confirmed DataBar area's rows lies beyond side s.
    bool FinderRowsBeyondSide(int s) const;
    // How far a finder of the confirmed DataBar area's rows that side s cuts through reaches
    // beyond it (0 when the side cuts none).
    float ReachOfFinderCutBySide(int s) const;
    // Moves long side 0 or 2 of a stacked DataBar area over a row of the same symbol beyond
    // it (an Expanded finder of the area's module and direction, or for a DataBar Stacked row,
    // and for a Stacked Omnidirectional row the classifier found beyond it, the mirrored DataBar
    // finder); returns the distance moved, 0 when no such row lies there.
    int ReachOverNeighbourRow(int side);
    // Categories: 1 near or outside, 2 far, 3 between; needs both finder
    // flags and a module size. False when it cannot tell.
    static bool GetDataBarFinderSideDistances(const QTX_CodeArea& area, int categories[2], float distances[2]);

    float maxBlackInterval[4];
    float minExtensionRun[4];
    std::vector<int32_t> extendSides;
    std::vector<int32_t> otherSides;
    int32_t maxExtension[4];
    VL_LineSegmentEnhanced savedEdges[4];

private:
    // Lines fitted through the extension lines' ends: the later steps of a pass often measure
    // the same ends again, and a robust fit costs far more than the lookup.
    struct EndsFit {
        std::vector<VLPoint_<int>> ends;
        VL_LineSegmentEnhanced line;
    };
    std::vector<EndsFit> endsFits;
    const VL_LineSegmentEnhanced& FitThroughEnds(const std::vector<VLPoint_<int>>& ends);
};

// Rules of the extension distance, exposed for the tests and the bound pass.
namespace extension {

// Smoothed runs of a probe line: runs of at most w samples merge, together
// with the run after them, into the previous kept run.
void SmoothRuns(const std::vector<ProbeLineRun>& runs, int w, std::vector<ProbeLineRun>& out);
// Distance D from three measured distances (sorted largest first in place);
// agreed when all three lie within 4. Returns -1 when none is taken yet.
int PickThreeLineDistance(int d[3], bool& agreed);
// Caps D by the mean extended side length A and the side length l.
int CapExtensionDistance(int distance, int meanExtendedLength, int sideLength, int maxExtension);
bool ConfirmEndOnLine(const VL_BinaryImageProbeLine& line, int index, float maxBlackInterval, float moduleSize);

}  // namespace extension
}  // namespace qtx
}  // namespace velorin
