// The postal member of the direct-scan locators: from a row stretch of regular narrow bars it
// straightens the scan line across the bars, finds the symbol's two long edges and probes beyond
// them for the zones of the ascending and descending bars. The area carries its reference lines
// (centre line, then one per side zone) and postal kind 0 (two-state) or 2 (four-state).
#pragma once

#include "scan/DirectScanLocatorBase.h"

namespace velorin {
namespace qtx {

class QTXPostCodeDirectScanLocator : public QTXDirectScanLocatorBase {
public:
    explicit QTXPostCodeDirectScanLocator(QtxImgROI* region) : QTXDirectScanLocatorBase(region) {}

    // True when an area with a postal kind was stored as the current area.
    bool ScanRow(int y, int x1, int x2);

    // Extends the bar count beyond both ends of the probe while the runs keep their widths
    // (a mean dark, b mean light); p and q move to the outermost bars. Returns the bar pitch.
    float CountBarsAlongProbe(VL_BinaryImageProbeLine& probe, VLPoint_<int>& p, VLPoint_<int>& q, int& dark,
                              int& light, float a, float b) const;
    // The symbol's two long edges on both sides of the scan segment; true when they run parallel
    // within 10 degrees.
    bool FindCodeEdges(VL_LineSegmentEnhanced edges[2], const VL_LineSegmentEnhanced& scan, int bars) const;

    // Regular bar runs along the segment: dark and light counts and mean widths, regularity.
    struct Judged {
        bool regular = false;
        int dark = 0, light = 0;
        float darkMean = 0.0f, lightMean = 0.0f, regularity = 0.0f;
    };
    Judged Judge(const VL_BinaryImageProbeLine& probe, bool force) const;
    VL_BinaryImageProbeLine Probe(const VL_LineSegmentEnhanced& segment) const;
};

}  // namespace qtx
}  // namespace velorin
