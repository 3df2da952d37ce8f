/*
 * Turns the detector's corner sets into one detection result per symbol. For each set, the corner
 * distances give a first range of codeword widths, then the row-indicator columns are read and
 * merged into the row and column counts, and the remaining columns are scanned row by row outward
 * from an indicator already read. The scan narrows or widens nothing but the shared width range,
 * within fixed clamps, and also derives the row height and the row direction. The stop test is
 * polled between symbols and during the scan. The decode info is renewed per built symbol, so
 * after several symbols it describes the last one.
 */
#include "pdf417/Pdf417DecodeParameters.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "pdf417/RowIndicatorMerge.h"

namespace zxing {
namespace pdf417 {

using velorin::VLContourImgBase;
using velorin::VLMatrix;
using velorin::VLRef;

namespace {

// The largest column count a PDF417 symbol has.
constexpr int32_t kMaxDataColumns = 30;

// An index past the end counts as an absent corner. The shared null reference gives callers
// something valid to bind to in that case.
const VLRef<ResultPoint>& Corner(const Pdf417Corners& corners, size_t i) {
    static const VLRef<ResultPoint> none;
    return i < corners.size() ? corners[i] : none;
}

// |p.x - q.x| truncated; `missing` when either point is absent.
int64_t XDistance(const VLRef<ResultPoint>& p, const VLRef<ResultPoint>& q, int64_t missing) {
    // Only the horizontal distance counts, so on a tilted symbol the result is shorter than the
    // pattern's true length.
    if (!p || !q) return missing;
    return static_cast<int64_t>(std::min(std::fabs(p->GetX() - q->GetX()), 2147483647.0f));
}

// The four guard-pattern widths scaled to a codeword; the stop pattern is 18 modules, not 17.
template <typename Pick>
int32_t CodewordWidthEstimate(const Pdf417Corners& c, int64_t missing, Pick pick) {
    // Odd entries are the stop pattern pairs, which the loop below scales by 17/18: a stop pattern
    // 180 pixels wide gives 180 * 17 / 18 = 170, the width of one codeword.
    const int64_t terms[4] = {XDistance(Corner(c, 0), Corner(c, 4), missing),
                              XDistance(Corner(c, 6), Corner(c, 2), missing),
                              XDistance(Corner(c, 1), Corner(c, 5), missing),
                              XDistance(Corner(c, 7), Corner(c, 3), missing)};
    // Starting from `missing` is neutral for either pick: INT_MAX loses every min and 0 loses
    // every max. If no pair is present, `missing` itself is returned.
    int64_t best = missing;
    for (int i = 0; i < 4; ++i) {
        if (terms[i] == missing) continue;
        best = pick(best, i % 2 == 1 ? terms[i] * 17 / 18 : terms[i]);
    }
    return static_cast<int32_t>(std::clamp<int64_t>(best, 0, INT_MAX));
}

}  // namespace

// The cancel record is kept as a pointer, not copied, so it must outlive this object; that way a
// later change of its flag is seen by the next stop test.
Pdf417DecodeParameters::Pdf417DecodeParameters(const PDF417CancelRecord* cancel) : cancelRecord(cancel) {}

// Either source may be null, and with both null the answer is false. A set cancel flag answers
// without asking the region.
bool Pdf417DecodeParameters::ShouldStop(const VLContourImgBase* region) const {
    if (cancelRecord && cancelRecord->bDone) return true;
    return region && region->IsStopRequested();
}

int32_t Pdf417DecodeParameters::EstimateMinCodewordWidth(const Pdf417Corners& corners) {
    return CodewordWidthEstimate(corners, INT_MAX, [](int64_t a, int64_t b) { return std::min(a, b); });
}

int32_t Pdf417DecodeParameters::EstimateMaxCodewordWidth(const Pdf417Corners& corners) {
    return CodewordWidthEstimate(corners, 0, [](int64_t a, int64_t b) { return std::max(a, b); });
}

std::vector<VLRef<DetectionResult>> Pdf417DecodeParameters::DetectSymbols(
    VLRef<PDF417DetectorResult>& detectorResult, const VLRef<VLMatrix>& image, const PDF417DecodeContext* /*context*/,
    VLContourImgBase* region, const velorin::qtx::QTX_CodeArea* codeArea, bool multiple,
    VLRef<PDF417DecodeInfo>& decodeInfo) {
    std::vector<VLRef<DetectionResult>> results;
    // Cleared before the first early return, so a caller never sees the detector result of a
    // previous call.
    detectorResult.Reset();
    if (!image || image->IsEmpty()) return results;
    const int32_t rows = image->Rows();

    // The code area's extent; the whole image without one.
    int32_t left = 0, top = 0, right = image->Cols() - 1, bottom = rows - 1;
    // The upright bounding box of the area's corners. The bounds start inverted so that the first
    // corner replaces all four.
    if (codeArea) {
        left = top = INT_MAX;
        right = bottom = INT_MIN;
        for (const auto& p : codeArea->corners) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
    }
    // Both bounds are inclusive, hence the + 1: columns 10 to 29 are 20 wide. The sum is done in
    // 64 bits because corners far apart could overflow 32.
    const Pdf417SearchRect rect{left, top,
                                static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(right) - left + 1, INT_MAX)),
                                static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(bottom) - top + 1, INT_MAX))};
    detectorResult = DetectPdf417Symbol(image, multiple, rect, cancelRecord);
    if (!detectorResult) return results;
    const VLRef<VLMatrix>& bits = detectorResult->GetBits();
    if (detectorResult->IsRotated()) {
        // The area's rows as they lie in the turned copy.
        const int32_t t = top;
        // Rows are mirrored, so top and bottom swap roles and the old top must be saved first.
        // With 100 rows, 10..29 becomes 70..89.
        top = rows - 1 - bottom;
        bottom = rows - 1 - t;
    }

    for (const Pdf417Corners& corners : detectorResult->GetPoints()) {
        // A stop ends the loop but keeps the symbols already built.
        if (ShouldStop(region)) break;
        const int32_t minWidth = EstimateMinCodewordWidth(corners);
        const int32_t maxWidth = EstimateMaxCodewordWidth(corners);
        // The mean of both widths divided by 17 modules: 170 and 170 give 340 / 34 = 10 pixels per
        // module.
        moduleWidth = static_cast<float>((static_cast<double>(minWidth) + maxWidth) / 34.0);
        const bool left4 = static_cast<bool>(Corner(corners, 4)), right6 = static_cast<bool>(Corner(corners, 6));
        int32_t minRow = -1, maxRow = -1;
        // With corners on both sides the box fixes the rows. If a side is absent, the area's rows,
        // clipped to the image, are passed on as limits instead.
        if (!left4 || !right6) {
            minRow = std::max(top, 0);
            maxRow = std::min(bottom, rows - 1);
        }
        const VLRef<DetectionResult> result =
            BuildDetectionResult(bits, corners, decodeInfo, region, minWidth, maxWidth, minRow, maxRow);
        // A symbol that fails leaves the decode info of the one built before it in place.
        if (!result) continue;
        result->SetBarWidthBias(detectorResult->GetBarWidthBias());
        if (decodeInfo) {
            if (left4) decodeInfo->rowIndicatorSides |= 2;
            if (right6) decodeInfo->rowIndicatorSides |= 1;
            decodeInfo->rowCount = result->GetBarcodeRowCount();
            decodeInfo->columnCount = result->GetBarcodeColumnCount();
            decodeInfo->ecLevel = result->GetBarcodeECLevel();
        }
        results.push_back(result);
    }
    return results;
}

