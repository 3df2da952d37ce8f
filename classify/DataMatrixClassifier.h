// Classifier of DataMatrix areas: each side is probed at a few depths for a
// solid leg of the L or a clock track, and the four border types are judged
// under the possible corners of the L.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "classify/BarcodeFormatClassifier.h"
#include "geometry/ProbeLine.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

enum DataMatrixBorderType : int32_t {
    SolidEdge = 0,
    ClockTrack = 1,
    IrregularClockTrack = 2,  // set only by the verdict
    PatternTowardEnd = 3,
    PatternTowardStart = 4,
    Undecided = 5,
};

struct DataMatrixSideResult {
    int32_t depth;
    int32_t state;
    float module;
    int32_t coverage;
    int32_t score;
};

struct DataMatrixSideProbe {
    int32_t state = Undecided;
    int32_t depth = 0;
    int32_t runMode = 0;
    int32_t savedState = Undecided;
    float module = -1.0f;  // for a solid side the thickness of the solid band
    std::vector<DataMatrixSideResult> resultCacheRunMode1;
    std::vector<DataMatrixSideResult> resultCacheRunMode0;
    std::vector<DataMatrixSideResult> resultCacheRunMode3;
    VL_Quad turnedQuad;  // edge 0 is the side's edge
    BinaryProbeLineParams lineSettings;
    int32_t coverage = 0;
    std::map<int32_t, VL_BinaryImageProbeLine> lineCacheFlagged;
    std::map<int32_t, VL_BinaryImageProbeLine> lineCacheUnflagged;
    std::map<int32_t, VL_BinaryImageProbeLine> lineCacheRunMode0;
    int32_t score = 0;
    int32_t foundDepth = 0;
    int32_t foundDepth2 = 0;
};

class DataMatrixClassifier : public SingleFormatClassifier {
public:
    DataMatrixClassifier(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* imageParameters);

    // Writes the verdict into the area given at construction.
    void ComputeFeatures() override;
    // Writes nothing; true when the area may still hold a family.
    bool ApplyVerdict(QTX_CodeArea& target) override;
    void AfterVerdict() override {}

    // Border type of a run list (module, coverage and score keep their value
    // where the type writes none; coverage only grows).
    static int ClassifyRunPattern(const std::vector<ProbeLineRun>& runs, bool startsBlack, int span, float& module,
                                  int& coverage, int& score);
    // Merges every inner run of the colour shorter than g into its neighbours.
    static void RemoveShortRuns(std::vector<ProbeLineRun>& runs, int g, int colour);
    static bool CheckAlternatingRuns(const std::vector<ProbeLineRun>& runs, int& count, float& m);

    const int32_t* GetDepthSteps() const { return depthSteps; }
    const DataMatrixSideProbe& GetSide(int i) const { return sides[i & 3]; }

private:
    const VL_BinaryImageProbeLine& GetSideProbeLine(int side, int depth, int expected, int runMode);
    int ClassifySideLine(const VL_BinaryImageProbeLine& line, float& module, int& coverage, int& score,
                         int expected) const;
    void EvaluateSide(int side, int depth, int runMode, int expected);
    float GetSideBlackRatio(int side, int depth, int runMode, bool* inside);
    bool HasQuietZoneOutside(int side);
    static void TiltSideSegment(const VL_Quad& quad, int edge, bool sideFlag, int selector, int distance,
                                VL_LineSegmentEnhanced& out);
    void TraceClockTrackAlongSide(int i);
    bool CheckSidePiece(int j, const VLPoint_<int>& p, const VLPoint_<int>& q, int& count, float& m) const;
    bool ApplyVerdictToArea(QTX_CodeArea& target);

    int32_t depthSteps[7];
    DataMatrixSideProbe sides[4];
    QTX_CodeArea* sourceArea;
    bool deformationModesOn;
};

}  // namespace qtx
}  // namespace velorin
