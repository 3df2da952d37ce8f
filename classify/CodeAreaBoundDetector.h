// Moves the four sides of one located code area onto the real borders of the
// code, classifying its format family on the way, and judges each side.
#pragma once

#include <cstdint>
#include <vector>

#include "classify/BarcodeFormatClassifier.h"
#include "classify/BoundDetectorRules.h"
#include "classify/LargeDisExtendBdAdjuster.h"
#include "classify/SmallStepBoundAdjuster.h"
#include "geometry/BarcodeFormatContainer.h"
#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

class QtxImgROI;

// Status of DetectBound.
enum DetectBoundStatus : int32_t {
    kBoundBroken = 0,   // a pass left the area malformed or not convex
    kBoundDone = 1,     // bounded, not every side judged good
    kBoundAllGood = 2,  // all four sides judged good
};

// Built on the caller's stack for one area; DetectBound runs once. The area,
// image, image parameters and region are not owned and must outlive it.
class CodeAreaBoundDetector : public BdAdjusterBase {
public:
    CodeAreaBoundDetector(QTX_CodeArea* codeArea, const VLMatrix* image, CImageParameters* imageParameters,
                          QtxImgROI* region);
    ~CodeAreaBoundDetector() override;
    CodeAreaBoundDetector(const CodeAreaBoundDetector&) = delete;
    CodeAreaBoundDetector& operator=(const CodeAreaBoundDetector&) = delete;

    // False, status untouched, when none of the requested families is possible
    // or the area is not convex; false with status 0 when a pass broke the area;
    // otherwise whether the area keeps a usable format, status 1 or 2.
    bool DetectBound(int32_t& status);
    // Classifies the area, reusing the last answer for unchanged corners and group.
    void ClassifyBarcodeFormat();
    // The final format check; may clear bits or the whole group.
    bool VerifyFormatAfterBounding();
    // Whether the region's grey image, in the frame of the binary image, has no sharp edge.
    bool RegionHasOnlyBlurredEdges() const;
    // Turns a finder-less DataBar area whose widths are not a linear code's into a Micro PDF417
    // area when its rows' RAP numbers step; true when it did.
    bool RecogniseMicroPdf417ByRapRows();

    // Pass 0: small steps until the sides settle.
    void AdjustBoundsBySmallStep();
    // Settles each side not skipped between its searched and re-searched forms.
    void UpdateBdLinesPostionAndConfidence(const uint8_t* skipFlags);
    // Pass 1: large steps with re-classification after each.
    void AdjustBoundsByLargeStep();
    bool AdjustBounds(const std::vector<int32_t>& initiativeSides, const std::vector<int32_t>& passiveSides);
    // Sides fixed by the classified family's own features; stepStartEdges are the
    // four edges at the start of the large step, or null.
    void AdjustBoundsByBarcodeFormatFeature(const VL_LineSegmentEnhanced* stepStartEdges);
    // Narrows each side of a DataBar area to the stretch the symbol lies along; an end side
    // that moved takes the other end side's ends along. Always true.
    bool StretchBdForBetterAdjust_DataBar(uint8_t stretchedSides[4]);
    // Halves side e (opposite side o) towards the part along which bars lie just beside a
    // long side, or beyond which black goes on outward for an end side; true when cut.
    bool StretchDataBarSide(const VL_LineSegmentEnhanced& e, const VL_LineSegmentEnhanced& o, bool longSide,
                            VL_LineSegmentEnhanced& out) const;
    // A MaxiCode area's sides pushed out from its bull's eye to the symbol's extent, and turned
    // with a symbol printed at an angle.
    void PrepareMaxiCodeBounds();
    // Re-searches the end sides of a 1D area from its better half.
    void RefitLinearEndSides();

    // Share of colour along the segment, the best of it and its two neighbours
    // `distance` pixels to either side; halves receives the two half shares.
    float CalcLineColourRatio(const VL_LineSegmentEnhanced& segment, uint8_t colour, bool withNeighbours,
                              int distance, float* halves) const;
    // Segment := the black stretch between p and q.
    void TrimToBlackExtent(VL_LineSegmentEnhanced& segment, const VLPoint_<int>& p, const VLPoint_<int>& q) const;

    const int32_t* GetOutwardDirections() const { return outwardDirections; }
    const BarcodeFormatContainer& GetRequestedFormats() const { return requestedFormats; }

private:
    void PrepareBounds();
    bool TryFormatFeatureAdjustment();
    void ClassifyInRegionFrame();
    void NormalizeOrientation();
    void SetDirectionAngle();
    void RotateCorners(int n);
    bool JudgeSide(int side);
    int CountFinderCorners(int minScore) const;
    // The small-step adjuster, made on first use (pass 0 makes a fresh one).
    SmallStepBoundAdjuster& SmallStep();

    // Small-step pass.
    void PrepareStepSizes();
    void SetGeneralStepSizes();
    void GenerateSideCandidates(int side);
    void AlignDataMatrixClockSide(int side);
    bool ShouldStopSmallSteps(const int32_t statesBefore[4]) const;

    // Large-step pass.
    int DecideNextLargeStep();
    bool CompareWithEntryLine(BdProbeLineWithNeighbour& entryLine, BdProbeLineWithNeighbour& newLine, int side);
    bool AdjustSideByLargeStep(int side);

    void AdjustQRBoundsByFinders();
    void AdjustDataBarBoundsByFinders(const VL_LineSegmentEnhanced* stepStartEdges);
    void AdjustDataBarEndSidesByFinders(const VL_LineSegmentEnhanced* stepStartEdges, const int kind[2],
                                        const float extent[2]);
    void MoveDataBarLongSidesOverRowsBeyond();

    QTX_CodeArea* area;
    VLPoint_<int> lastClassifiedCorners[4];
    BarcodeFormatContainer lastClassificationResult;
    BarcodeFormatContainer lastClassificationInput;
    BarcodeFormatClassifier classifier;
    int32_t averageLength02;
    int32_t averageLength13;
    const VLMatrix* image;
    int32_t imageColumns;
    int32_t imageRows;
    int32_t outwardDirections[4];
    VL_LineSegmentEnhanced initialLines[4];
    VL_LineSegmentEnhanced referenceLines[4];
    VL_LineSegmentEnhanced preparedLines[4];
    CImageParameters* imageParameters;
    QtxImgROI* region;
    VLRef<SmallStepBoundAdjuster> smallStepAdjuster;
    VLRef<LargeDisExtendBdAdjuster> largeStepAdjuster;
    std::vector<VL_LineSegmentEnhanced> candidateLines[4];
    int32_t candidateIndex[4];
    int32_t stepSize[4];
    int32_t minStep[4];
    int32_t stepLimit;
    int32_t failCount;
    BarcodeFormatContainer stepContainer;
    // Cache of AdjustBounds: the last side lists, extension distances and corners.
    std::vector<int32_t> lastInitiativeSides;
    std::vector<int32_t> lastPassiveSides;
    int32_t lastExtensionDistances[4];
    VLPoint_<int> lastAdjustedCorners[4];
    uint8_t sideAdjusted[4];
    BarcodeFormatContainer requestedFormats;
    int32_t iterationCount;
    bool firstIterationDone;
};

}  // namespace qtx
}  // namespace velorin