VLRef<DetectionResult> Pdf417DecodeParameters::BuildDetectionResult(const VLRef<VLMatrix>& image,
                                                                    const Pdf417Corners& corners,
                                                                    VLRef<PDF417DecodeInfo>& decodeInfo,
                                                                    VLContourImgBase* region, int32_t minCodewordWidth,
                                                                    int32_t maxCodewordWidth, int32_t minRow,
                                                                    int32_t maxRow) {
    if (!image || image->IsEmpty()) return VLRef<DetectionResult>();
    const VLRef<BoundingBox> box(
        new BoundingBox(image, Corner(corners, 4), Corner(corners, 5), Corner(corners, 6), Corner(corners, 7), minRow,
                        maxRow));
    if (!box->IsValid()) return VLRef<DetectionResult>();
    // The limits may only widen to take in the box, so that the indicator's own rows stay inside
    // them.
    if (minRow >= 0) {
        minRow = std::min(minRow, box->GetMinY());
        maxRow = std::max(maxRow, box->GetMaxY());
    }

    VLRef<DetectionResultRowIndicatorColumn> left, right;
    if (Corner(corners, 4))
        left = GetRowIndicatorColumn(*image, box, Corner(corners, 4), true, minCodewordWidth, maxCodewordWidth,
                                     minRow, maxRow);
    if (Corner(corners, 6))
        right = GetRowIndicatorColumn(*image, box, Corner(corners, 6), false, minCodewordWidth, maxCodewordWidth,
                                      minRow, maxRow);
    const VLRef<DetectionResult> result = MergeRowIndicatorColumns(left, right);
    if (!result) return result;

    // The merged box wins only where it reaches further up or down than the first one.
    const VLRef<BoundingBox>& merged = result->GetBoundingBox();
    if (!(merged && merged->IsValid() && (merged->GetMinY() < box->GetMinY() || merged->GetMaxY() > box->GetMaxY())))
        result->SetBoundingBox(box);

    // The width between the two indicators can be checked only when both sides have corners.
    if (Corner(corners, 4) && Corner(corners, 6))
        CheckColumnCountAgainstWidth(*result, minCodewordWidth, maxCodewordWidth);
    const int32_t columns = result->GetBarcodeColumnCount();
    // A symbol has at most 30 data columns; a larger count comes from a wrong indicator vote or
    // width estimate and would only scan noise.
    if (columns < 1 || columns > kMaxDataColumns ||
        static_cast<int64_t>(image->Cols()) < static_cast<int64_t>(columns) * minCodewordWidth)
        return VLRef<DetectionResult>();
    // Column 0 is the left indicator and columns + 1 the right one. Both must be set before the
    // scan, which picks its direction by column 0 and skips the columns that are already there.
    result->SetDetectionResultColumn(0, left);
    result->SetDetectionResultColumn(columns + 1, right);

    int32_t finalMin = minCodewordWidth, finalMax = maxCodewordWidth;
    if (!ScanCodewordColumns(*result, *image, region, finalMin, finalMax)) return VLRef<DetectionResult>();

    // Created only after a complete scan, so a failed or stopped one does not replace the caller's
    // record.
    decodeInfo = new PDF417DecodeInfo();
    decodeInfo->codewordWidth = static_cast<float>((static_cast<double>(finalMin) + finalMax) * 0.5);
    result->SetMinCodewordWidth(finalMin);
    result->SetMaxCodewordWidth(finalMax);
    result->SetRowIndicatorColumns(left, right);
    result->SetHasLeftRowIndicator(static_cast<bool>(left));
    return result;
}

