// From the binarised, upright crop of a located area to Micro PDF417 detection results: the
// symbol's outline, its left and right RAP columns, the layout they choose, and every data
// column and the centre RAP column read image row by image row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "contour/VLContourImgBase.h"
#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "pdf417/DetectionResult.h"
#include "pdf417/MicroPdf417Layouts.h"
#include "pdf417/PDF417DecodeInfo.h"
#include "pdf417/PDF417DetectorResult.h"

namespace zxing {
namespace pdf417 {

// What a codeword read measures: a data codeword, a RAP in RAP widths, a RAP in codeword widths.
enum MicroPdf417CodewordKind { kMicroDataCodeword = 0, kMicroRap = 1, kMicroRapInCodewordWidths = 2 };

// The running range of codeword widths seen, in pixels; empty while min > max.
struct WidthRange {
    int32_t min;
    int32_t max;
    bool Measured() const { return min <= max; }
    void Include(int32_t width) {
        min = std::min(min, width);
        max = std::max(max, width);
    }
};

// The slot-26 driver. area may be null (the whole image is searched). One detection result per
// symbol that builds one; the detector result and a fresh decode info are handed out.
void DecodeMicroPdf417Grid(std::vector<velorin::VLRef<DetectionResult>>& out,
                           velorin::VLRef<PDF417DetectorResult>& detectorResult,
                           const velorin::VLRef<velorin::VLMatrix>& image, velorin::VLContourImgBase* region,
                           const velorin::qtx::QTX_CodeArea* area, velorin::VLRef<PDF417DecodeInfo>& decodeInfo,
                           MicroPdf417DecodeParameters& parameters);

// One symbol from its four corners (top-left, top-right, bottom-right, bottom-left); null when
// its box is invalid, no layout fits, or the stop test fires.
velorin::VLRef<DetectionResult> DecodeMicroPdf417SymbolGrid(MicroPdf417DecodeParameters& parameters,
                                                            const velorin::VLRef<velorin::VLMatrix>& image,
                                                            const std::vector<velorin::VLRef<ResultPoint>>& corners,
                                                            velorin::VLRef<PDF417DecodeInfo>& decodeInfo,
                                                            velorin::VLContourImgBase* region);

// A left or right RAP column read down and then up from the start point, widening the range.
velorin::VLRef<DetectionResultRowIndicatorColumn> ScanRapColumn(const MicroPdf417DecodeParameters& parameters,
                                                                const velorin::VLMatrix& image,
                                                                const velorin::VLRef<BoundingBox>& box,
                                                                const ResultPoint& start, bool isLeft,
                                                                WidthRange& range, int32_t scoreInterval);

// The layout of the two RAP columns and the detection result over their merged boxes; null when
// both are missing or no layout fits. left may be dropped.
velorin::VLRef<DetectionResult> MergeRapColumns(MicroPdf417DecodeParameters& parameters,
                                                velorin::VLRef<DetectionResultRowIndicatorColumn>& left,
                                                const velorin::VLRef<DetectionResultRowIndicatorColumn>& right,
                                                int32_t minCodewordWidth, int32_t maxCodewordWidth);

// One codeword or RAP at an image row; never null (the empty codeword when nothing is read).
velorin::VLRef<Codeword> DetectMicroPdf417Codeword(const MicroPdf417DecodeParameters& parameters,
                                                   const velorin::VLMatrix& image, int32_t minColumn,
                                                   int32_t maxColumn, bool leftToRight, int32_t startColumn,
                                                   int32_t imageRow, int32_t minCodewordWidth,
                                                   int32_t maxCodewordWidth, bool sample, int32_t kind);

// Element runs a codeword is refused for: a sum of pixels past maxTotal, or a run narrower than
// 0.6 module of `modules` modules (modules 0: no such test).
struct MicroPdf417RunLimits {
    int64_t maxTotal = INT64_MAX;
    int32_t modules = 0;
};

// Whether a run is too narrow for a codeword of `modules` modules summing to total pixels.
bool NarrowMicroPdf417Run(int32_t run, int64_t total, int32_t modules);

// The smallest sum at which NarrowMicroPdf417Run refuses the run.
int64_t NarrowMicroPdf417RunFrom(int32_t run, int32_t modules);

// `count` element runs from the start column in reading order, into `runs` (cleared first, its
// storage kept from call to call); empty when they are not all read, or as soon as the limits
// refuse them (no longer run can lift a refusal).
// back: the steps taken left to reach the first element's colour.
void CollectMicroPdf417Runs(const MicroPdf417DecodeParameters& parameters, const velorin::VLMatrix& image,
                            int32_t minColumn, int32_t maxColumn, bool leftToRight, int32_t startColumn,
                            int32_t imageRow, int32_t count, int32_t& back, const MicroPdf417RunLimits& limits,
                            std::vector<int32_t>& runs);

}  // namespace pdf417
}  // namespace zxing
