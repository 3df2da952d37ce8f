// Moves one side of a located code area in small steps and small rotations
// until it lies on the real border of the code: each position is judged from
// its neighbour lines, and the verdict decides the next move.
#pragma once

#include <cstdint>
#include <vector>

#include "classify/BdProbeLineWithNeighbour.h"
#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// Bound-line results: 1 on the border, 2 inside the code, 3 outside, 4 on a
// DataMatrix pattern border.

class BdAdjusterBase : public VLObjectBase {
public:
    BdAdjusterBase(QTX_CodeArea* area, const VLMatrix* image);
    ~BdAdjusterBase() override = default;

    QTX_CodeArea* codeArea;
    bool lineChanged;
    const VLMatrix* binImage;
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t refChangeCount;
};

struct BdMove {
    int32_t step = 0;
    int32_t rotate = 0;
    bool startFree = true;
    bool endFree = true;
    int32_t pendingLine[4] = {-1, -1, -1, -1};
};

class SmallStepBoundAdjuster : public BdAdjusterBase {
public:
    SmallStepBoundAdjuster(QTX_CodeArea* area, const VLMatrix* image, const int32_t* outwardDirections,
                           const VL_LineSegmentEnhanced* startLines);
    ~SmallStepBoundAdjuster() override = default;

    // Returns the distance from the side's old to its new midpoint. rangeLimit
    // and rotateUnit below 1 are derived; maxStepSize below 1 is the step size.
    int AdjustBdLine(const VL_LineSegmentEnhanced& sideLine, int sideIndex, int stepSize, int rangeLimit,
                     int rotateUnit, int maxStepSize);
    // The detector's form: the area's edge of that side, derived limits.
    int AdjustBdLine(int sideIndex, int stepSize);
    bool NeedAdjustBound(int sideIndex);
    float CalcSimilar1DModuleSize(int sideA, int sideB, int* widestRun);

    // Judgement of a side line.
    void JudgeBdLine(BdProbeLineWithNeighbour& line, int side);
    bool IsGoodBdLine(BdProbeLineWithNeighbour& line, int side, int* score);
    bool IsGoodDataMatrixBdLine(BdProbeLineWithNeighbour& line, int side, int* score);
    bool IsBdLineGood(BdProbeLineWithNeighbour& line, int side, int* score);
    bool IsBoundGood(int side, int* score, int* boundaryResult = nullptr);
    void EnsurePatternScore(BdProbeLineWithNeighbour& line, int side);
    void CalcPatternScore(BdProbeLineWithNeighbour& line, int side);
    void JudgeResultLine(int side);
    bool NeedAdjustQRBound(int side);
    void InitQREndShifts();
    void AdjustQRBoundByFixedVertex(int side, BdProbeLineWithNeighbour& line,
                                    const VL_LineSegmentEnhanced& reference);
    // The detector's form: works on the area's edge of that side.
    void AdjustQRBoundByFixedVertex(int side, const VL_LineSegmentEnhanced& reference);
    static VLPoint_<int> FindPatternRunEnd(const VL_LineSegmentEnhanced& segment, const VLMatrix* image,
                                           int selector, float moduleSize);
    static VLPoint_<int> FindLongRunEnd(const VL_LineSegmentEnhanced& segment, const VLMatrix* image, float value);

    // Next-iteration rules.
    bool CalcNextIter(BdProbeLineWithNeighbour& line);
    void FinishWithBestLine();
    void SetResultBdLine(const BdProbeLineWithNeighbour& line);
    float SearchBestRotation(BdProbeLineWithNeighbour& line, int fixedEnd, int direction,
                             BdProbeLineWithNeighbour& output, int stepCount, float scale, float contrastSign,
                             int unitOverride);

