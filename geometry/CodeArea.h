// Candidate barcode areas passed from localisation through classification to
// decoding, with the small records that travel with them.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/BarcodeFormatContainer.h"
#include "geometry/LineSegment.h"
#include "geometry/Quad.h"
#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

struct OnedInfoCell {
    int32_t positions;      // written by the 1D character details and the DataBar classifier
    uint8_t lastPosition;   // written by the 1D character details
    uint8_t widestElement;  // written by the 1D character details; 255 unknown
    VLPoint_<int> startPoint;  // written by the DataBar classifier
    VLPoint_<int> endPoint;    // written by the DataBar classifier
    int64_t samples;        // written by the DataBar classifier: start and end sample
};

struct OnedInfoGroup {
    int16_t range;             // written by the 1D and DataBar row grouping: start and end percent
    OnedInfoCell cells[11];
    uint8_t cellCount;         // written by the 1D and DataBar row grouping
};

// 1D information kept in each code area and in the 1D decoders.
struct OnedInfoRecord {
    uint8_t dataBarConfirmed;   // written by the DataBar classifier
    uint8_t stacked;            // written by the DataBar classifier
    uint8_t dataBarClassified;  // written by the DataBar classifier
    uint8_t stackedFound;       // written by the DataBar classifier: rows of a stacked symbol found
    uint8_t hasRecordA;         // written by the neighbouring-row search: a row of the symbol beyond edge 2
    OnedInfoCell recordA;       // its first finder's start and end point, below the symbol
    uint8_t hasRecordB;         // written by the neighbouring-row search: a row of the symbol beyond edge 0
    OnedInfoCell recordB;       // its first finder's start and end point, above the symbol
    uint8_t foundOnRetry;       // written by the DataBar classifier
    int32_t rowHeight;          // written by the DataBar classifier
    OnedInfoGroup groups[11];   // written by the 1D decoders and the DataBar classifier
    uint8_t rowCount;           // written by the 1D decoders and the DataBar classifier
    int32_t score;              // written by the 1D and DataBar decoders; higher is better
    int32_t format;             // written by the 1D and DataBar decoders
    float dataBarScore;         // written by the DataBar classifier
    int32_t sequenceFlags;      // written by the DataBar classifier: 1 full row, 2 complete row; 3 ends found
};

void ResetOnedInfoCell(OnedInfoCell& cell);
void ResetOnedInfoRecord(OnedInfoRecord& record);

// Finder evidence at one corner of a QR or Micro QR area.
struct CodeAreaSideRecord {
    float moduleSize = -1.0f;  // written by the QR assembly and the QR classifier
    float centreX = 0.0f;      // written by the QR assembly and the QR classifier
    float centreY = 0.0f;      // written by the QR assembly and the QR classifier
    // Written by the QR assembly: the finder square. A point's default constructor leaves it
    // unset, and the classifier copies records of corners where it found no finder.
    VLPoint_<int> corners[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    int32_t anchorIndex = 0;        // written by the QR assembly
    int32_t sideOrder[4] = {};      // written by the QR assembly
    int32_t score = -1;             // written by the QR assembly and the QR classifier; -1 none
    uint8_t patternConfidence = 100;  // written by the QR assembly
};

// A timing pattern next to a finder; two per corner.
struct CodeAreaLineRecord {
    VLPoint_<int> start = VLPoint_<int>(-1, -1);  // written by the QR assembly
    VLPoint_<int> end = VLPoint_<int>(-1, -1);    // written by the QR assembly
    float moduleSize = -1.0f;                     // written by the QR assembly
    int32_t score = -1;                           // written by the QR assembly; -1 absent
};

// Per-format scores of the 1D pre-decoder.
struct CodeAreaNestedRecord {
    // Two direction scores, the two format words, the overall score with its flag byte
    // and one further word, two to a word as the pre-decoder fills them.
    int64_t scoreWords[4] = {};
    std::vector<int64_t> subRecords;
    int64_t tail = 0;
};

// Border kind and module size of one DataMatrix side.
struct CodeAreaSideBorder {
    int32_t type = 5;           // 0 solid, 1 timing, 5 missing
    float moduleSize = -1.0f;
};

// Mark pairs supporting one side of a statistic-marks area and their direction.
struct CodeAreaMarkSide {
    uint8_t sideSupport;
    uint8_t sideAngle;
};

// A candidate area as it travels from localisation to decoding: the quadrilateral
// plus what each stage learns about it. Fields keep their construction order; the
// stages that fill them are named beside each one.
class QTX_CodeArea : public VL_Quad {
public:
    QTX_CodeArea(int imageWidth, int imageHeight);
    QTX_CodeArea(const QTX_CodeArea& other) = default;
    QTX_CodeArea& operator=(const QTX_CodeArea& other) = default;
    ~QTX_CodeArea() override = default;

