// The limits of one reader call's PDF417 codeword scan, and the driver that turns the detector's
// corners into one detection result per symbol: row-indicator columns, metadata, codeword columns.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "contour/VLContourImgBase.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "params/ImageParameters.h"
#include "pdf417/Codeword.h"
#include "pdf417/DetectionResult.h"
#include "pdf417/DetectionResultRowIndicatorColumn.h"
#include "pdf417/PDF417DecodeInfo.h"
#include "pdf417/PDF417Detector.h"
#include "pdf417/PDF417DetectorResult.h"

namespace zxing {
namespace pdf417 {

// The reader's sampling record for the area; only its presence is ever tested.
typedef CImageParameters PDF417DecodeContext;

// One codeword sampled module by module: value 0..928, or -1 .. -4 on failure; the 17-module
// pattern, bit 16 the leftmost module; the width in pixels and the cluster of the counts.
struct SampledCodeword {
    int32_t value = -1;
    int32_t pattern = 0;
    int32_t width = 0;
    int32_t bucket = -1;
};

class Pdf417DecodeParameters {
public:
    explicit Pdf417DecodeParameters(const PDF417CancelRecord* cancelRecord);

    int32_t codewordSkewSize = 2;
    int32_t maxErrors = 3;
    int32_t maxECCodewords = 512;
    const PDF417CancelRecord* cancelRecord;
    float moduleWidth = 0.0f;  // of the symbol being scanned

    // One detection result per symbol the detector found and that built one. decodeInfo is
    // replaced by a new record per built symbol; when the detector worked on a turned copy,
    // everything refers to detectorResult's bits, which the decode must then use.
    std::vector<velorin::VLRef<DetectionResult>> DetectSymbols(velorin::VLRef<PDF417DetectorResult>& detectorResult,
                                                               const velorin::VLRef<velorin::VLMatrix>& image,
                                                               const PDF417DecodeContext* context,
                                                               velorin::VLContourImgBase* region,
                                                               const velorin::qtx::QTX_CodeArea* codeArea,
                                                               bool multiple,
                                                               velorin::VLRef<PDF417DecodeInfo>& decodeInfo);

    // Codeword width bounds from the guard patterns (17 modules start, 18 stop): INT_MAX and 0
    // when no pair of corners is present.
    static int32_t EstimateMinCodewordWidth(const Pdf417Corners& corners);
    static int32_t EstimateMaxCodewordWidth(const Pdf417Corners& corners);

    // The detection result of one symbol; null when its box, metadata or size is unusable or the
    // stop test fires during the column scan. minRow/maxRow -1: no row limit.
    velorin::VLRef<DetectionResult> BuildDetectionResult(const velorin::VLRef<velorin::VLMatrix>& image,
                                                         const Pdf417Corners& corners,
                                                         velorin::VLRef<PDF417DecodeInfo>& decodeInfo,
                                                         velorin::VLContourImgBase* region, int32_t minCodewordWidth,
                                                         int32_t maxCodewordWidth, int32_t minRow, int32_t maxRow);

    // The cancel byte, the region's frame-queue signal or its outside time value.
    bool ShouldStop(const velorin::VLContourImgBase* region) const;

    // Row-indicator column read downwards then upwards from the start point.
    velorin::VLRef<DetectionResultRowIndicatorColumn> GetRowIndicatorColumn(
        const velorin::VLMatrix& image, const velorin::VLRef<BoundingBox>& boundingBox,
        const velorin::VLRef<ResultPoint>& startPoint, bool isLeft, int32_t minCodewordWidth,
        int32_t maxCodewordWidth, int32_t minRow, int32_t maxRow) const;
    // What the start of one column's rows draws from the columns scanned before, which stay as
    // they are while that column is filled: on a page without a code nearly every row finds no
    // decoded codeword near it and falls back to the first decoded one further away.
    struct StartColumnMemo {
        bool farKnown = false;
        int32_t far = 0;
        bool countsBuilt = false;
        std::vector<int32_t> decodedBefore;  // decoded codewords of the previous column above each row
    };
    // Where the codeword of a column is expected to start on an image row: the median edge of
    // nearby codewords of the column scanned before and of this column above. A memo, fresh for
    // each column, keeps what the rows of that column share.
    static int32_t GetStartColumn(const DetectionResult& detectionResult, int32_t barcodeColumn, int32_t imageRow,
                                  bool leftToRight, StartColumnMemo* memo = nullptr);
    // Never null: the empty codeword when nothing is read.
    velorin::VLRef<Codeword> DetectCodeword(const velorin::VLMatrix& image, int32_t minColumn, int32_t maxColumn,
                                            bool leftToRight, int32_t startColumn, int32_t imageRow,
                                            int32_t minCodewordWidth, int32_t maxCodewordWidth, bool rate, bool retry,
                                            bool lastColumn) const;
    SampledCodeword SampleCodeword(const velorin::VLMatrix& image, int32_t minColumn, int32_t maxColumn,
                                   bool leftToRight, int32_t startColumn, int32_t imageRow, int32_t minCodewordWidth,
                                   int32_t maxCodewordWidth) const;
    // The 8 element runs in reading order, or empty; width receives the pixels read.
    static std::vector<int32_t> ReadElementRuns(const velorin::VLMatrix& image, int32_t minColumn, int32_t maxColumn,
                                                bool leftToRight, int32_t startColumn, int32_t imageRow,
                                                int32_t* width);
    // Moves the start onto the codeword's edge when it lies within the skew of it.
    int32_t AdjustCodewordStartColumn(const velorin::VLMatrix& image, int32_t minColumn, int32_t maxColumn,
                                      bool leftToRight, int32_t startColumn, int32_t imageRow, bool darkFirst) const;
    // int(max((min + max) / 2 x 0.06f + 0.5, codewordSkewSize)).
    int32_t WidthTolerance(int32_t minCodewordWidth, int32_t maxCodewordWidth) const;
    bool CheckCodewordSkew(int32_t width, int32_t minCodewordWidth, int32_t maxCodewordWidth,
                           int32_t* tolerance) const;

    static std::array<int32_t, 8> GetModuleCountsOfPattern(int32_t pattern);
    static bool IsValidBarcodeColumn(const DetectionResult& detectionResult, int32_t column);
    static int32_t GetClusterOfModuleCounts(const int32_t* counts);
    // The largest entry, -1 when none is above -1.
    static int32_t GetLargestValue(const std::vector<int32_t>& values);

private:
    // Fills the codeword columns row by row; false when the stop test fired.
    bool ScanCodewordColumns(DetectionResult& result, const velorin::VLMatrix& image,
                             velorin::VLContourImgBase* region, int32_t& minCodewordWidth,
                             int32_t& maxCodewordWidth);
};

// DetectSymbols with a fresh parameter record.
std::vector<velorin::VLRef<DetectionResult>> DetectSymbolsWithDefaultParameters(
    velorin::VLRef<PDF417DetectorResult>& detectorResult, const velorin::VLRef<velorin::VLMatrix>& image,
    const PDF417DecodeContext* context, const PDF417CancelRecord* cancelRecord, velorin::VLContourImgBase* region,
    const velorin::qtx::QTX_CodeArea* codeArea, bool multiple, velorin::VLRef<PDF417DecodeInfo>& decodeInfo);

// Length of the overlap of the integer spans [a, b] and [c, d].
int32_t ComputeSpanOverlap(int32_t a, int32_t b, int32_t c, int32_t d);

}  // namespace pdf417
}  // namespace zxing
