/*
 * Reads the upright image of a symbol into a grid of codewords, one column object per grid column.
 * DecodeMicroPdf417Grid gets outlines from the detector and passes each usable one to
 * DecodeMicroPdf417SymbolGrid. That reads the side RAP columns first, because their widths give
 * the expected codeword width and their numbers the layout, and then works across the other
 * columns from a side that was found. Single reads go through DetectMicroPdf417Codeword, which
 * measures element runs with CollectMicroPdf417Runs and looks the pattern up. The width ranges are
 * shared state: they are widened by good reads and judge the later ones, so the reading order
 * matters.
 */
#include "pdf417/MicroPdf417GridDecoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "pdf417/MicroPDF417Detector.h"
#include "pdf417/PDF417CodewordTables.h"
#include "pdf417/RowIndicatorMerge.h"

namespace zxing {
namespace pdf417 {

using velorin::VLContourImgBase;
using velorin::VLMatrix;
using velorin::VLRef;

namespace {

// An empty range, with min above max. A max of 0 also tells DetectMicroPdf417Codeword that no
// width is known yet, which switches its width tests off.
constexpr WidthRange kNoWidths{INT_MAX, 0};

// A RAP width range as codeword widths.
WidthRange ToCodewordWidths(const WidthRange& r) {
    // A RAP is 10 modules wide and a codeword 17, so RAP widths of 20..30 px become 34..51. The
    // product is taken in 64 bits and the fraction dropped.
    return WidthRange{static_cast<int32_t>(static_cast<int64_t>(r.min) * 17 / 10),
                      static_cast<int32_t>(static_cast<int64_t>(r.max) * 17 / 10)};
}

bool Stopped(const MicroPdf417DecodeParameters& parameters, VLContourImgBase* region) {
    return parameters.ShouldStop(region);
}

// The row counter of the score sampling: 0, 1, .., interval, then 0 again.
struct SampleCounter {
    int32_t interval;
    int32_t value = 0;
    // With interval 3 the values run 0, 1, 2, 3 and the 3 is sampled, one row in four. With
    // interval 0 every row is sampled.
    bool Sampled() const { return value >= interval; }
    void Next() { value = value >= interval ? 0 : value + 1; }
};

// A failed read is an object without a value, not null, so callers can query the result without a
// null test.
VLRef<Codeword> Empty() { return VLRef<Codeword>(new Codeword()); }

}  // namespace

// Whether a run is too thin for one module, judged by the width of the whole pattern. For 17
// modules over 51 px a module is 3 px and the bound 1.8, so a run of 1 is refused and a run of 2
// passes.
bool NarrowMicroPdf417Run(int32_t run, int64_t total, int32_t modules) {
    const double module = static_cast<double>(total) / modules;
    // Below 2 px a module, a one-module element often keeps a single pixel once binarised.
    return run < module * 0.6 && !(run == 1 && module < 2.0);
}

// The smallest pattern width at which a run of this length counts as too narrow. For 17 modules a
// run of 1 gives 34, where the module reaches 2 px and the one-pixel exception ends; a run of 2
// gives 57, since 0.6 * 57 / 17 is just over 2.
int64_t NarrowMicroPdf417RunFrom(int32_t run, int32_t modules) {
    // At the estimate the module falls short of run / 0.6 by 1 / modules px or more; the test is
    // monotone in the sum, so the first sum that passes it is the bound.
    auto search = [](int32_t r, int32_t m) {
        int64_t total = r == 1 ? 2 * static_cast<int64_t>(m) - 1
                               : std::max<int64_t>(0, static_cast<int64_t>(r) * m * 5 / 3 - 1);
        while (!NarrowMicroPdf417Run(r, total, m)) ++total;
        return total;
    };
    // The scans ask for short runs of the two codeword kinds over and over.
    constexpr int32_t kTabled = 32;
    using Table = std::array<int64_t, kTabled>;
    auto table = [&search](int32_t m) {
        Table t{};
        for (int32_t r = 0; r < kTabled; ++r) t[static_cast<size_t>(r)] = search(r, m);
        return t;
    };
    // Built on the first call and only read afterwards; the language makes this initialisation
    // safe between threads. Other lengths or module counts are searched for directly.
    static const Table data = table(17), rap = table(10);
    if (run >= 0 && run < kTabled && (modules == 17 || modules == 10))
        return (modules == 17 ? data : rap)[static_cast<size_t>(run)];
    return search(run, modules);
}

// Fills runs with the lengths of count elements of alternating colour, in scan order, starting
// with a bar from the left or a space from the right. runs stays empty when no usable pattern can
// come of the row. back tells how many pixels the scan stepped back to reach the first colour.
void CollectMicroPdf417Runs(const MicroPdf417DecodeParameters& parameters, const VLMatrix& image, int32_t minColumn,
                            int32_t maxColumn, bool leftToRight, int32_t startColumn, int32_t imageRow,
                            int32_t count, int32_t& back, const MicroPdf417RunLimits& limits,
                            std::vector<int32_t>& runs) {
    back = 0;
    runs.clear();
    const int32_t iw = image.Cols();
    if (imageRow < 0 || imageRow >= image.Rows() || iw <= 0 || count <= 0) return;
    const uint8_t* pixels = image.Ptr<uint8_t>(imageRow);
    // The clamps let callers pass the image width itself as the far limit, as ScanRapColumn does.
    const int32_t lo = std::clamp(minColumn, 0, iw - 1), hi = std::clamp(maxColumn, 0, iw - 1);
    int32_t x = std::clamp(startColumn, 0, iw - 1);
    const bool firstBlack = leftToRight;
    const bool narrowTest = limits.modules > 0;
    // Left to right, a step back lands on the last pixel of a bar: a one-pixel first element before
    // a space at least as wide as the steps, which is too narrow once the steps reach this.
    const int32_t backLimit =
        narrowTest && leftToRight && count >= 3
            ? static_cast<int32_t>(std::min<int64_t>(NarrowMicroPdf417RunFrom(1, limits.modules) - 1, INT_MAX))
            : INT_MAX;
    int32_t steps = 0;
    // Column 0 ends the stepping even when its colour is still wrong. The first run is then 0
    // long, and the narrow test refuses it from a sum of 1 on.
    while (x > 0 && (pixels[x] == 0) != firstBlack) {
        --x;
        // For 10 modules a one-pixel bar is refused from a sum of 20; the bar and 19 steps of
        // space already make that up.
        if (++steps >= backLimit) {
            back = steps;
            return;
        }
    }
    back = steps;
    // The sum at which the runs can no longer give a codeword: the widest accepted width passed, or
    // the narrowest finished run under 0.6 module. Both hold for every larger sum.
    int64_t refused = limits.maxTotal < INT64_MAX ? limits.maxTotal + 1 : INT64_MAX;
    int64_t total = 0;
    int32_t narrowest = INT_MAX, run = 0;
    bool black = firstBlack;
    const int32_t step = leftToRight ? 1 : -1;
    // The scan reads up to the far limit, or the start alone when it lies beyond it.
    const int32_t end = leftToRight ? std::max(x, hi) : std::min(x, lo);
    for (;;) {
        // Take the pixels of the current colour from x on, at most to the far limit and to the
        // pixel whose sum is refused (a pixel is taken before the limit is looked at).
        const int64_t left = static_cast<int64_t>(end - x) * step + 1;
        const int64_t limit = std::min(left, std::max<int64_t>(refused - total, 1));
        const uint8_t* p = pixels + x;
        int64_t n = 0;
        if (black)
            while (n < limit && p[n * step] == 0) ++n;
        else
            while (n < limit && p[n * step] != 0) ++n;
        run += static_cast<int32_t>(n);
        total += n;
        // The limit stands for the refused sum or for the far end. The sum is tested first, so a
        // scan that meets both at once is refused.
        if (n == limit) {
            if (total >= refused) {
                runs.clear();
                return;
            }
            break;  // the far limit is read
        }
        // n is below limit and so below left, which keeps x inside the range to be scanned.
        x += static_cast<int32_t>(n) * step;  // the colour changes here
        if (static_cast<int32_t>(runs.size()) + 1 == count) {  // the last run is complete
            runs.push_back(run);
            return;
        }
        runs.push_back(run);
        // A narrower run is refused at a smaller sum: only the narrowest finished one counts.
        if (narrowTest && run < narrowest) {
            narrowest = run;
            // The new bound may already lie at or below total. The next round then takes a single
            // pixel, finds the sum refused and clears the runs.
            refused = std::min(refused, NarrowMicroPdf417RunFrom(narrowest, limits.modules));
        }
        run = 0;
        black = !black;
    }
    runs.push_back(run);
    const bool lastOpen = static_cast<int32_t>(runs.size()) == count;
    // The far limit cut the last element short. From the left that is the closing space, which may
    // run on to the limit; from the right it is the opening bar, accepted unfinished in composite
    // mode only.
    if (lastOpen && (leftToRight || parameters.composite)) return;
    runs.clear();
}

// Reads one codeword or RAP on one row. The order goes from cheap to costly: measure the runs,
// refuse bad proportions, refuse bad widths, then look the pattern up. Any failure gives an empty
// codeword. startX and endX are reported left to right for both scan directions.
VLRef<Codeword> DetectMicroPdf417Codeword(const MicroPdf417DecodeParameters& parameters, const VLMatrix& image,
                                          int32_t minColumn, int32_t maxColumn, bool leftToRight,
                                          int32_t startColumn, int32_t imageRow, int32_t minCodewordWidth,
                                          int32_t maxCodewordWidth, bool sample, int32_t kind) {
    if (imageRow < 0 || imageRow >= image.Rows()) return Empty();
    int32_t minW = minCodewordWidth, maxW = maxCodewordWidth;
    // The caller's range is in codeword widths here and is scaled back to a RAP's 10 modules:
    // 34..51 becomes 20..30.
    if (kind == kMicroRapInCodewordWidths) {
        minW = static_cast<int32_t>(static_cast<int64_t>(minW) * 10 / 17);
        maxW = static_cast<int32_t>(static_cast<int64_t>(maxW) * 10 / 17);
    }
    const int32_t start =
        parameters.AdjustCodewordStartColumn(image, minColumn, maxColumn, leftToRight, startColumn, imageRow, true);
    const int32_t elements = kind == kMicroDataCodeword ? 8 : 6;
    const int32_t modules = kind == kMicroDataCodeword ? 17 : 10;
    // The scan leaves as soon as the tests below must refuse its runs.
    MicroPdf417RunLimits limits;
    limits.modules = modules;
    // Without a known range maxTotal keeps its default, and the scan is bounded by the narrow test
    // and the image.
    if (maxW != 0) {
        const int64_t widest = static_cast<int64_t>(maxW) + parameters.WidthTolerance(minW, maxW);
        if (widest < INT_MAX) limits.maxTotal = widest;
    }
    int32_t back = 0;
    // One buffer a thread: a codeword is read on every row of every column.
    thread_local std::vector<int32_t> runs;
    // The buffer is cleared at the start of the call, so nothing of the row read before is left in
    // it.
    CollectMicroPdf417Runs(parameters, image, minColumn, maxColumn, leftToRight, start, imageRow, elements, back,
                           limits, runs);
    if (runs.empty()) return Empty();
    int64_t total = 0;
    for (int32_t r : runs) total += r;
    // The scan tests an element when the next one begins, so the last run has not been tested yet.
    // It is judged here together with the others.
    for (int32_t r : runs)
        if (NarrowMicroPdf417Run(r, total, modules)) return Empty();
    const int32_t width = static_cast<int32_t>(std::min<int64_t>(total, INT_MAX));
    if (maxW != 0 && !parameters.CheckCodewordSkew(width, minW, maxW, nullptr)) return Empty();

    int32_t startX, endX;
    if (leftToRight) {
        startX = start;
        endX = start + width;
    } else {
        // The runs were gathered from the right; the lookups take them left to right.
        std::reverse(runs.begin(), runs.end());
        endX = start;
        startX = start - width;
        // A RAP read from the right is placed where the scan really began. With start 100, three
        // steps back and a width of 20, the first pixel read is 97 and the ends become 78 and 98.
        if (kind == kMicroRap && back > 0) {
            startX -= back - 1;
            endX -= back - 1;
        }
    }

    int32_t value = -1, symbol = -1, bucket = -1;
    int32_t decodeScore = 0;
    if (kind == kMicroDataCodeword) {
        const int32_t pattern = DecodeCodewordFromWidths(runs, sample ? &decodeScore : nullptr);
        const std::pair<int32_t, int32_t> found = LookupCodewordBySymbol(pattern);
        value = found.first;
        symbol = found.second;
        if (value >= 0) bucket = Pdf417DecodeParameters::GetClusterOfModuleCounts(
                            Pdf417DecodeParameters::GetModuleCountsOfPattern(symbol).data());
    } else {
        const std::pair<int32_t, int32_t> rap = LookupRapNumber(runs);
        value = rap.first;
        symbol = rap.second;
        // RAP numbers cycle through three buckets in steps of 3: 1, 2, 3 and 4 give 0, 3, 6 and 0.
        if (value >= 1) bucket = ((value - 1) % 3) * 3;
    }
    if (value < 0) return Empty();

    float score = static_cast<float>(decodeScore);
    int32_t inRange = 1;
    // With a known range the score is the distance of the width from the range's middle, in whole
    // pixels: width 42 in 34..44 scores 3, and lower is better. Without one the width counts as in
    // range.
    if (maxW != 0) {
        score = static_cast<float>(static_cast<int64_t>(
            std::fabs(static_cast<double>(width) - (static_cast<double>(minW) + maxW) / 2)));
        inRange = width >= static_cast<int64_t>(minW) - parameters.widthMargin &&
                  width <= static_cast<int64_t>(maxW) + parameters.widthMargin;
    }
    return VLRef<Codeword>(new Codeword(startX, endX, bucket, value, imageRow, score, inRange, symbol));
}

// Reads one side RAP column, from the start row down and then from the row above it up. range is
// used and updated row by row, so widths found early decide what is accepted later.
VLRef<DetectionResultRowIndicatorColumn> ScanRapColumn(const MicroPdf417DecodeParameters& parameters,
                                                       const VLMatrix& image, const VLRef<BoundingBox>& box,
                                                       const ResultPoint& start, bool isLeft, WidthRange& range,
                                                       int32_t scoreInterval) {
    VLRef<DetectionResultRowIndicatorColumn> column(new DetectionResultRowIndicatorColumn(box, isLeft));
    const int32_t minY = box->GetMinY(), maxY = box->GetMaxY();
    const int32_t startRow = parameters.composite ? minY + (maxY - minY) / 3 : static_cast<int32_t>(start.GetY());
    const int32_t startColumn = static_cast<int32_t>(std::clamp(start.GetX(), 0.0f, 1e9f));
    // The first three RAPs found are stored but do not count towards the range. The counter is not
    // reset for the upward walk, so it is three for the whole column.
    int32_t skip = parameters.composite ? 0 : 3;
    int64_t scoreSum = 0;
    int32_t scored = 0;
    SampleCounter counter{scoreInterval};
    for (int32_t step : {1, -1}) {
        // The upward walk starts again from the corner's column, not from where the downward one
        // ended.
        int32_t x = startColumn;
        for (int32_t row = step > 0 ? startRow : startRow - 1; row >= minY && row <= maxY; row += step) {
            const bool sampled = counter.Sampled();
            const VLRef<Codeword> cw = DetectMicroPdf417Codeword(parameters, image, 0, image.Cols(), isLeft, x, row,
                                                                 range.min, range.max, sampled, kMicroRap);
            column->SetCodeword(row, cw);
            if (cw->GetValue() >= 1) {
                if (sampled) {
                    scoreSum += static_cast<int64_t>(cw->GetScore());
                    ++scored;
                }
                if (skip == 0)
                    range.Include(cw->GetEndX() - cw->GetStartX());
                else
                    --skip;
                // The next row starts at the outer edge of the last RAP read, which lets the scan
                // follow a leaning side. A failed row leaves x where it was.
                x = isLeft ? cw->GetStartX() : cw->GetEndX();
            }
            counter.Next();
        }
    }
    // The mean score of the sampled rows; with none sampled the column's measure is left unset.
    if (scored > 0) column->SetColumnMeasure(static_cast<float>(static_cast<double>(scoreSum) / scored));
    return column;
}

// Picks the layout from the side columns and joins their row extents into one box. One column is
// enough; null means there was neither, or no layout fits them.
VLRef<DetectionResult> MergeRapColumns(MicroPdf417DecodeParameters& parameters,
                                       VLRef<DetectionResultRowIndicatorColumn>& left,
                                       const VLRef<DetectionResultRowIndicatorColumn>& right,
                                       int32_t minCodewordWidth, int32_t maxCodewordWidth) {
    if (!left && !right) return VLRef<DetectionResult>();
    const VLRef<BarcodeMetadata> metadata =
        SelectMicroPdf417Layout(parameters, left, right, minCodewordWidth, maxCodewordWidth);
    if (!metadata) return VLRef<DetectionResult>();
    auto adjusted = [](const VLRef<DetectionResultRowIndicatorColumn>& column) {
        if (!column) return VLRef<BoundingBox>();
        const VLRef<BoundingBox> box = AdjustBoundingBox(column);
        // A column whose box cannot be adjusted contributes the box it was scanned with.
        return box ? box : column->GetBoundingBox();
    };
    const VLRef<BoundingBox> box = BoundingBox::Merge(adjusted(left), adjusted(right));
    return VLRef<DetectionResult>(new DetectionResult(metadata, box, true));
}

// Corners come as top-left, top-right, bottom-right, bottom-left. Either top corner may be null,
// and that side's RAP column is then not scanned here but filled in by the loop over the columns.
VLRef<DetectionResult> DecodeMicroPdf417SymbolGrid(MicroPdf417DecodeParameters& parameters,
                                                   const VLRef<VLMatrix>& image,
                                                   const std::vector<VLRef<ResultPoint>>& corners,
                                                   VLRef<PDF417DecodeInfo>& decodeInfo, VLContourImgBase* region) {
    if (!image || corners.size() < 4) return VLRef<DetectionResult>();
    const VLRef<ResultPoint>& p0 = corners[0];
    const VLRef<ResultPoint>& p1 = corners[1];
    VLRef<BoundingBox> box(new BoundingBox(image, corners[0], corners[3], corners[1], corners[2]));
    if (!box->IsValid()) return VLRef<DetectionResult>();
    // A box of 350 rows gives 3, so one row in four is scored; below 100 rows the interval is 0
    // and every row is.
    const int32_t scoreInterval = static_cast<int32_t>((box->GetMaxY() - box->GetMinY()) + 1.0) / 100;

    // RAP widths carry over to the second pass; the codeword range is derived from them.
    WidthRange rapRange = kNoWidths, range = kNoWidths;
    VLRef<DetectionResult> result;
    VLRef<DetectionResultRowIndicatorColumn> left, right;
    for (int pass = 0; pass < 2; ++pass) {
        left = right = VLRef<DetectionResultRowIndicatorColumn>();
        if (p0) left = ScanRapColumn(parameters, *image, box, *p0, true, rapRange, scoreInterval);
        WidthRange leftRange = kNoWidths;
        if (p1) {
            // In composite mode the two sides are measured apart: the left widths are set aside
            // and the right side starts from an empty range.
            if (parameters.composite) {
                leftRange = rapRange;
                rapRange = kNoWidths;
            }
            right = ScanRapColumn(parameters, *image, box, *p1, false, rapRange, scoreInterval);
        }
        // No RAP measured: no layout to choose.
        if (!rapRange.Measured()) return VLRef<DetectionResult>();
        range = ToCodewordWidths(rapRange);
        result = MergeRapColumns(parameters, left, right, range.min, range.max);
        if (!result) return result;
        // The left RAPs set the codeword width in composite mode, except for a composite layout of
        // four columns, which stays with the right ones.
        if (parameters.composite && leftRange.Measured() &&
            (!parameters.compositeLayout || result->GetBarcodeColumnCount() != 4))
            range = ToCodewordWidths(leftRange);
        result->SetRapStarts(parameters.rapStarts);
        const VLRef<BoundingBox>& merged = result->GetBoundingBox();
        // A second pass is made only when the merged box reaches above or below the rows scanned.
        // The side columns are then read again over the larger box, and that pass is final.
        if (pass > 0 || !merged || !merged->IsValid() ||
            (merged->GetMinY() >= box->GetMinY() && merged->GetMaxY() <= box->GetMaxY()))
            break;
        box = merged;
    }

    result->SetBoundingBox(box);
    const int32_t t = result->GetBarcodeColumnCount();
    if (result->GetBarcodeRowCount() < 1 || t < 1) return VLRef<DetectionResult>();
    result->SetDetectionResultColumn(0, VLRef<DetectionResultColumn>(left.Get()));
    result->SetDetectionResultColumn(t + 1, VLRef<DetectionResultColumn>(right.Get()));
    double measureSum = 0;
    int32_t measureCount = 0;
    for (const VLRef<DetectionResultRowIndicatorColumn>& c : {left, right})
        if (c) {
            measureSum += c->GetColumnMeasure();
            ++measureCount;
        }
    // The columns are read outwards from a side column that exists, as their start positions are
    // taken from the result filled so far.
    const bool leftToRight = static_cast<bool>(left);
    // The column count t includes the centre RAP but not the side ones. For t = 5 the centre is
    // column 3, the same one that the codeword assembly skips for a grid width of 7.
    const int32_t centre = t > 2 ? t - 2 : -1;
    result->SetCenterRapColumn(centre);

    // For t = 3 the order is 1, 2, 3, 4 from the left and 3, 2, 1, 0 from the right, so a missing
    // far side column is read last and a present one skipped.
    for (int32_t i = 1; i <= t + 1; ++i) {
        const int32_t g = leftToRight ? i : t + 1 - i;
        if (result->GetDetectionResultColumn(g)) continue;
        const bool rap = g == 0 || g == t + 1 || g == centre;
        VLRef<DetectionResultColumn> column =
            rap ? VLRef<DetectionResultColumn>(new DetectionResultRowIndicatorColumn(box, g != t + 1))
                : VLRef<DetectionResultColumn>(new DetectionResultColumn(box));
        // range holds codeword widths at this point, so RAP columns ask for the kind that scales
        // them back.
        const int32_t kind = rap ? kMicroRapInCodewordWidths : kMicroDataCodeword;
        result->SetDetectionResultColumn(g, column);
        int32_t lastGood = -1;
        int64_t scoreSum = 0;
        int32_t scored = 0;
        SampleCounter counter{scoreInterval};
        Pdf417DecodeParameters::StartColumnMemo memo;
        for (int32_t row = box->GetMinY(), n = 0; row <= box->GetMaxY(); ++row, ++n) {
            // A stop is looked for on every eighth row and drops the whole grid.
            if (n % 8 == 0 && Stopped(parameters, region)) return VLRef<DetectionResult>();
            int32_t start = Pdf417DecodeParameters::GetStartColumn(*result, g, row, leftToRight, &memo);
            if (start < 0 || start > box->GetMaxX()) {
                // Without a usable start and before the first good read in this column, the row is
                // stored as empty. The counter still moves on, so sampling stays tied to the rows.
                // Later such rows reuse the start of the last good read.
                if (lastGood < 0) {
                    column->SetCodeword(row, Empty());
                    counter.Next();
                    continue;
                }
                start = lastGood;
            }
            const bool sampled = counter.Sampled();
            const VLRef<Codeword> cw = DetectMicroPdf417Codeword(parameters, *image, box->GetMinX(), box->GetMaxX(),
                                                                 leftToRight, start, row, range.min, range.max,
                                                                 sampled, kind);
            column->SetCodeword(row, cw);
            if (cw->GetSymbol() >= 1) {
                if (sampled) {
                    scoreSum += static_cast<int64_t>(cw->GetScore());
                    ++scored;
                }
                const int32_t w = cw->GetEndX() - cw->GetStartX();
                // Only widths within the margin may widen the range, so a single misread cannot
                // stretch it far. The change applies to the rows and columns still to come.
                if (w >= static_cast<int64_t>(range.min) - parameters.widthMargin &&
                    w <= static_cast<int64_t>(range.max) + parameters.widthMargin)
                    range.Include(w);
                lastGood = start;
            }
            counter.Next();
        }
        if (scored > 0) {
            // An integer division: the fraction of the mean is dropped, unlike in ScanRapColumn.
            column->SetColumnMeasure(static_cast<float>(scoreSum / scored));
            measureSum += column->GetColumnMeasure();
            ++measureCount;
        }
    }

    // Replaced only once the grid is complete, so a failed outline leaves the caller's earlier
    // decode info in place.
    decodeInfo = VLRef<PDF417DecodeInfo>(new PDF417DecodeInfo());
    result->SetMinCodewordWidth(range.min);
    result->SetMaxCodewordWidth(range.max);
    result->SetRowIndicatorColumns(left, right);
    result->SetReaderFlag(parameters.composite);
    result->SetSecondReaderFlag(parameters.compositeLayout);
    // The allowed mean deviation: a third of the range's spread plus one module, since the sum of
    // both ends over 34 is the middle width over 17. For 34..40 this is 2 + 2 = 4, and an average
    // of 1 scores 75. An average above D scores 0.
    const int64_t D = (static_cast<int64_t>(range.max) - range.min) / 3 + (static_cast<int64_t>(range.max) + range.min) / 34;
    float score = 0.0f;
    if (D > 0 && measureCount > 0) {
        const double avg = measureSum / measureCount;
        if (avg <= static_cast<double>(D)) score = static_cast<float>((static_cast<double>(D) - avg) / D * 100.0);
    }
    result->SetDetectionScore(score);
    return result;
}

// Appends one result per outline that decodes and leaves what out already holds. After a stop the
// results found so far remain in it.
void DecodeMicroPdf417Grid(std::vector<VLRef<DetectionResult>>& out, VLRef<PDF417DetectorResult>& detectorResult,
                           const VLRef<VLMatrix>& image, VLContourImgBase* region,
                           const velorin::qtx::QTX_CodeArea* area, VLRef<PDF417DecodeInfo>& decodeInfo,
                           MicroPdf417DecodeParameters& parameters) {
    if (!image || image->IsEmpty()) return;
    const int32_t W = image->Cols(), H = image->Rows();
    int32_t top = 0, bottom = H - 1, left = 0, right = W - 1;
    if (area) {
        auto cx = [&](int i) { return std::clamp(area->corners[i].x, 0, W - 1); };
        auto cy = [&](int i) { return std::clamp(area->corners[i].y, 0, H - 1); };
        // Composite mode takes the rectangle inside the four corners, otherwise the one around
        // them. The clamps keep corners outside the image from moving the limits beyond it.
        if (parameters.composite) {
            top = std::max(cy(0), cy(1));
            bottom = std::min(cy(2), cy(3));
            left = std::max(cx(0), cx(3));
            right = std::min(cx(1), cx(2));
            parameters.expectedColumns = area->compositeColumnCount;
        } else {
            top = std::min(cy(0), cy(1));
            bottom = std::max(cy(2), cy(3));
            left = std::min(cx(0), cx(3));
            right = std::max(cx(1), cx(2));
        }
    }
    detectorResult = MicroPDF417Detector::Detect(image, top, bottom, parameters.composite, parameters.expectedColumns);
    if (!detectorResult) return;
    for (std::vector<VLRef<ResultPoint>> points : detectorResult->GetPoints()) {
        if (Stopped(parameters, region)) return;
        if (points.size() < 4) continue;
        // Outside composite mode the detector's corners are held within the area, so that the
        // grid's box does not reach past it.
        if (!parameters.composite)
            for (size_t k = 0; k < 4; ++k) {
                if (!points[k]) continue;
                points[k]->SetX(std::clamp(points[k]->GetX(), static_cast<float>(left), static_cast<float>(right)));
                points[k]->SetY(std::clamp(points[k]->GetY(), static_cast<float>(top), static_cast<float>(bottom)));
            }
        VLRef<DetectionResult> result = DecodeMicroPdf417SymbolGrid(parameters, image, points, decodeInfo, region);
        if (!result) continue;
        result->SetBarWidthBias(detectorResult->GetBarWidthBias());
        out.push_back(result);
    }
}

}  // namespace pdf417
}  // namespace zxing
