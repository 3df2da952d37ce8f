// Classifier of QR and Micro QR areas: finder patterns at the corners and the
// timing patterns between them decide the layout and the verdict.
#pragma once

#include <cstdint>
#include <vector>

#include "classify/BarcodeFormatClassifier.h"
#include "geometry/ProbeLine.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

struct QRCornerRecord {
    int32_t state = 2;  // 0 from the area, 1 found here, 2 none
    CodeAreaSideRecord evidence;
};

struct TimingSegmentRecord {
    int32_t state = 2;  // 0 confirmed between two finders, 1 from the area or a searched finder, 2 none
    VLPoint_<int> start = VLPoint_<int>(-1, -1);
    VLPoint_<int> end = VLPoint_<int>(-1, -1);
    float moduleSize = -1.0f;
    int32_t score = -1;
};

// One finder-like group of runs on one probe line.
struct FinderHit {
    int32_t kind = 0;  // 0 clean 1:1:3:1:1, 1 outer runs merged in pairs, 2 centre split
    bool along = true;
    int32_t linePos = 0;
    int32_t startPos = 0;
    int32_t centrePos = 0;
    std::vector<ProbeLineRun> runs;
    int32_t width = 0;
    int32_t lineIndex = 0;
    int32_t firstRun = 0;
    int32_t endRun = 0;
    int32_t score = 0;
};

struct FinderHitGroup {
    std::vector<int32_t> alongHits;
    int32_t firstLinePos = 0;
    int32_t centrePos = 0;
    float module = 0.0f;
    int32_t kind = 0;  // 3: confirmation failed
    std::vector<int32_t> crossHits;
    int32_t score = 0;
};

struct CornerScan {
    const VLMatrix* image = nullptr;
    VL_Quad turnedQuad;
    std::vector<VL_BinaryImageProbeLine> lines;
    std::vector<FinderHit> hits;
    std::vector<FinderHitGroup> groups;
};

// Outcome of a timing-line check (the kinds of the probe line's width classes).
struct TimingLineResult {
    int32_t kind = 0;
    int32_t score = 0;
    float module = 0.0f;
};

class QRCodeClassifier : public SingleFormatClassifier {
public:
    QRCodeClassifier(QtxImgROI* region, const QTX_CodeArea* area, CImageParameters* imageParameters);

    void ComputeFeatures() override;
    bool ApplyVerdict(QTX_CodeArea& target) override;
    void AfterVerdict() override {}

    // Adds the finder-like hits of one line to hits; true when one was added.
    static bool FindFinderHitsOnLine(const VL_BinaryImageProbeLine& line, int lineIndex, bool along, int linePos,
                                     std::vector<FinderHit>& hits);

    int GetFinderCount() const { return finderCount; }
    int GetLayoutKind() const { return layoutKind; }
    int GetLayoutScore() const { return layoutScore; }
    int GetMissingCorner() const { return missingCorner; }
    const QRCornerRecord& GetCorner(int i) const { return corners[i & 3]; }
    const TimingSegmentRecord& GetSideSegment(int corner, int k) const { return sideSegments[corner & 3][k & 1]; }

private:
    void SearchMissingFinders();
    bool SearchFinderInCorner(CornerScan& scan, int maxLines, CodeAreaSideRecord& result);
    void GroupFinderHits(CornerScan& scan, int along, int across);
    bool FinderHitFitsGroup(const CornerScan& scan, const FinderHitGroup& group, const FinderHit& hit, int along,
                            int across) const;
    void AddFinderHitToGroup(CornerScan& scan, FinderHitGroup& group, int hitIndex);
    void ScoreFinderHitGroup(const CornerScan& scan, FinderHitGroup& group, int along) const;
    bool ConfirmFinderHitGroup(FinderHitGroup& group, CornerScan& scan, CodeAreaSideRecord& result);
    void CheckSidesBetweenFinders();
    TimingLineResult CheckTimingLine(const VLPoint_<int>& P, const VLPoint_<int>& Q, const int shifts[5],
                                     int runMode) const;
    void DetermineLayout();

    bool HasFinder(int corner) const { return corners[corner & 3].state != 2; }
    bool TimingCounts(int a, int* score) const;

    int32_t finderCount;
    QRCornerRecord corners[4];
    int32_t timingSides;
    TimingSegmentRecord sideSegments[4][2];  // [k][0] toward corner k+1, [k][1] toward corner k-1
    int32_t layoutRun[4];
    int32_t layoutKind;
    int32_t layoutScore;
    int32_t missingCorner;  // -1 until a layout names it
    std::vector<CornerScan> cornerScans;
    bool qrAtStart;
    bool microQrAtStart;
};

}  // namespace qtx
}  // namespace velorin
