// Types the rectangles of one row of characters or postal bars by the four guide lines their
// tops and bottoms touch: 0 ascender line, 1 mean line, 2 baseline, 3 descender line.
#pragma once

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "contour/QuadWarp.h"
#include "core/VLObject.h"
#include "geometry/ContourLine.h"

namespace velorin {

enum CharRectType : int32_t {
    CRT_ASCENDER = 0,   // ascender line to baseline
    CRT_XHEIGHT = 1,    // mean line to baseline
    CRT_DESCENDER = 2,  // mean line to descender line
    CRT_FULL = 3,       // ascender line to descender line
    CRT_UNDECIDED = 4,
};

// A label not given yet.
constexpr int kNoCharRectLabel = INT_MIN;

struct GuideLineContact {
    bool isSet = false;
    int32_t x = 0;
    int32_t y = 0;
};

struct CharRectRecord {
    int32_t groupLabel = kNoCharRectLabel;
    int32_t rectType = CRT_UNDECIDED;
    int32_t topLine = -1;
    int32_t bottomLine = -1;
    GuideLineContact lineContacts[4];
    VLPoint_<int> topPoint;     // middle of the top edge
    VLPoint_<int> bottomPoint;  // middle of the bottom edge
    const VLRect* sourceRect = nullptr;  // the caller's rectangle, not owned
};

typedef std::vector<CharRectRecord*> CharRectGroup;
typedef std::vector<VLPoint_<int>> GuidePointList;

// Local maxima (index, value) in increasing index; index 0 never counts, the last index
// counts when it rises above its neighbour, a plateau reached by a strict rise gives its
// first index.
std::vector<std::pair<int, int>> FindHistogramPeaks(const int* values, int count);
// How far two heights of a row may differ and still be taken as one.
float HeightTolerance(int height);
// Replaces the line by a fit through the points when the fit reaches the degree it asked for.
void FitGuideLine(VLRef<VL_PolynomialCurve>& line, const GuidePointList& points, int degree, int minPoints);

class VLCharRectTypeFilter : public VLObjectBase {
public:
    // The rectangles stand left to right and must outlive the filter unchanged.
    explicit VLCharRectTypeFilter(const std::vector<VLRect>& rects);
    ~VLCharRectTypeFilter() override;

    // types: one CharRectType per rectangle; 4 asks the filter, others are kept as given.
    // mode 3 pairs heights from three peaks, any other mode from two. outLines gets the four
    // guide lines (null where none was fitted).
    void Run(std::vector<int>& types, VLRef<VL_PolynomialCurve> outLines[4], int mode, int curveDegree,
             float gapFactor);

    void ComputeHeightStatistics(int mode);
    int ComputeStepTolerance() const;
    void SplitIntoGroups(int threshold);
    void ClassifyPass(int curveDegree);

    // Provisional types from runs of similar height; false when the labels do not settle on
    // the type numbers.
    bool LabelGroup(CharRectGroup& group, int tol, int step, bool merged);
    int InferNeighbourLabel(const CharRectRecord& a, const CharRectRecord& b, int tol, int step) const;
    bool NormaliseGroupLabels(CharRectGroup& group, int tol) const;
    static void ApplyLabelsAsTypes(CharRectGroup& group);

    static void SetContactsFromTypes(CharRectGroup& group);
    void ComputeTypeHeights();
    void InferMissingContacts(CharRectGroup& group) const;
    void FitGuideLines(GuidePointList lists[4], int degree);
    bool ClassifyByGuideLines(CharRectRecord& record, int nearest[2], int tol) const;
    bool RefineUndecided(GuidePointList lists[4], int degree, int tol);

    std::vector<CharRectRecord> charRecords;
    std::vector<CharRectGroup> rectGroups;
    VLRef<VL_PolynomialCurve> guideLines[4];
    int32_t shortHeight;
    int32_t tallHeight;
    int32_t modeHeight;
    int32_t stepTolerance;
    int32_t typeHeights[3];

    static constexpr float kPairRatioLow = 0.33f;
    static constexpr float kPairRatioHigh = 0.67f;

private:
    struct HeightRun {
        std::vector<CharRectRecord*> records;
        int mean = 0;
        bool done = false;
        bool leftTried = false;
        bool rightTried = false;
    };
    void SeedRunLabels(std::vector<HeightRun>& runs, int label, int reference, int tol, int step,
                       bool bestOnly) const;
    int CountUndecided() const;
};

}  // namespace velorin
