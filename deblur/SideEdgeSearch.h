// Moves the four sides of a rough axis-aligned box of a 2D code onto the code's real borders:
// per side the straight line (shifted, tilted up to about ten degrees) across which the grey
// level changes most in the expected direction, then the corners where neighbouring sides meet.
#pragma once

#include "core/VLObject.h"
#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"

namespace velorin {

class VLContourImgBase;

namespace qtx {

struct EdgeSearchContext {
    const VLMatrix* image = nullptr;
    VLContourImgBase* stopContext = nullptr;
    int width = 0;
    int height = 0;
    int polarityMode = 0;  // 0 dark code on light, 1 inverted
    int scoreMode = 0;     // 0 or 1: acceptance thresholds of ScoreEdgeLine
};

// Sides are 0 top, 1 right, 2 bottom, 3 left. Polarity 1: the side of larger index is lighter.
int ScoreEdgeLine(const EdgeSearchContext& ctx, const VL_LineSegmentEnhanced& line, bool polarity, int lightLevel,
                  bool countOff, int depth);
bool BestParallelShift(const EdgeSearchContext& ctx, bool polarity, const VL_LineSegmentEnhanced& side, int a,
                       int lightLevel, VL_LineSegmentEnhanced& out);
bool BestTilt(const EdgeSearchContext& ctx, bool polarity, const VL_LineSegmentEnhanced& side, float angle,
              int lightLevel, VL_LineSegmentEnhanced& out);
// angle < 0: tilt as far as range. barred: 1 no negative shifts, 2 no positive shifts. A stop
// writes (-1, -1)-(-1, -1).
bool BestShiftAndTilt(const EdgeSearchContext& ctx, bool polarity, const VL_LineSegmentEnhanced& side, int range,
                      float angle, int lightLevel, VL_LineSegmentEnhanced& out, int barred, bool fine);
// band {y0, y1, x0, x1}, clamped in place; lightStart is where the light grey mode begins.
bool MeasureBandLightLevel(const VLMatrix& image, int band[4], int* darkEnd, int* lightStart);
bool FitEdgeInBinaryBand(const VLMatrix& binaryBand, const int band[4], const VL_LineSegmentEnhanced& side,
                         VL_LineSegmentEnhanced& out, int sideIndex);
bool SameSegment(const VL_LineSegment& a, const VL_LineSegment& b);
// box {top, bottom, left, right}; corners out top-right, top-left, bottom-left, bottom-right;
// limit (may be null) four corners the bands must stay inside.
bool FindSideEdgeInBand(EdgeSearchContext& ctx, const int box[4], int a, bool binarizedFit, int polarityMode,
                        int scoreMode, VLPoint_<float> corners[4], int variant, bool inwardOnly,
                        const VLPoint_<int>* limit);
// Moves a line towards the image border on its side until it crosses few black pixels (no caller).
bool FindClearLineTowardsBorder(const VLMatrix& binary, VL_LineSegmentEnhanced& line, int side);

}  // namespace qtx
}  // namespace velorin