bool Pdf417DecodeParameters::ScanCodewordColumns(DetectionResult& result, const VLMatrix& image,
                                                 VLContourImgBase* region, int32_t& minCodewordWidth,
                                                 int32_t& maxCodewordWidth) {
    const VLRef<BoundingBox> box = result.GetBoundingBox();
    const int32_t columns = result.GetBarcodeColumnCount();
    const bool leftToRight = static_cast<bool>(result.GetDetectionResultColumn(0));
    const int32_t last = columns + 1;
    // The clamps come from the incoming widths and stay fixed for the whole symbol, so the range
    // cannot drift step by step. Widths 40 and 44 can reach at most 36 and 48.
    const int32_t lowClamp = static_cast<int32_t>(minCodewordWidth * 0.9);
    const int32_t highClamp = static_cast<int32_t>(std::min(maxCodewordWidth * 1.1, 2147483647.0));
    int32_t longestRun = 1, forward = 0, other = 0;
    int64_t rowsScanned = 0;
    const int32_t top = std::max(box->GetMinY(), 0), bottom = std::min(box->GetMaxY(), image.Rows() - 1);

    for (int32_t k = 1; k <= last; ++k) {
        // The scan moves away from the indicator that was read: 1 to last from the left, or last -
        // 1 down to 0 from the right.
        const int32_t index = leftToRight ? k : last - k;
        if (result.GetDetectionResultColumn(index)) continue;
        VLRef<DetectionResultColumn> column;
        if (index == 0 || index == last)
            column = new DetectionResultRowIndicatorColumn(box, index == 0);
        else
            column = new DetectionResultColumn(box);
        result.SetDetectionResultColumn(index, column);

        int32_t run = 1, previousStart = -1, previousBucket = -1;
        // The memo describes the columns scanned before this one, so it must not be carried over
        // to the next column.
        StartColumnMemo memo;
        for (int32_t row = top; row <= bottom; ++row) {
            // The counter runs on across columns, so the stop test is made on every eighth row
            // scanned, even when single columns are short.
            if (++rowsScanned % 8 == 0 && ShouldStop(region)) return false;
            int32_t start = GetStartColumn(result, index, row, leftToRight, &memo);
            if (start < 0 || start > box->GetMaxX()) {
                // Until a codeword has been decoded in this column there is no start to fall back
                // on, so the row gets an empty codeword. Later rows reuse the start of the last
                // decoded one.
                if (previousStart == -1) {
                    column->SetCodeword(row, VLRef<Codeword>(new Codeword()));
                    continue;
                }
                start = previousStart;
            }
            const VLRef<Codeword> cw = DetectCodeword(image, box->GetMinX(), box->GetMaxX(), leftToRight, start, row,
                                                      minCodewordWidth, maxCodewordWidth, false, false,
                                                      index == columns);
            column->SetCodeword(row, cw);
            // An undecoded row ends the run but keeps previousBucket, so a cluster change across
            // the gap still counts as a row step below.
            if (!IsDecoded(cw)) {
                longestRun = std::max(longestRun, run);
                run = 1;
                continue;
            }
            const int32_t b = cw->GetBucket();
            if (previousBucket < 0) {
                run = 1;
            } else if (b == previousBucket) {
                ++run;
            } else {
                longestRun = std::max(longestRun, run);
                run = 1;
                // Going down an upright symbol, the clusters cycle 0, 3, 6, 0, so a step is +3 or,
                // at the wrap, -6. Steps such as 3 to 0 or 0 to 6 count as other.
                if (b - previousBucket == 3 || previousBucket - b == 6)
                    ++forward;
                else
                    ++other;
            }
            const int64_t w = static_cast<int64_t>(cw->GetEndX()) - cw->GetStartX();
            // Only a width within the skew of the current range may widen it, which keeps outliers
            // out. With range 40..44, skew 2 and low clamp 36, a width of 39 lowers the minimum to
            // 39, while 35 is ignored. The new range applies to the following rows and columns.
            if (w >= static_cast<int64_t>(minCodewordWidth) - codewordSkewSize &&
                w <= static_cast<int64_t>(maxCodewordWidth) + codewordSkewSize) {
                minCodewordWidth = std::max(std::min<int32_t>(minCodewordWidth, static_cast<int32_t>(w)), lowClamp);
                maxCodewordWidth = std::min(std::max<int32_t>(maxCodewordWidth, static_cast<int32_t>(w)), highClamp);
            }
            previousBucket = b;
            previousStart = start;
        }
        // The last run of a column has no change after it to record it.
        longestRun = std::max(longestRun, run);
    }
    // The longest run of equal clusters in one column serves as the height of a symbol row in
    // image rows.
    result.SetRowHeight(longestRun);
    // A few misread clusters must not flip the symbol, so the changes must also exceed half its
    // cells: with 4 columns and 10 rows, more than 20.
    result.SetRowsReversed(other > forward &&
                           (forward + other) > static_cast<double>(columns) * result.GetBarcodeRowCount() * 0.5);
    return true;
}

std::vector<VLRef<DetectionResult>> DetectSymbolsWithDefaultParameters(
    VLRef<PDF417DetectorResult>& detectorResult, const VLRef<VLMatrix>& image, const PDF417DecodeContext* context,
    const PDF417CancelRecord* cancelRecord, VLContourImgBase* region, const velorin::qtx::QTX_CodeArea* codeArea,
    bool multiple, VLRef<PDF417DecodeInfo>& decodeInfo) {
    // The record lives for this call only, so the module width it computes is lost; callers who
    // need it use their own record.
    Pdf417DecodeParameters parameters(cancelRecord);
    return parameters.DetectSymbols(detectorResult, image, context, region, codeArea, multiple, decodeInfo);
}

int32_t ComputeSpanOverlap(int32_t a, int32_t b, int32_t c, int32_t d) {
    // Lengths are end minus start, so spans that merely touch, such as [0, 5] and [5, 9], pass
    // this test and still give 0.
    if (b < c || d < a) return 0;
    if (a < c && d < b) return d - c;
    if (c < a && b < d) return b - a;
    return a < c ? b - c : d - a;
}

}  // namespace pdf417
}  // namespace zxing
