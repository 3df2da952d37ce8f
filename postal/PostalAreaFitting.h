// The common end of the postal locators: the bars are wrapped in a rotated rectangle whose edge
// 0 runs along the code, the rectangle is verified by probing across the bars, and its ends are
// pushed out to the last bars that still look like the others.
#pragma once

#include <vector>

#include "contour/VLContourImg.h"
#include "geometry/CodeArea.h"
#include "geometry/ProbeLine.h"
#include "locate/ZoneLocator.h"
#include "postal/PostalBarStatistics.h"

namespace velorin {
namespace qtx {

constexpr int kPostalGroup = 512;
constexpr int kPostalMultiState = 3;
constexpr int kPostalRejected = 4;

// Whether the region asks for two-track Pharmacode (few bars, possibly taller than long).
bool IsTwoTrackRequested(const VLContourImg* region);

// Probe of the binary image between two points with the postal locators' settings.
VL_BinaryImageProbeLine MakePostalProbe(const VLMatrix* image, const VLPoint_<int>& p, const VLPoint_<int>& q,
                                        int runMode);

// Minimum-area rotated rectangle of the points, its corners truncated to pixels; its angle in
// whole degrees (truncated). False for fewer than 3 points.
bool GetMinAreaRectOfPoints(const std::vector<VLPoint_<int>>& points, VLPoint_<int> corners[4], int* angle,
                            float* width, float* height);

// 3 a multi-state postal symbol, 4 rejected. With moduleSize the mean bar width of the
// deciding probe is written and the area's barRegularity set.
int ClassifyPostalArea(const VLMatrix* image, QTX_CodeArea& area, bool twoTrack, float* moduleSize);

// Width limits of the bars and spaces that still extend a code of module size m: dark low,
// dark high, light low, light high.
void GetBarEndRunLimits(float m, int limits[4]);

// Walks the runs beyond both ends of the probe while they keep the widths of module size m;
// p and q move to the outermost accepted bars.
void FindBarEndAlongProbe(VL_BinaryImageProbeLine& probe, VLPoint_<int>& p, VLPoint_<int>& q, float m);

class QTXPostalCodeLocatorBase {
public:
    explicit QTXPostalCodeLocatorBase(VLContourImg* region) : m_postalRegion(region) {}
    virtual ~QTXPostalCodeLocatorBase() = default;

    bool FitAreaToBlocks(QTX_CodeArea& area, const ContourBlockZone& group);
    bool FitAreaToBarLines(QTX_CodeArea& area, const std::vector<PostalBarLineRecord>& records);
    bool FinishPostalArea(QTX_CodeArea& area);
    void TightenPostalAreaEdges(QTX_CodeArea& area);
    // Moves the area's ends out to the bars the probes at 20 % and 80 % of its height still meet.
    void ExtendEndsAlongSideProbes(QTX_CodeArea& area, const VLMatrix* image);

    VLContourImg* m_postalRegion;  // not owned
};

}  // namespace qtx
}  // namespace velorin