    // New area (held by the returned reference alone) with every field copied.
    VLRef<QTX_CodeArea> Clone() const;
    bool IsInsideImage() const;
    int GetMaxEdgeLength() const;
    bool IsDistortedQuad() const;
    // Edge k counts as found only when its locator kept it and the boundary detector put it on a good
    // border: a bent label's curved side fails the second test though its locator saw it.
    bool IsEdgeFound(int k) const { return edgeFoundFlags[k] && sideGoodFlags[k]; }

    void OnChanged() override;
    std::string ToString() const override;
    // Corners from the edge intersections, kept one pixel inside the image.
    void UpdateCornersFromEdges() override;

    BarcodeFormatContainer formatContainer;  // written by the locators and the format classifiers
    int32_t barOrientation;          // written by the 1D and PDF417 classifiers; 0 unknown
    int32_t evidenceMode;            // written by the 1D classifier's verdict and the fast scan
    int32_t elementKind;             // written by the 1D classifier's verdict
    int32_t elementCount;            // written by the 1D classifier's verdict
    bool formatFeatureFound;         // written by the DataMatrix, QR and PDF417 classifiers
    std::vector<CodeAreaNestedRecord> onedFormatRecords;  // written by the 1D pre-decoder and the decode stage
    bool onedRecheckAllowed;                 // cleared by the format classification
    bool reservedFlag;                       // kept for the layout; unused
    std::vector<std::vector<int>> elementWidthLists;  // written by the direct-scan 1D locator, one per scan line
    int32_t maxiCodeCount;                   // written by the MaxiCode locator
    bool reservedFlagPair[2];                // kept for the layout; unused
    bool startPatternFound;                  // written by the PDF417 start/stop judgement and classifier
    bool stopPatternFound;                   // written by the PDF417 start/stop judgement and classifier
    float startCodewordWidth;                // written by the PDF417 start/stop judgement and classifier
    float stopCodewordWidth;                 // written by the PDF417 start/stop judgement and classifier
    bool pdf417Reversed;                     // written by the PDF417 classifier
    uint8_t pdf417Flag = 0;                  // set by the region code on areas it locates as (Micro) PDF417
    bool IsCompositeComponent;               // written by the composite pairing and the region's PDF417 locating
    bool IsCompositeLinear;                  // written by the composite component search
    int32_t compositeColumnCount;            // written by the composite component search
    int32_t pdf417CheckScore;                // written by the PDF417 line locator and the composite pairing
    VLPoint_<int> startPatternSegment[2];    // written by the PDF417 classifier; x -1 until found
    VLPoint_<int> stopPatternSegment[2];     // written by the PDF417 classifier; x -1 until found
    int32_t bullsEyeCentre[2];               // written by the MaxiCode locator
    int64_t bullsEyeSize;                    // written by the MaxiCode locator: width and height
    float bullsEyeRadius;                    // written by the MaxiCode locator
    VLPoint_<int> maxiCodeCorners[4];        // written by the MaxiCode locator
    int32_t sourceCentre[2];                 // written by the MaxiCode sampler before a crop
    int32_t sourceScale;                     // written by the MaxiCode sampler before a crop
    VLRef<VLObjectBase> sourceTransform;     // written by the MaxiCode sampler
    VLRef<VLObjectBase> sourceImage;         // written by the MaxiCode crop: the image it was cut from
    int32_t postalKind;                      // written by the postal locators
    std::vector<VLPoint_<int>> postalReferencePoints;  // written by the postal direct-scan locator
    std::vector<int> postalBarStates;        // written by the postal locators
    bool sideBordersKnown;                   // written by the DataMatrix classifier
    CodeAreaSideBorder sideBorders[4];       // written by the DataMatrix classifier and direct-scan locator
    int32_t sideBorderScores[4];             // written by the DataMatrix classifier
    bool edgeFoundFlags[4];                  // cleared by a locator for an edge it could not confirm
    int32_t moduleCounts[2];                 // written by the DataMatrix samplers: along y, along x
    bool ecc000To140Enabled;                 // written by the DataMatrix classifier
    bool ecc000To140Size;                    // written by the DataMatrix classifier
    float aztecModuleSize;                   // written by the Aztec classifier and the connected-block driver
    int64_t aztecCentreX;                    // written by the Aztec classifier and the connected-block driver
    int32_t aztecCentreY;                    // written by the Aztec classifier and the connected-block driver
    VLPoint_<int> aztecCorners[4];           // written by the Aztec classifier and the connected-block driver
    int32_t aztecScore;                      // written by the Aztec classifier; negative none
    int32_t aztecKind;                       // written by the Aztec classifier: 0 full-range, 1 compact, 2 none
    CodeAreaSideRecord cornerEvidence[4];    // written by the QR assembly and the QR classifier
    CodeAreaLineRecord timingRecords[8];     // written by the QR assembly and the QR classifier
    int32_t id;                              // written by the statistic-marks locator
    int32_t markSize[6];                     // written by the statistic-marks locator: width and height modes, ranges
    int32_t direction1;                      // written by the statistic-marks locator
    int32_t direction2;                      // written by the statistic-marks locator
    int32_t pitch1;                          // written by the statistic-marks locator
    int32_t pitch2;                          // written by the statistic-marks locator
    int32_t latticeScore;                    // written by the statistic-marks locator
    int32_t sizeInMarks;                     // written by the statistic-marks locator
    int32_t leftoverPercent;                 // written by the statistic-marks locator
    std::vector<VLPoint_<int>> marks;        // written by the statistic-marks locator
    VLPoint_<int> dpmCorners[4];             // written by the statistic-marks locator and DPM edge refinement
    VLRef<VLObjectBase> image;               // written by the statistic-marks locator
    int32_t reservedWords[2];                // kept for the layout; unused
    int32_t locationState;                   // written by the postal locators
    bool reservedStateFlag;                  // kept for the layout; unused
    CodeAreaMarkSide markSides[4];           // written by the statistic-marks side refinement
    bool needsEdgeRefinement;                // written by the statistic-marks locator
    int32_t reservedStateWords[2];           // kept for the layout; unused
    OnedInfoRecord onedInfo;                 // written by the DataBar classifier and the 1D decoders
    int32_t onedReferencePoint[2];           // written by the 1D rectification
    std::vector<int> memberList;             // written by the locators: blocks or lines the area came from
    std::vector<int> elementWidths;          // written by the line locator for lines of a PDF page
    // -1; 2 from the connected-block localisation and the 1D contour
    // locator, 4 for areas assembled from connected blocks.
    int32_t localisationMode;                // written by the localisation drivers
    int32_t barcodeColourMode;               // written by the localisation drivers before classification
    int32_t lowConfidenceClass;              // written by the boundary finding: 1 a low-confidence 1D area
    float moduleEstimate;                    // written by the format classification; -1 until set
    bool retriedAsDataBar;                   // set by the decode hand-off when a 1D-or-DataBar area was retried
    int32_t barSideMarker;                   // written by the 1D contour locator: 1 sides 1 and 3 run along bars
    uint8_t linearConfidence;                // written by the 1D contour locator: 85 for long runs
    bool pdf417ColumnStructure;              // written by the 1D contour locator
    int32_t pdf417ColumnConfidence;          // written by the 1D contour locator
    float pdf417LowerWidth = -1.0f;          // written by the 1D line locator: narrowest PDF417 column
    float pdf417UpperWidth = -1.0f;          // written by the 1D line locator: widest PDF417 column
    int32_t lightReflection;                 // written by the localisation drivers before classification
    bool sideGoodFlags[4];                   // written by the boundary detector
    int32_t sideStates[4];                   // written by the boundary detector; 1 a good border
    int32_t sideScores[4];                   // written by the boundary detector
    int32_t imageWidth;
    int32_t imageHeight;
    float moduleSize;               // -1: unknown
    int32_t angle;                  // INT_MIN: unknown
    mutable int32_t maxEdgeLength;  // negative: unknown
    bool qrModel1 = false;          // written by the QR classification and the decode stage: a Model 1 symbol
    uint8_t microPdf417Flag = 0;    // set by Micro PDF417 locating; keeps the decode stage's crop unrectified
    uint8_t microQRRecordFlag = 0;  // set where a Micro QR area gets its finder records; the crop moves their centres
    uint8_t pdf417ReaderFlag = 0;   // handed by the PDF417 reader to its detection results
    bool wideElements = false;      // written by the 1D direct-scan locator: rows are sampled in run mode 1
    bool aztecInnerBoxOnly = false; // written by the Aztec direct-scan locator: the ring box was not pushed out
    // Written by the MaxiCode locator: the bull's eye's measured extent (-1 not measured) and the
    // locator's confidence 0..100.
    int32_t bullsEyeWidth = -1;
    int32_t bullsEyeHeight = -1;
    uint8_t confidence = 0;
    // Written by the postal locators: 100 x the regularity of the bars they probed.
    uint8_t barRegularity = 0;

