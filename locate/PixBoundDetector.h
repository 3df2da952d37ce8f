// Moves one side line of a code area across the binary image until it lies on
// the code's edge: an adaptive, sign-changing translation with small turns,
// each position judged by the side-line rules; plus the variants for 1D,
// PDF417 and MaxiCode areas.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"
#include "locate/SideLineJudge.h"

namespace velorin {
namespace qtx {

// One judged line position.
struct SideLineState {
    int32_t x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    int32_t verdict = 1;
    LineColourCounts inner;
    LineColourCounts outer;
    LineColourCounts far;

    void Reset();
    void SetLine(int ax1, int ay1, int ax2, int ay2);
    // Inner ratios minus outer ratios.
    float Contrast() const;
};

class PixBoundDetector {
public:
    explicit PixBoundDetector(const VLMatrix* image);
    PixBoundDetector(const PixBoundDetector&) = delete;
    PixBoundDetector& operator=(const PixBoundDetector&) = delete;

    // The search; always true. Outputs: outLine, meanInnerRatio (mean of the
    // result's inner ratios), sideJudgement (JudgeSide) and contrast.
    bool SearchBoundOnProbeLine(const VL_LineSegmentEnhanced& startLine, int side, bool wideSearch, int initialStep,
                                VL_LineSegmentEnhanced& outLine, float& meanInnerRatio, bool& sideJudgement,
                                const VL_LineSegmentEnhanced* referenceLine, bool keepStart, int farDistance,
                                bool oneDMode, int pivotEnd, const int* travelLimits, float* contrast,
                                bool dataBarFlag);

    // Virtual operations in their order.
    virtual void Prepare() {}
    virtual void ResetSideState();
    virtual void ResetBounds();
    virtual void ResetThresholds();
    virtual bool PreCheckSide();
    virtual void CompleteSide(bool& done);
    virtual void ProcessProbeLine();
    virtual bool JudgeSide();
    virtual void OnRoundFinished() {}
    virtual void ApplyRoundResult() {}
    virtual void FinishSide(bool& done);
    virtual void HandleOtherVerdict(bool& done);
    virtual void StepInward(bool& done);
    virtual int GetShortSideHint(int length) { return length; }
    virtual void CommitCurrentLine();

    // Line tools over the detector's image.
    // Commits state first, then every candidate that beats the best score.
    float SweepSideLine(const SideLineState& state, int fixedEnd, int side, float bestScore, float stepFactor,
                        int range, int weight, int step);
    float GetSegmentBlackRatio(const int segment[4]) const;
    bool FindUniformSegmentBetween(const VL_LineSegmentEnhanced& reference, int target[4], bool darkColour) const;

    // Judgements writing into the current state.
    void JudgeSideLine(const int segment[4], int side, bool full, int farDistance, bool lightTarget);
    void JudgeSideLineByThirds(const int segment[4], int side, bool full, bool lightTarget, int& endHint);
    int CountColourOnPoints(const std::vector<VLPoint_<int>>& points, int first, int end, int colour,
                            int* transitions) const;
    std::vector<VLPoint_<int>> ShiftPointList(const std::vector<VLPoint_<int>>& points, int side,
                                              int distance) const;
    bool IsBusierOutside(const std::vector<VLPoint_<int>>& points, int side) const;
    bool CountLinePartsAndRuns(const std::vector<VLPoint_<int>>& points, LinePartsAndRuns& out) const;

    // The state a commit writes: the side result of the side index, or the
    // best state for side index -1.
    SideLineState& ResultState();
    const SideLineState& ResultState() const;
    // Output line and result record take the state.
    void CommitState(const SideLineState& state);

    // Settings copied in by the searcher.
    int32_t sideIndex;
    QTX_CodeArea* codeArea;
    int32_t mode;
    const uint8_t* sideFlags;
    // Per side.
    int32_t sideStatus[4];
    bool fullLineFlags[4];
    int32_t longestFullLines[4][4];
    float distanceThreshold;
    int32_t initialSteps[4];
    int32_t transitionFloors[4];

    // Parameters of the running search.
    bool oneDMode;
    bool dataBarFlag;  // read by no rule yet
    int32_t step;
    bool keepStart;
    const VL_LineSegmentEnhanced* referenceLine;
    const VL_LineSegmentEnhanced* edgeList;
    const VL_LineSegmentEnhanced* startLine;
    int32_t sideCode;
    const int32_t* sideCodeList;
    int32_t farDistance;
    VL_LineSegmentEnhanced* outputLine;

    VL_LineSegmentEnhanced currentLine;
    float limitA;
    float limitB;
    bool lightColour;
    bool fullMeasurement;
    int32_t verdict;
    int32_t firstVerdict;
    int32_t rotation;
    int32_t maxOuterTransitions[2];
    bool useBest;
    SideLineState firstJudgement;
    bool longLine;
    int32_t rotationUnit;
    int32_t previousRotation;
    float previousInnerRatios[2];
    bool hold;
    bool previousOutward;
    bool desiredOutward;
    int32_t previousHandlerCode;
    int32_t handlerCode;
    int32_t translation;
    int32_t roundLimit;
    bool halving;
    VL_LineSegmentEnhanced savedEdges[4];
    SideLineState currentState;
    SideLineState bestState;
    SideLineState sideResults[4];
    const VLMatrix* image;
    int32_t meanExtents[2];
    int32_t motionExtents[4][2];
    int32_t width;
    int32_t height;

    // Round-local values the handlers share.
    int32_t endHint;
    int32_t bestVerdict;
    float bestScore;

protected:
    SideLineImage ImageView() const;
    bool IsMaxiCodeArea() const;
    int SignedUnit(int v) const { return v < 0 ? -1 : 1; }
    void SetHold();
    static void SweepSink(void* owner, const int segment[4], const LineJudgement& judgement);
    void StoreJudgement(const LineJudgement& j);
    // Clean-line completion of the 1D and PDF417 variants.
    void CompleteWithCleanLine(bool& done);
};

class PixBoundDetector_1D : public PixBoundDetector {
public:
    explicit PixBoundDetector_1D(const VLMatrix* image) : PixBoundDetector(image), limitFlag(false) {}
    void ResetThresholds() override;
    bool PreCheckSide() override;
    void CompleteSide(bool& done) override;

    bool limitFlag;
};

// The limit flag stays false, so the travel test never fires.
class PixBoundDetector_PDF417 : public PixBoundDetector {
public:
    explicit PixBoundDetector_PDF417(const VLMatrix* image) : PixBoundDetector(image), limitFlag(false) {}
    bool PreCheckSide() override;
    void CompleteSide(bool& done) override { CompleteWithCleanLine(done); }

    bool limitFlag;
};

class PixBoundDetector_MaxiCode : public PixBoundDetector {
public:
    explicit PixBoundDetector_MaxiCode(const VLMatrix* image)
        : PixBoundDetector(image), limitDistance(-1.0f), limitFlag(false) {}
    bool PreCheckSide() override;
    void CompleteSide(bool& done) override;

    float limitDistance;
    bool limitFlag;
};

}  // namespace qtx
}  // namespace velorin
