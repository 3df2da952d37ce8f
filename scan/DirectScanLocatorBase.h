// The common base of the direct-scan locators: the areas one locator has built, and the
// probe-line tests and geometric steps they share to confirm what the row scan saw.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "geometry/ProbeLine.h"

namespace velorin {
namespace qtx {

class QtxImgROI;
class QTXQRLocatorBase;
struct QRPatternRecord;

// The six-run window of a row scan that looked like a linear code.
struct DirectScanRowHit {
    const int* runWidths = nullptr;  // the ring of the last 8 run widths
    int patternWidth = 0;            // the six runs together
    uint8_t firstRun = 0;            // ring index of the first run
    int startX = 0;
    int row = 0;
    uint8_t firstRunColour = 0;   // 0 dark, 255 light
    uint8_t needsRatioCheck = 0;  // set by the vertical pass's pre-check

    // The pattern's k-th run (k = 0..5).
    int Run(int k) const { return runWidths[(firstRun + k) & 7]; }
};

// A crossing is a segment from the first to the last pixel of a pattern along a probe line.
struct ScanCrossingCandidate {
    VL_LineSegmentEnhanced crossing;
    float score;
};

// min(w / e, e / w); 0 when either is not positive.
float WidthSimilarity(float w, float e);

// The segment's end moved to where the ray from its start through its end leaves the image.
void ExtendRayToImageBorder(VL_LineSegmentEnhanced& line, int cols, int rows);

// Cuts the segment to the part inside a cols x rows image, keeping its direction; false when
// no pixel of it lies inside.
bool ClipSegmentToImage(VL_LineSegmentEnhanced& segment, int cols, int rows);

class QTXDirectScanLocatorBase : public VLObjectBase {
public:
    explicit QTXDirectScanLocatorBase(QtxImgROI* roi);
    ~QTXDirectScanLocatorBase() override;

    // Fails (nothing appended) when an area with the same group and corners was located before.
    bool AcceptCurrentArea();
    void ClearAreas();
    const VLMatrix* Binary() const;
    int ImageWidth() const;
    int ImageHeight() const;
    VLRef<QTX_CodeArea> NewArea() const;

    // Every run of the binary image along the segment.
    void ProbeRuns(const VL_LineSegmentEnhanced& segment, std::vector<ProbeLineRun>& runs, int runMode = 0) const;

    // The finder pattern 1:1:3:1:1 (type 5) with its partial forms 1:5:1 (type 3) and a lone
    // solid run (type 1). Single mode when list is null; list mode fills the list instead.
    bool FindFinderCrossing(const VL_LineSegmentEnhanced& segment, VL_LineSegmentEnhanced* crossing,
                            bool allowPartial, int expected, int* type, bool bounded,
                            std::vector<ScanCrossingCandidate>* list) const;
    bool IsRingPatternCentred(const VL_LineSegmentEnhanced& segment, VL_LineSegmentEnhanced* crossing,
                              bool skipCentre) const;
    void FindRingPatternsOnLine(const VL_LineSegmentEnhanced& segment, std::vector<ScanCrossingCandidate>& list,
                                bool skipCentre) const;
    void RefineCrossingPair(VL_LineSegmentEnhanced& a, VL_LineSegmentEnhanced& b) const;
    bool PushCrossingOutward(VL_LineSegmentEnhanced& segment, int direction, int step,
                             VL_LineSegmentEnhanced* crossing, int expected, bool allowSolid, int* type,
                             bool bigExtension) const;
    bool ExpandFinderBox(VL_LineSegmentEnhanced& a0, VL_LineSegmentEnhanced& a1, VL_LineSegmentEnhanced& b0,
                         VL_LineSegmentEnhanced& b1) const;
    bool CheckBoxSides(const VLPoint_<int> corners[4]) const;
    // Ring mode (Aztec) builds and accepts an area; QR mode appends a finder record.
    bool BuildAreaFromCrossings(const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b,
                                QTXQRLocatorBase* assembly, std::vector<QRPatternRecord>* records);

    // -2 a pixel outside, 0 both halves uniform, 2 both mixed, -1 / 1 one of each.
    static int ClassifySegmentHalves(const VLMatrix& image, const VL_LineSegmentEnhanced& segment);
    static bool AlignSegmentToBarEdge(const VLMatrix& image, VL_LineSegmentEnhanced& segment, int distance,
                                      int direction);
    void FitBarEndEdges(QTX_CodeArea& area, const DirectScanRowHit* hit, int distance) const;
    bool MatchRunPatternOnLine(const VL_LineSegmentEnhanced& segment, const DirectScanRowHit& hit,
                               VL_LineSegmentEnhanced* crossing, int widths[6], int* patternWidth, float* score,
                               bool longLineMode, int* windowWidth) const;

    QtxImgROI* m_roi;
    VLRef<QTX_CodeArea> m_currentArea;
    std::vector<QTX_CodeArea> m_locatedAreas;
    uint8_t m_aztecRings = 0;  // 1: ring tests use 7-run windows (Aztec)
};

}  // namespace qtx
}  // namespace velorin
