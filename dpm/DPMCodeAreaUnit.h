// The working records of the dot-marked DataMatrix reader: one decode task per candidate area,
// the side-line, rectified-area and grid-line records, and the per-task decoder context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "geometry/Quad.h"
#include "imaging/VLMatrix.h"
#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "params/ImageParameters.h"

namespace zxing {
class Result;
}  // namespace zxing

namespace velorin {
namespace qtx {

class QtxImgROI;

// One side of a DPM quadrilateral, or one candidate line for it, with what was measured along it.
struct DPMEdgeLine {
    VL_LineSegmentEnhanced line;
    float score = 0.0f;
    int32_t peakCount = 0;
    int32_t valleyCount = 0;
    float amplitude = 0.0f;
    float greyDeviation = 0.0f;
    float lowGrey = 0.0f;
    float highGrey = 0.0f;
    float meanGrey = 0.0f;
    float sideContrast = 0.0f;
    float sideContrast2 = 0.0f;
    std::vector<int> fullRun;
    std::vector<int> strongRun;
    std::vector<float> fullRunDepths;
    std::vector<float> strongRunDepths;
    float strongRunDepth = 0.0f;
    float fullRunSpan = 0.0f;
    float strongRunSpan = 0.0f;
    std::vector<float> outerLevels;
    std::vector<float> innerLevels;

    DPMEdgeLine() = default;
    explicit DPMEdgeLine(const VL_LineSegmentEnhanced& l) : line(l) {}
};

// The area after rectification: an axis-parallel quadrilateral in the rectified image.
struct DPMRectifiedArea {
    VL_Quad quad;
    std::vector<int> cornerBounds;  // min x, max x, min y, max y
    std::vector<VLPoint_<int>> markPoints;
    int32_t dotSizes[2] = {0, 0};
};

// One module column (axis 0) or row (axis 1) between two borders.
struct DPMGridLine {
    VL_LineSegmentEnhanced firstBorder;
    VL_LineSegmentEnhanced secondBorder;
    int32_t isPairLine = 0;
    int32_t borderShifts[4] = {0, 0, 0, 0};
    uint8_t bordersSnapped = 0;
    int32_t runIndex = 0;
};

// The decode task of one candidate. Its images, corners, pitches, scale and origin change step by
// step as the task is refined, so a task is decoded once.
class DPMCodeAreaUnit {
public:
    DPMCodeAreaUnit(const VLRef<VLMatrix>& binaryImage, const VLRef<VLMatrix>& grayImage, QtxImgROI* region,
                    const VLRef<QTX_CodeArea>& candidate, CImageParameters* settings);

    // Side pitches from the code area's two module pitches and its direction.
    void SetSidePitches();
    // Resizes both images by f and carries pitches, dot sizes, corners and marks along, the
    // points measured from (dx, dy).
    void ScaleImages(const VLPoint_<int>& offset, float f);
    // Box (min x, max x, min y, max y) of the first count points.
    static void GetCornerBounds(const VLPoint_<int>* points, int count, std::vector<int>& out);

    // Moves the sides onto the dot pattern for the statistic-marks localisation; false when
    // the sides cannot be found.
    bool AdjustQuadEdges();
    // The statistic-marks entry: refines and writes the corners back in region coordinates.
    bool RefineQuadEdges();

    // True when the decode must stop (no region: never).
    bool StopRequested() const;
    // The cheap part of the stop test, without the clock.
    bool CheapStopRequested() const;

    VLRef<VLMatrix> binaryImage;
    VLRef<VLMatrix> grayImage;
    QtxImgROI* roi;
    VLRef<CImageParameters> regionSettings;
    uint8_t statisticMarksMode = 0;
    float dotSize = 0.0f;
    int32_t sidePitch[4] = {0, 0, 0, 0};
    int32_t imageScale = 1;
    uint8_t sideChanged[4] = {0, 0, 0, 0};
    int32_t originX = 0;
    int32_t originY = 0;
    VLRef<VLMatrix> retryGrayImage;
    float peakGreyLevel = 0.0f;
    uint8_t valleyPairingEnabled = 1;
    std::vector<int> solidSides;
    std::vector<int> clockSides;
    std::vector<DPMEdgeLine> sideLines;
    VLRef<QTX_CodeArea> codeArea;
    uint8_t codeAreaHasNoMarks = 0;
};

// Working context of one decode of one task.
class DPMDataMatrixDecoder {
public:
    explicit DPMDataMatrixDecoder(DPMCodeAreaUnit* task);

    // Decodes the task once; true when a symbol was read and its result appended.
    bool Decode(std::vector<VLRef<zxing::Result>>& results);

    VLMatrix workImage;
    VLMatrix moduleMatrix;
    VLMatrix workImage2;
    std::string decodedText;
    float gridCoverage[2] = {0.0f, 0.0f};
    int32_t featureRankLimit = 20;
    std::vector<std::vector<double>> grayProfiles;
    std::vector<std::vector<double>> binaryProfiles;
    std::vector<std::vector<double>> extraProfiles;
    std::vector<int> workA;
    std::vector<int> workB;
    std::vector<std::vector<int>> workPair;
    std::vector<std::vector<DPMGridLine>> gridLines;
    std::vector<int> codeBounds;
    int32_t validRect[4] = {0, 0, 0, 0};
    VLRef<zxing::BitMatrix> sampledGrid;
    VLRef<zxing::DecoderResult> decoderResult;
    int32_t symbolColumns = 0;
    int32_t symbolRows = 0;
    DPMCodeAreaUnit* unit;
};

}  // namespace qtx
}  // namespace velorin
