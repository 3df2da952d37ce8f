// The box of a 2D code covered by two trees of axis strips (rows and columns). Halves and
// quarters of the strips vote for the extrema they share, so the module lines that run through
// the whole code outweigh noise; the box refinement reads module sizes and outer lines from them.
#pragma once

#include <cstddef>
#include <vector>

#include "core/VLObject.h"
#include "deblur/RegionOfInterest1D.h"
#include "imaging/VLMatrix.h"

namespace velorin {

class VLContourImgBase;

namespace qtx {

class RegionOfInterest2D : public VLObjectBase {
public:
    typedef std::vector<VLRef<RegionOfInterest1D>> StripTree;  // level order: node k splits into 2k+1, 2k+2

    // box {top, bottom, left, right}; margins {rows, columns} reach past the box for the strip ends.
    // The strips, and those split from them, stop summing pixels when stopContext's budget ends.
    RegionOfInterest2D(const VLMatrix* image, const int box[4], const int margins[2],
                       VLContourImgBase* stopContext = nullptr);
    ~RegionOfInterest2D() override;

    // Splits the deepest level of both trees. This and the two below end early, leaving the
    // trees unfinished, once the budget is spent: Expired() tells.
    bool Subdivide();
    void SetModuleSizes(const float sizes[2]);
    void MatchAllExtremaWeights();
    bool Expired() const;

    static void MatchExtremaWeights(RegionOfInterest1D& a, RegionOfInterest1D& b, float m);
    // Spacing of the strongly weighted peaks of strips [first, end); -1 when no peak is weighted.
    static float StrongPeakSpacing(const StripTree& strips, size_t first, size_t end);

    const VLMatrix* image;
    int width;
    int height;
    int box[4];
    int level = 0;
    StripTree rowRegions;
    StripTree columnRegions;
    float moduleSizes[2] = {-1.0f, -1.0f};
    VLContourImgBase* stopContext;
};

// Mean of the values after dropping the largest ones that widen the spread; 0 for fewer than 2.
float RobustMeanTrimTop(const float* values, int count);
// Mean gap after trimming outliers at the top; -1 for fewer than 2 gaps.
float TrimmedGapMean(std::vector<int> gaps);
// Whether the three lines around position are as light as the light end of the neighbourhood.
bool IsLightLine(const VLMatrix* image, int position, bool horizontal, int alongStart, int alongEnd, int moduleSize);

// Measures the module size per axis over box (in/out, {top, bottom, left, right}) and, unless
// mode is 4, moves the sides onto the outer module lines. limit: optional corners clockwise from
// the top-left that the sides must stay inside. floorRatio: valley floor width over module size.
bool RefineCodeBoxByGridLines(const VLMatrix* image, int box[4], const float moduleIn[2], float moduleOut[2],
                              float floorRatio[2], VLContourImgBase* stopContext, const VLPoint_<int>* limit,
                              int mode);

}  // namespace qtx
}  // namespace velorin
