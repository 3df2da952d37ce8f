// Repairs the finder-pattern records of a located QR area before it is read: weak patterns are
// confirmed by the timing patterns between finders, and one or two missing patterns are
// constructed from the confirmed ones, the area's edge lines and probe lines.
#pragma once

#include <vector>

#include "contour/VLContourImgBase.h"
#include "geometry/CodeArea.h"
#include "geometry/ProbeLine.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

class QRAreaComplement {
public:
    QRAreaComplement(const VLRef<VLMatrix>& stdImage, QTX_CodeArea* codeArea, VLContourImgBase* contourImage);

    // True when three good patterns result, or when a construction completed the missing
    // slots at once. The records are changed in place either way.
    bool Run();

    // Centre of the pattern's corner module facing the symbol's inside; false for slots
    // outside 0..3.
    static bool GetAnchor(int slot, const CodeAreaSideRecord& pattern, VLPoint_<int>& anchor);
    // Re-estimates the module size b from the runs of a probe line along timing modules.
    static void RefineModuleSize(const std::vector<ProbeLineRun>& runs, float& b);

    VLRef<VLMatrix> stdImage;
    VLMatrix binImage;
    CodeAreaSideRecord* patterns;
    CodeAreaLineRecord* edgeLines;  // two per slot: towards the next corner, towards the previous
    VLContourImgBase* contourImage;
    float moduleSize[2];  // along y, along x

private:
    struct Slot {
        int slot;
        bool good;
    };

    bool Stop() const;
    bool Binarise();
    // Step 1 of the run: present and good slots, module sizes summed over the good ones.
    void Classify();
    void ConfirmWeakPatterns();
    void ConfirmNeighbours(int a, int b);
    void ConfirmDiagonal(int slot);
    bool ConstructFromOne(int K);
    bool ConstructFromTwo(int L, int K);
    void FindTimingLineEnd(int K, int t, int j, VLPoint_<int>& E);
    int Runs(const VL_LineSegment& segment) const;
    VL_BinaryImageProbeLine Probe(const VL_LineSegment& segment) const;
    // Best of a probe series: most runs, ties to the first, the middle one when it has the most.
    static size_t BestOfSeries(const std::vector<int>& counts);
    void Complete(int slot, const VLPoint_<int>& centre);
    VLPoint_<int> Inward(int slot, float distance) const;
    float MeanModule() const { return 0.5f * (moduleSize[0] + moduleSize[1]); }
    float& ModuleAlong(const VL_LineSegment& s);
    static bool HasSupport(const CodeAreaLineRecord& r) { return r.score >= 1; }
    VL_LineSegmentEnhanced AreaSide(int from, int to) const;

    QTX_CodeArea* area;
    std::vector<int> good;
    std::vector<Slot> present;
    float m;
    bool binarised;
};

}  // namespace qtx
}  // namespace velorin
