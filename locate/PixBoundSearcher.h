// The context every stage uses to move one side line of a code area onto the
// code's real edge over one binary image: it picks the boundary detector that
// suits the area and offers the side-line judgements and line tools.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"
#include "locate/PixBoundDetector.h"
#include "locate/SideLineJudge.h"

namespace velorin {
namespace qtx {

class QtxImgROI;

class PixBoundSearcher {
public:
    explicit PixBoundSearcher(const VLMatrix* image);
    // The region's binary image (width and height 0 when it has none).
    explicit PixBoundSearcher(QtxImgROI* region);
    PixBoundSearcher(const PixBoundSearcher&) = delete;
    PixBoundSearcher& operator=(const PixBoundSearcher&) = delete;
    ~PixBoundSearcher() = default;

    PixBoundDetector& SelectDetector();

    // Copies the current settings into the chosen detector and runs its
    // search; always true.
    bool SearchBoundOnProbeLine(const VL_LineSegmentEnhanced& startLine, int side, bool wideSearch, int initialStep,
                                VL_LineSegmentEnhanced& outLine, float& meanInnerRatio, bool& sideJudgement,
                                const VL_LineSegmentEnhanced* referenceLine, bool keepStart, int farDistance,
                                bool oneDMode, int pivotEnd, const int* travelLimits, float* contrast,
                                bool dataBarFlag);

    float SweepSideLine(const int segment[4], int fixedEnd, float innerRatios[2], float outerRatios[2], int side,
                        float bestScore, float stepFactor, VL_LineSegmentEnhanced& outLine, int range, int weight,
                        int step);
    float GetSegmentBlackRatio(const int segment[4], int* runCount) const;
    bool FindUniformSegmentBetween(const VL_LineSegmentEnhanced& reference, int target[4], bool darkColour) const;

    void JudgeSideLine(const int segment[4], int side, bool full, int farDistance, bool lightTarget,
                       LineJudgement& out) const;
    void JudgeSideLineByThirds(const int segment[4], int side, bool full, bool lightTarget, LineJudgement& out) const;
    int CountColourOnPoints(const std::vector<VLPoint_<int>>& points, int first, int end, int colour,
                            int* transitions) const;
    std::vector<VLPoint_<int>> ShiftPointList(const std::vector<VLPoint_<int>>& points, int side,
                                              int distance) const;
    bool IsBusierOutside(const std::vector<VLPoint_<int>>& points, int side) const;
    bool CountLinePartsAndRuns(const std::vector<VLPoint_<int>>& points, LinePartsAndRuns& out) const;

    QtxImgROI* region;
    const VLMatrix* image;
    int32_t width;
    int32_t height;
    const uint8_t* sideFlags;  // owner's four per-side 1D bytes
    QTX_CodeArea* codeArea;
    float distanceThreshold;
    int32_t mode;
    int32_t sideIndex;
    int32_t sideLines[4][4];
    float sideValues[4];
    int32_t transitionFloors[4];

    PixBoundDetector genericDetector;
    PixBoundDetector_1D oneDDetector;
    PixBoundDetector_PDF417 pdf417Detector;
    PixBoundDetector_MaxiCode maxiCodeDetector;

private:
    SideLineImage ImageView() const;
};

}  // namespace qtx
}  // namespace velorin