    // Direct part marking: the statistic-marks record under the names the DPM stages use. One
    // storage serves both, so what the locator wrote is what the edge refinement reads.
    int32_t& areaId() { return id; }
    int32_t& dotSize(int i) { return markSize[i & 1]; }
    int32_t dotSize(int i) const { return markSize[i & 1]; }
    int32_t& areaAngle() { return direction1; }
    int32_t& modulePitch(int i) { return (i & 1) ? pitch2 : pitch1; }
    int32_t modulePitch(int i) const { return (i & 1) ? pitch2 : pitch1; }
    int32_t& markRegularity() { return latticeScore; }
    int32_t markRegularity() const { return latticeScore; }
    std::vector<VLPoint_<int>>& markPoints() { return marks; }
    const std::vector<VLPoint_<int>>& markPoints() const { return marks; }
    uint8_t& sideMarkCount(int side) { return markSides[side & 3].sideSupport; }
    uint8_t& sideMarkAngle(int side) { return markSides[side & 3].sideAngle; }
    uint8_t sideMarkCount(int side) const { return markSides[side & 3].sideSupport; }
    uint8_t sideMarkAngle(int side) const { return markSides[side & 3].sideAngle; }
};

// True when the point is on or inside one of the quadrilaterals.
bool IsPointInAnyQuad(const VLPoint_<int>& p, const std::vector<VL_Quad*>& quads);

std::string FormatRectText(int a, int b, int c, int d);

class QTXCodeAreaUnit : public VLObjectBase {
public:
    QTXCodeAreaUnit(const VLRef<QTX_CodeArea>& area, int binarizationCount);
    QTXCodeAreaUnit(int width, int height, int binarizationCount);

    VLRef<QTX_CodeArea> area;
    VLRef<VLObjectBase> result;      // written by the decode stage
    VLRef<VLObjectBase> resultQuad;  // written by the decode stage
    int32_t flags;                   // written by the region: painted, rejected, composite-searched, direct-decode
    int32_t binarizationCount;       // the region's binarization count at creation
};

}  // namespace qtx
}  // namespace velorin
