// Candidate barcode areas passed from localisation through classification to
// decoding, with the small records that travel with them.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/LineSegment.h"
#include "geometry/Quad.h"
#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// The format families an area may still hold. Only what the area record needs
// lives here; the classifiers own the rest of its behaviour.
class BarcodeFormatContainer : public VLObjectBase {
public:
    BarcodeFormatContainer();

    // 1 1D, 2 PDF417, 4 DataMatrix, 8 QR, 16 Aztec, 32 DataBar, 64 MaxiCode,
    // 128 Micro PDF417, 256 Micro QR, 512 postal, 2048 DotCode.
    int32_t LocatedFormatGroup;
    uint8_t formatConfidence[11];
    int32_t values[4];  // 0, 2, 0, -1 after construction
    bool flag;
};

struct OnedInfoCell {
    int32_t value;
    uint8_t low;
    uint8_t high;
    VLPoint_<int> first;
    VLPoint_<int> second;
    int64_t wide;
};

struct OnedInfoGroup {
    int16_t count;
    OnedInfoCell cells[11];
    uint8_t flag;
};

// 1D information kept in each code area and in the 1D decoders.
struct OnedInfoRecord {
    uint8_t verdict[4];  // written by the DataBar classifier
    uint8_t headerFlag0;
    OnedInfoCell cell0;
    uint8_t headerFlag1;
    OnedInfoCell cell1;
    uint8_t headerFlag2;
    int32_t headerValue;
    OnedInfoGroup groups[11];
    uint8_t trailerFlag;
    int32_t trailerValue0;
    int32_t trailerValue1;
    float trailerMeasure;
    int32_t trailerValue2;
};

void ResetOnedInfoRecord(OnedInfoRecord& record);

// Per-edge record of the boundary search.
struct CodeAreaSideRecord {
    float measure = -1.0f;
    int32_t value0 = 0;
    int32_t value1 = 0;
    VLPoint_<int> points[4] = {};
    int32_t values[5] = {};
    int32_t index = -1;
    uint8_t score = 100;
};

// Two per edge.
struct CodeAreaLineRecord {
    VLPoint_<int> first = VLPoint_<int>(-1, -1);
    VLPoint_<int> second = VLPoint_<int>(-1, -1);
    float measure = -1.0f;
    int32_t index = -1;
};

struct CodeAreaNestedRecord {
    int64_t words[4] = {};
    std::vector<int64_t> subRecords;
    int64_t tail = 0;
};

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

    void OnChanged() override;
    std::string ToString() const override;
    // Corners from the edge intersections, kept one pixel inside the image.
    void UpdateCornersFromEdges() override;

    BarcodeFormatContainer formatContainer;          // 1
    std::vector<CodeAreaNestedRecord> nestedRecords;  // 2
    bool flags3[2];
    std::vector<std::vector<int>> intLists;  // 4
    int32_t maxiCodeCount;                   // 5
    bool flags6[2];
    bool flags7[2];
    float measures8[2];
    bool flags9[3];
    int32_t ints10[2];
    VLPoint_<int> pointPairs11[2][2];
    int32_t ints12[2];
    int64_t wide12;
    int32_t int12;
    VLPoint_<int> points13[4];
    int32_t ints14[3];
    VLRef<VLObjectBase> ref15;
    int64_t wide16;
    int32_t int16v;
    std::vector<VLPoint_<int>> pointList17;
    std::vector<int> intList18;
    bool flag19;
    int32_t sideCounts20[4];
    float sideMeasures20[4];
    int32_t sideInts21[4];
    bool sideFlags22[4];
    int32_t ints23[2];
    bool flags24[3];
    float measure24;
    int64_t wide25;
    int32_t int25;
    VLPoint_<int> points26[4];
    int32_t ints27[2];
    CodeAreaSideRecord sideRecords[4];  // 28
    CodeAreaLineRecord lineRecords[8];  // 29
    int32_t intBlock30[14];
    std::vector<VLPoint_<int>> pointList31;
    VLPoint_<int> points32[4];
    VLRef<VLObjectBase> ref33;
    int32_t ints34[2];
    int32_t stateValue35;
    bool stateFlag35a;
    uint8_t stateBytes35[8];
    bool stateFlag35b;
    int32_t stateInts35[2];
    OnedInfoRecord onedInfo;  // 36
    int32_t ints37[2];
    std::vector<int> intLists38[2];
    // -1; 2 from the connected-block localisation and the 1D contour
    // locator, 4 for areas assembled from connected blocks.
    int32_t localisationState;  // 39
    int32_t ints40[2];
    bool distortionSideFlags[4];  // 41
    int32_t boundaryState[8];     // 42
    int32_t imageWidth;
    int32_t imageHeight;
    float moduleSize;               // -1: unknown
    int32_t angle;                  // INT_MIN: unknown
    mutable int32_t maxEdgeLength;  // negative: unknown
};

// True when the point is on or inside one of the quadrilaterals.
bool IsPointInAnyQuad(const VLPoint_<int>& p, const std::vector<VL_Quad*>& quads);

std::string FormatRectText(int a, int b, int c, int d);

class QTXCodeAreaUnit : public VLObjectBase {
public:
    QTXCodeAreaUnit(const VLRef<QTX_CodeArea>& area, int regionValue);
    QTXCodeAreaUnit(int width, int height, int regionValue);

    VLRef<QTX_CodeArea> area;
    VLRef<VLObjectBase> decodeRefs[2];
    int32_t value;
    int32_t regionValue;
};

}  // namespace qtx
}  // namespace velorin