    const int32_t* outwardDirections;
    int32_t sideIndex;
    VL_LineSegmentEnhanced sideLine;
    const VL_LineSegmentEnhanced* startLines;
    int32_t stepSize;
    int32_t maxStepSize;
    int32_t rotateUnit;
    int32_t mayPivotOnStart;
    int32_t mayPivotOnEnd;
    int32_t step;
    int32_t rotate;
    bool startFree;
    bool endFree;
    int32_t pendingLine[4];
    // The pending line is the clear-end turn of a 1D side: later steps start from it.
    bool pendingIsTurn = false;
    BdMove previousMove;
    int32_t inwardAllowance;
    int32_t outwardAllowance;
    int32_t outwardSign;
    double slope;
    int32_t shiftsInY;
    double currentLine[4];
    int32_t accumulatedShift;
    int32_t referenceLine[4];
    int32_t initialLine[4];
    BdProbeLineWithNeighbour probeLine;
    int32_t moduleDistance;
    float innerRatios[2];
    int32_t startOutsideCount;
    int32_t endOutsideCount;
    int32_t alongExtent;
    int32_t acrossExtent;
    BdProbeLineWithNeighbour resultLine;
    BdProbeLineWithNeighbour pixBestLine;
    int32_t pixBestIteration;
    BdProbeLineWithNeighbour patternBestLine;
    BdProbeLineWithNeighbour savedResultLine;
    bool savedResultValid;
    BdProbeLineWithNeighbour insideRunLine;
    bool firstStepBackSeen;
    int32_t iteration;
    int32_t maxIterations;
    int32_t halvingCount;
    int32_t halvingLimit;
    int32_t maxOuterChanges[2];
    int32_t maxOutwardShift;
    int32_t maxMidShift;
    int32_t maxEndShift[2];
    int32_t sideLengths[4];
    int32_t stepUnit;
    int32_t revisitCount;
    int32_t visitedRotateModes;

protected:
    void ResetSideState();
    void InitModuleDistance();
    void InitSearchLimits(int rangeLimit);
    int InitRotateUnit(int side);
    void ApplyNextMove();
    int Direction(int side) const { return outwardDirections ? outwardDirections[side & 3] : side & 3; }
    int GroupOf() const { return codeArea ? codeArea->formatContainer.locatedFormatGroup : 0; }
    float ModuleSize() const { return codeArea ? codeArea->moduleSize : -1.0f; }
    int LocalisationMode() const { return codeArea ? codeArea->localisationMode : -1; }
    bool IsDataMatrixByShape() const;
    bool IsOneDLikeGroup() const;
    void HalveStepSize();

    // Judgement helpers.
    void CheckInnerNeighbours(BdProbeLineWithNeighbour& line, bool lightHalf[2], bool& littleBlack, int& bonus,
                              int& tilt);
    bool IsInsideCode(BdProbeLineWithNeighbour& line, int side, bool* halves);
    bool IsInsideCodeGeneral(BdProbeLineWithNeighbour& line, int side, bool* halves);
    bool CheckThirds(BdProbeLineWithNeighbour& line, const BdProbeResult& neighbour, int* counter);
    bool IsBeyondSolidSide(BdProbeLineWithNeighbour& line, int side);
    bool IsBusyOutward(BdProbeLineWithNeighbour& line);
    int CalcPatternRegularity(BdProbeLineWithNeighbour& line, const BdProbeResult& neighbour, int side,
                              float& period, bool& ok);
    bool IsPatternBoundary(BdProbeLineWithNeighbour& line, int side);
    void OnDataMatrixPatternBoundary(BdProbeLineWithNeighbour& line);

    // Next-iteration helpers.
    bool CheckSearchRange(BdProbeLineWithNeighbour& line, bool endExit[2]);
    bool OnLeaveSearchRange(BdProbeLineWithNeighbour& line, const bool endExit[2]);
    bool NextStepByBoundaryResult(BdProbeLineWithNeighbour& line);
    bool OnBoundaryFound(BdProbeLineWithNeighbour& line);
    bool OnInsideCode(BdProbeLineWithNeighbour& line);
    void StepOutward(BdProbeLineWithNeighbour& line);
    void StepBack();
    bool CalNextIterInSideCodeBoundary_1D(BdProbeLineWithNeighbour& line);
    bool OnPatternBoundary(BdProbeLineWithNeighbour& line);
    bool CheckRotation(BdProbeLineWithNeighbour& line);

    // Lines judged in this search (their four end coordinates) and the rotate modes tried
    // from each; searches visit a few dozen at most, so a flat list beats a map.
    struct VisitedLine {
        int32_t ends[4];
        int32_t rotateModes;
    };
    std::vector<VisitedLine> visitedLines;
    bool stepBackCalled;
    int32_t acceptedStepSum;
    bool stepReduced;
    int32_t outwardRun;
    int32_t insideRunCount;
    int32_t insideRunSum;
    int32_t insideRunSavedShift;
    int32_t rotationCount;
};

}  // namespace qtx
}  // namespace velorin
