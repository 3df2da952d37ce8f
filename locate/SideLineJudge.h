// Judging one side line of a code area against the pixels just inside and just
// outside it, and the line tools the boundary search shares: a sweep about one
// end, the black ratio of a segment and a clean segment between two guides.
// The rules live here once, over an image view; the boundary searcher and the
// boundary detector give them their entry points.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// Side codes: 0 upper (outward -y), 1 lower (+y), 2 left (-x), 3 right (+x).
// The side code of a quadrilateral's edge i (edge 0 on top, clockwise).
inline int SideCodeOfEdge(int i) {
    static const int kCodes[4] = {0, 3, 1, 2};
    return kCodes[i & 3];
}
// Verdicts: 1 on the edge, 2 the code goes on outward, 3 outside.

// Target-colour counts of one shifted copy of a side line.
struct LineColourCounts {
    int32_t firstHalf = 0;
    int32_t secondHalf = 0;
    int32_t middleThird = 0;
    float firstRatio = 0.0f;
    float secondRatio = 0.0f;
    int32_t firstTransitions = 0;
    int32_t secondTransitions = 0;
};

struct LineJudgement {
    int32_t verdict = 1;
    int32_t tilt = 0;  // +1 the code covers the first half more, -1 the second
    LineColourCounts inner;
    LineColourCounts outer;
    LineColourCounts far;  // only the two half counts
    int32_t endHint = -1;  // three-part judgement: 0 code ends at the first end, 1 at the last
};

// The image and owner settings the rules read.
struct SideLineImage {
    const VLMatrix* image = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mode = 0;       // owner mode; 4 switches on the transition floor
    int32_t sideIndex = -1;  // which of the floors applies
    const int32_t* transitionFloors = nullptr;  // four per-side floors, may be null

    static SideLineImage Of(const VLMatrix* image, int width, int height, int mode, int sideIndex,
                            const int32_t* floors) {
        SideLineImage v;
        v.image = image;
        v.width = image ? width : 0;
        v.height = image ? height : 0;
        v.mode = mode;
        v.sideIndex = sideIndex;
        v.transitionFloors = floors;
        return v;
    }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && image; }
    // 0 dark, 255 light (any non-zero pixel is light).
    int Colour(int x, int y) const { return image->Data()[static_cast<size_t>(y) * image->Step() + x] ? 255 : 0; }
};

struct LinePartsAndRuns {
    int32_t firstHalfDark = 0;
    int32_t secondHalfDark = 0;
    int32_t middleThirdDark = 0;
    std::vector<int32_t> runLengths;
    int32_t firstColour = -1;
    int32_t runsBeforeMiddle = 0;
    int32_t runsFromMiddle = 0;
};

// Called by the sweep for every candidate that beats the best score.
using SweepCandidateSink = void (*)(void* owner, const int segment[4], const LineJudgement& judgement);

namespace sideline {

// The sampling of both judgements: Bresenham points with step span / 256 + 1.
void SampleLinePoints(int x1, int y1, int x2, int y2, std::vector<VLPoint_<int>>& points);

void JudgeSideLine(const SideLineImage& img, const int segment[4], int side, bool full, int farDistance,
                   bool lightTarget, LineJudgement& out);
void JudgeSideLineByThirds(const SideLineImage& img, const int segment[4], int side, bool full, bool lightTarget,
                           LineJudgement& out);
int CountColourOnPoints(const SideLineImage& img, const std::vector<VLPoint_<int>>& points, int first, int end,
                        int colour, int* transitions);
std::vector<VLPoint_<int>> ShiftPointList(const std::vector<VLPoint_<int>>& points, int side, int distance);
bool IsBusierOutside(const SideLineImage& img, const std::vector<VLPoint_<int>>& points, int side);
bool CountLinePartsAndRuns(const SideLineImage& img, const std::vector<VLPoint_<int>>& points,
                           LinePartsAndRuns& out);
// Returns the best score; bestSegment and best take the best candidate when
// one beats bestScore (untouched otherwise).
float SweepSideLine(const SideLineImage& img, const int segment[4], int fixedEnd, int side, float bestScore,
                    float stepFactor, int range, int weight, int step, int bestSegment[4], LineJudgement* best,
                    SweepCandidateSink sink, void* owner);
// Share of dark points among the sampled points inside the image (0 when
// none is); runs, when given, receives 1 + the colour changes between them.
float GetSegmentBlackRatio(const SideLineImage& img, const int segment[4], int* runs);
bool FindUniformSegmentBetween(const SideLineImage& img, const VL_LineSegmentEnhanced& reference, int target[4],
                               bool darkColour);

}  // namespace sideline
}  // namespace qtx
}  // namespace velorin
