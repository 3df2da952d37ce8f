// Reading single codewords of a PDF417 symbol along image rows: module sampling first, element
// runs as the fallback, and the start column each data column's reading begins at.
#include <algorithm>
#include <climits>
#include <cmath>

#include "pdf417/PDF417CodewordTables.h"
#include "pdf417/Pdf417DecodeParameters.h"

#include "pdf417/ElementRuns.h"

namespace zxing {
namespace pdf417 {

using velorin::VLMatrix;
using velorin::VLRef;

namespace {

// Half away from zero.
int32_t RoundColumn(double x) {
    // A half goes away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, while -0.4 becomes
    // -0.9 and then 0.
    const double r = x > 0 ? x + 0.5 : x - 0.5;
    // The clamp has to come before the cast, because converting a double outside the int32_t range
    // is undefined.
    return static_cast<int32_t>(std::clamp(r, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// A pixel of 0 is dark and every other value is light. Nothing is bounds-checked here, so callers
// test row and column first.
bool Black(const VLMatrix& image, int32_t row, int32_t col) { return image.Ptr<uint8_t>(row)[col] == 0; }

bool RowInside(const VLMatrix& image, int32_t row) { return row >= 0 && row < image.Rows(); }

// Both ends are inclusive. The bounds are 64-bit so that callers can widen a width by a tolerance
// without overflow.
bool Within(int32_t w, int64_t lo, int64_t hi) { return w >= lo && w <= hi; }

}  // namespace

// Takes about six percent of the mean width, rounded to the nearest pixel, but no less than
// codewordSkewSize. Widths of 200 and 200 give 200 * 0.06 + 0.5, cut to 12.
int32_t Pdf417DecodeParameters::WidthTolerance(int32_t minCodewordWidth, int32_t maxCodewordWidth) const {
    // 0.06 as the single-precision value it was tuned with: min + max = 150 gives 4, not 5.
    const double k = static_cast<double>(0.06f);
    const double half = (static_cast<double>(minCodewordWidth) + maxCodewordWidth) * 0.5;
    return static_cast<int32_t>(std::min(std::max(half * k + 0.5, static_cast<double>(codewordSkewSize)),
                                         static_cast<double>(INT_MAX)));
}

// Widens the range by the same tolerance on both sides. For 90 to 110 the tolerance is 6, unless
// codewordSkewSize is larger, so 84 to 116 passes. The tolerance pointer may be null; otherwise it
// is written even when the width fails.
bool Pdf417DecodeParameters::CheckCodewordSkew(int32_t width, int32_t minCodewordWidth, int32_t maxCodewordWidth,
                                               int32_t* tolerance) const {
    const int32_t tol = WidthTolerance(minCodewordWidth, maxCodewordWidth);
    if (tolerance) *tolerance = tol;
    return Within(width, static_cast<int64_t>(minCodewordWidth) - tol, static_cast<int64_t>(maxCodewordWidth) + tol);
}

std::array<int32_t, 8> Pdf417DecodeParameters::GetModuleCountsOfPattern(int32_t pattern) {
    return SymbolToModuleWidths(pattern);
}

// Column 0 and column count + 1 are the row indicators, so both count as valid besides the data
// columns 1 to count.
bool Pdf417DecodeParameters::IsValidBarcodeColumn(const DetectionResult& detectionResult, int32_t column) {
    return column >= 0 && column <= detectionResult.GetBarcodeColumnCount() + 1;
}

// Only the bars, at the even indexes, enter the sum. Bars of 5, 1, 1 and 2 give 5 - 1 + 1 - 2 + 9
// = 12, which is cluster 3. For eight widths of at least 1 that add up to 17 the difference is no
// lower than -9, so the added 9 keeps the remainder from going negative.
int32_t Pdf417DecodeParameters::GetClusterOfModuleCounts(const int32_t* counts) {
    return (counts[0] - counts[2] + counts[4] - counts[6] + 9) % 9;
}

// Starts from -1, so an empty list gives -1 and so does one holding nothing but lower values.
int32_t Pdf417DecodeParameters::GetLargestValue(const std::vector<int32_t>& values) {
    int32_t best = -1;
    for (int32_t v : values) best = std::max(best, v);
    return best;
}

// Moves a guessed start onto the real codeword edge in two walks: first back out of the run the
// guess may have overshot into, then the other way up to the edge. Left to right the result is the
// first dark pixel. Right to left it is the last light pixel of the codeword's closing space, or
// the last dark one with darkFirst. With a bar on columns 40 to 45 and a guess of 41, the first
// walk stops at 39 and the second at 40.
int32_t Pdf417DecodeParameters::AdjustCodewordStartColumn(const VLMatrix& image, int32_t minColumn, int32_t maxColumn,
                                                          bool leftToRight, int32_t startColumn, int32_t imageRow,
                                                          bool darkFirst) const {
    bool forward = leftToRight;
    bool black = leftToRight || darkFirst;
    int32_t step = leftToRight ? -1 : 1;
    int32_t col = startColumn;
    if (RowInside(image, imageRow)) {
        const int32_t lo = std::max(minColumn, 0), hi = std::min(maxColumn, image.Cols());
        for (int pass = 0; pass < 2; ++pass) {
            while ((forward ? col >= lo : col < hi) && col >= 0 && col < image.Cols() &&
                   Black(image, imageRow, col) == black) {
                // An edge farther away than codewordSkewSize is taken for another element's, so
                // the original guess is returned and not the half-moved column. The subtraction is
                // done in 64 bits because the guess may be any int32_t.
                if (std::abs(static_cast<int64_t>(startColumn) - col) > codewordSkewSize) return startColumn;
                col += step;
            }
            // The second walk reverses the direction, the colour it passes over and the bound it
            // respects; these three must change together.
            forward = !forward;
            step = -step;
            black = !black;
        }
    }
    // The leftward walk can step to -1 at the image border, and a guess may already be negative;
    // both come back as column 0.
    return col < 0 ? 0 : col;
}

std::vector<int32_t> Pdf417DecodeParameters::ReadElementRuns(const VLMatrix& image, int32_t minColumn,
                                                             int32_t maxColumn, bool leftToRight, int32_t startColumn,
                                                             int32_t imageRow, int32_t* width) {
    int32_t read = 0;
    // The qualified name is needed: inside the class the plain name would find this member instead
    // of the free function.
    std::vector<int32_t> counts =
        zxing::pdf417::ReadElementRuns(image, minColumn, maxColumn, leftToRight, startColumn, imageRow, read);
    // On failure the caller's width is left as it was, so an empty result is the sign to test.
    if (!counts.empty() && width) *width = read;
    return counts;
}

// Samples the 17 modules of a codeword at their centres, spaced by moduleWidth, then checks that
// it ends where expected and has a plausible width. A negative value is a failure: -4 for a sample
// outside the window or an unusable row or module width, -1 for a missing end, -2 for an end edge
// not found, -3 for a bad width. The other fields count only when the value is 0 or more, since a
// late failure can leave the width set.
SampledCodeword Pdf417DecodeParameters::SampleCodeword(const VLMatrix& image, int32_t minColumn, int32_t maxColumn,
                                                       bool leftToRight, int32_t startColumn, int32_t imageRow,
                                                       int32_t minCodewordWidth, int32_t maxCodewordWidth) const {
    SampledCodeword out;
    const int32_t lo = std::max(minColumn, 0), hi = std::min(maxColumn, image.Cols());
    auto fail = [&](int32_t code) {
        out.value = code;
        return out;
    };
    if (!RowInside(image, imageRow) || !std::isfinite(moduleWidth)) return fail(-4);
    const double m = moduleWidth;
    const double step = leftToRight ? m : -m;
    // The first sample lies half a module inside the start. With start 100 and a module of 3, x is
    // 101.5 and the last sample, 16 modules on, is at 149.5.
    const double x = startColumn + 0.5 * step;
    const uint8_t* pixels = image.Ptr<uint8_t>(imageRow);
    // A ninth slot takes the sample that opens a ninth run, so that counting needs no test.
    int32_t counts[9] = {};
    int32_t bits = 0;
    size_t run = 0;
    // Read left to right a codeword opens with a bar, read right to left with its closing space.
    // If the first sample has the other colour, counts[0] stays 0.
    bool black = leftToRight;
    // The samples run one way: the first and the last one tell whether all lie in the window.
    for (const int i : {0, 16}) {
        const int32_t col = RoundColumn(x + i * step);
        if (col < lo || col > hi - 1) return fail(-4);
    }
    // Between those two every sample lands on a column >= 0, where rounding half away from
    // zero is adding a half and truncating.
    for (int i = 0; i < 17 && run <= 7; ++i) {
        const int32_t col = static_cast<int32_t>(x + i * step + 0.5);
        const bool dark = pixels[col] == 0;
        // Without branches: bars and spaces alternate every few samples.
        run += dark != black ? 1 : 0;
        black = dark;
        ++counts[run];
        // The first sample ends up in bit 16 and the last in bit 0, so a leftward reading yields
        // the mirrored pattern.
        bits = (bits << 1) | (dark ? 1 : 0);
    }
    // An eighteenth sample looks into the module after the codeword. If that module lies outside
    // the window, sampling gives up and DetectCodeword falls back to element runs.
    const int32_t next = RoundColumn(x + 17 * step);
    if (next < lo || next > hi - 1) return fail(-4);
    if ((pixels[next] == 0) == black) return fail(-1);  // the codeword does not end there

    // The end edge must lie within one module of that extra sample, so the search goes back at
    // most n pixels. A module under half a pixel rounds to 0 and leaves nothing to search.
    const int32_t n = RoundColumn(m);
    if (n <= 0) return fail(-2);
    const int32_t back = leftToRight ? -1 : 1;
    // Walks from the neighbour's first module back to the last pixel of the codeword. In the
    // example above, next is 153 and the walk passes 152 and 151 to find the edge at 150.
    int32_t col = next;
    bool found = false;
    for (int32_t k = 0; k < n && !found; ++k) {
        col += back;
        if (col < 0 || col >= image.Cols()) break;
        found = (pixels[col] == 0) == black;
    }
    if (!found) return fail(-2);
    // Both end columns belong to the codeword, hence the added 1: columns 100 to 150 give 51,
    // which is 17 modules of 3.
    out.width = static_cast<int32_t>(std::abs(static_cast<double>(col) - startColumn) + 1);
    if (!CheckCodewordSkew(out.width, minCodewordWidth, maxCodewordWidth, nullptr)) return fail(-3);

    if (leftToRight) {
        out.bucket = GetClusterOfModuleCounts(counts);
    } else {
        // Read leftwards, the element at index i was counted in slot 7 - i, so the bars sit in the
        // odd slots and the first bar is counts[7].
        out.bucket = (counts[7] - counts[5] + counts[3] - counts[1] + 9) % 9;
        int32_t reversed = 0;
        // Bit i moves to bit 16 - i, which restores the left-to-right pattern that the lookup is
        // given in the other branch too.
        for (int i = 0; i < 17; ++i) reversed |= ((bits >> i) & 1) << (16 - i);
        bits = reversed;
    }
    out.pattern = bits;
    // A negative value from the lookup acts like the failure codes above: DetectCodeword goes on
    // to the element runs.
    out.value = LookupCodewordBySymbol(bits).first;
    return out;
}

// Corrects the start column, tries module sampling and, if that fails, measures element runs and
// decodes those. The result is not null: a failure gives an empty codeword, so callers must use
// IsDecoded and not a plain null test.
VLRef<Codeword> Pdf417DecodeParameters::DetectCodeword(const VLMatrix& image, int32_t minColumn, int32_t maxColumn,
                                                       bool leftToRight, int32_t startColumn, int32_t imageRow,
                                                       int32_t minCodewordWidth, int32_t maxCodewordWidth, bool rate,
                                                       bool retry, bool lastColumn) const {
    if (!RowInside(image, imageRow)) return VLRef<Codeword>(new Codeword());
    const int32_t start =
        AdjustCodewordStartColumn(image, minColumn, maxColumn, leftToRight, startColumn, imageRow, false);
    // This fixed margin of 2 pixels rejects nothing. It sets the in-range mark by which
    // GetStartColumn prefers some neighbours over others.
    const int64_t lowWidth = static_cast<int64_t>(minCodewordWidth) - 2;
    const int64_t highWidth = static_cast<int64_t>(maxCodewordWidth) + 2;
    // In both directions endX - startX equals the width, and the far edge is the start guess for
    // the next codeword that way. A leftward reading from 150 with width 51 gives startX 99, the
    // last column of the codeword before it.
    auto edges = [&](int32_t w, int32_t& startX, int32_t& endX) {
        startX = leftToRight ? start : start - w;
        endX = leftToRight ? start + w : start;
    };

    const SampledCodeword sampled = SampleCodeword(image, minColumn, maxColumn, leftToRight, start, imageRow,
                                                   minCodewordWidth, maxCodewordWidth);
    if (sampled.value >= 0) {
        const int32_t w = sampled.width;
        float score = -1.0f;
        if (rate) {
            // The score is 90 at the mean width and falls evenly on both sides. For widths of 90
            // to 110 and a measured 95 it is (100 - 5) * 90 / 100, cut to 85.
            const int64_t b = (static_cast<int64_t>(minCodewordWidth) + maxCodewordWidth) / 2;
            score = b > 0 ? static_cast<float>((b - std::llabs(b - w)) * 90 / b) : 0.0f;
        }
        int32_t startX, endX;
        edges(w, startX, endX);
        return VLRef<Codeword>(new Codeword(startX, endX, sampled.bucket, sampled.value, imageRow, score,
                                            Within(w, lowWidth, highWidth) ? 1 : 0, sampled.pattern));
    }

    int32_t readWidth = 0;
    std::array<int32_t, 8> runs;
    if (!zxing::pdf417::ReadElementRuns(image, minColumn, maxColumn, leftToRight, start, imageRow, readWidth, runs) ||
        runs[7] == 0)
        return VLRef<Codeword>(new Codeword());
    const int32_t tol = WidthTolerance(minCodewordWidth, maxCodewordWidth);
    if (lastColumn && static_cast<int64_t>(readWidth) - maxCodewordWidth > tol) {
        // The last data column runs into the right indicator: its final space is cut to the mean width.
        const int64_t mean = (static_cast<int64_t>(minCodewordWidth) + maxCodewordWidth) / 2;
        // The excess over the mean width comes off the last run alone: with 130 read and a mean of
        // 100 it loses 30. If nothing would remain of it, the excess was not in that run and the
        // reading is dropped.
        const int64_t last = runs[7] + mean - readWidth;
        if (last <= 0) return VLRef<Codeword>(new Codeword());
        runs[7] = static_cast<int32_t>(last);
    }
    // The runs are added up afresh because the cut above may have changed the last one, and the
    // width check must see the shortened codeword.
    int64_t sum = 0;
    for (int32_t r : runs) sum += r;
    if (sum > static_cast<int64_t>(maxCodewordWidth) + tol || sum < static_cast<int64_t>(minCodewordWidth) - tol)
        return VLRef<Codeword>(new Codeword());
    const int32_t w = static_cast<int32_t>(sum);
    int32_t startX, endX;
    edges(w, startX, endX);
    // The runs were collected in reading order; the decoder is given them from left to right in
    // either case.
    if (!leftToRight) std::reverse(runs.begin(), runs.end());
    int32_t cluster = -1, score = -1;
    const std::pair<int32_t, int32_t> decoded =
        DecodeCodewordAndCluster(runs.data(), runs.size(), &cluster, rate ? &score : nullptr, retry);
    return VLRef<Codeword>(new Codeword(startX, endX, cluster, decoded.first, imageRow,
                                        rate ? static_cast<float>(score) : -1.0f,
                                        Within(w, lowWidth, highWidth) ? 1 : 0, decoded.second));
}

// Reads one row indicator by following its edge from the start point, first down and then up.
// Without a box or a start point the column comes back empty, not null.
VLRef<DetectionResultRowIndicatorColumn> Pdf417DecodeParameters::GetRowIndicatorColumn(
    const VLMatrix& image, const VLRef<BoundingBox>& boundingBox, const VLRef<ResultPoint>& startPoint, bool isLeft,
    int32_t minCodewordWidth, int32_t maxCodewordWidth, int32_t minRow, int32_t maxRow) const {
    VLRef<DetectionResultRowIndicatorColumn> column(
        new DetectionResultRowIndicatorColumn(boundingBox, isLeft, minRow, maxRow));
    if (!boundingBox || !startPoint) return column;
    int32_t lo = boundingBox->GetMinY(), hi = boundingBox->GetMaxY();
    // The given rows can only widen the box's range, and only when both are known; the result is
    // then cut to the image.
    if (minRow >= 0 && maxRow >= 0) {
        lo = std::min(lo, minRow);
        hi = std::max(hi, maxRow);
    }
    lo = std::max(lo, 0);
    hi = std::min(hi, image.Rows() - 1);
    const int64_t low = static_cast<int64_t>(minCodewordWidth) - codewordSkewSize;
    const int64_t high = static_cast<int64_t>(maxCodewordWidth) + codewordSkewSize;
    // Both directions begin on the start row, so that row is read twice, and x is reset to the
    // start point before each.
    for (int32_t step : {1, -1}) {
        // Clamped as a float first, because the cast to int32_t is undefined for values outside
        // its range.
        int32_t x = static_cast<int32_t>(std::clamp(startPoint->GetX(), -1.0f, 1e9f));
        for (int32_t row = static_cast<int32_t>(startPoint->GetY()); row >= lo && row <= hi; row += step) {
            const VLRef<Codeword> cw = DetectCodeword(image, 0, image.Cols(), isLeft, x, row, minCodewordWidth,
                                                      maxCodewordWidth, false, true, false);
            // Empty codewords are handed on too, so readers of the column have to test the symbol
            // as well as null.
            column->SetCodeword(row, cw);
            // Only a decoded codeword of plausible width moves x. The scan can thus follow a
            // slanted edge, while one misread row does not pull later rows off it.
            if (IsDecoded(cw) && Within(cw->GetEndX() - cw->GetStartX(), low, high))
                x = isLeft ? cw->GetStartX() : cw->GetEndX();
        }
    }
    return column;
}

namespace {

// The first decoded codeword of the columns from prev away from the column being filled, moved on
// by the columns skipped; the fallback when there is none.
int32_t FarStartColumn(const DetectionResult& detectionResult, int32_t prev, int32_t last, bool leftToRight,
                       int32_t fallback) {
    const int32_t step = leftToRight ? 1 : -1;
    int64_t skipped = 0;
    // Columns that are missing or hold nothing decoded count as skipped too, so the distance grows
    // with each column passed.
    for (int32_t c = prev; c >= 0 && c <= last; c -= step, ++skipped) {
        const VLRef<DetectionResultColumn> column = detectionResult.GetDetectionResultColumn(c);
        if (!column) continue;
        for (const VLRef<Codeword>& cw : column->GetCodewords()) {
            if (!IsDecoded(cw)) continue;
            const int64_t edge = leftToRight ? cw->GetEndX() : cw->GetStartX();
            // Assumes that the skipped columns are as wide as the codeword found. Rightwards, with
            // a codeword from 100 to 151 and two columns skipped, the start is 151 + 2 * 51 = 253.
            const int64_t x = edge + step * skipped * (static_cast<int64_t>(cw->GetEndX()) - cw->GetStartX());
            return static_cast<int32_t>(std::clamp<int64_t>(x, INT_MIN, INT_MAX));
        }
    }
    return fallback;
}

}  // namespace

// Guesses where a codeword starts from the median of up to five nearby edges, then from a farther
// column, then from the box. The memo holds facts about the previous column and those beyond it,
// so one memo serves one column and one direction, and only while those columns stay unchanged.
int32_t Pdf417DecodeParameters::GetStartColumn(const DetectionResult& detectionResult, int32_t barcodeColumn,
                                               int32_t imageRow, bool leftToRight, StartColumnMemo* memo) {
    const BoundingBox* box = detectionResult.GetBoundingBox().Get();
    const int32_t step = leftToRight ? 1 : -1;
    const int32_t fallback = box ? (leftToRight ? box->GetMinX() : box->GetMaxX()) : 0;
    const int32_t prev = barcodeColumn - step;
    const int32_t last = detectionResult.GetBarcodeColumnCount() + 1;
    if (prev < 0) return fallback;

    // At most five candidates: the call runs for every row of every column.
    int32_t candidates[5];
    size_t count = 0;
    if (prev <= last) {
        const DetectionResultColumn* p = detectionResult.ColumnAt(prev);
        const DetectionResultColumn* q = detectionResult.ColumnAt(barcodeColumn);
        const int32_t boxTop = box ? box->GetMinY() : 0;
        if (p) {
            // Slot positions need the image row of slot 0. The column's own first row wins; the
            // top of the whole box stands in when it is unknown.
            const int32_t ownFirst = p->GetBoundingBox() ? p->GetBoundingBox()->GetFirstRow() : -1;
            const int64_t pFirst = ownFirst >= 0 ? ownFirst : boxTop;
            const int64_t pLast = pFirst + static_cast<int64_t>(p->GetCodewords().size()) - 1;
            const int32_t n = static_cast<int32_t>(std::min<size_t>(p->GetCodewords().size(), 10));
            auto inP = [&](int64_t row) { return row >= pFirst && row <= pLast; };
            // In the previous column the edge facing this one marks the start; in this column it
            // is the codeword's own near edge.
            auto fromP = [&](const Codeword& cw) { return leftToRight ? cw.GetEndX() : cw.GetStartX(); };
            auto fromQ = [&](const Codeword& cw) { return leftToRight ? cw.GetStartX() : cw.GetEndX(); };
            auto decoded = [](const Codeword* cw) { return cw && cw->GetSymbol() >= 0; };
            // Every row looked at below lies within n of the row; without a decoded codeword
            // there, nothing is taken and the far start follows.
            bool nearby = true;
            if (memo) {
                if (!memo->countsBuilt) {
                    // Entry k is the number of decoded codewords in the first k slots, so a range
                    // of rows is tested with two lookups. With pFirst 100, row 120 and n 10, entry
                    // 31 is compared with entry 10 for rows 110 to 130.
                    memo->decodedBefore.assign(1, 0);
                    for (int64_t row = pFirst; row <= pLast; ++row)
                        memo->decodedBefore.push_back(memo->decodedBefore.back() +
                                                      (decoded(p->CodewordAt(static_cast<int32_t>(row))) ? 1 : 0));
                    memo->countsBuilt = true;
                }
                const int64_t lo = std::max<int64_t>(pFirst, static_cast<int64_t>(imageRow) - n);
                const int64_t hi = std::min<int64_t>(pLast, static_cast<int64_t>(imageRow) + n);
                nearby = lo <= hi && memo->decodedBefore[static_cast<size_t>(hi - pFirst + 1)] >
                                         memo->decodedBefore[static_cast<size_t>(lo - pFirst)];
                // This column is looked through directly and not counted in the memo, so codewords
                // stored in it between calls are seen.
                for (int64_t row = std::max<int64_t>(boxTop, static_cast<int64_t>(imageRow) - n);
                     q && !nearby && row <= imageRow; ++row)
                    nearby = decoded(q->CodewordAt(static_cast<int32_t>(row)));
            }
            if (nearby && inP(imageRow)) {
                const Codeword* cw = p->CodewordAt(imageRow);
                // The neighbour in the same image row is taken whatever its width, because it is
                // the closest evidence there is.
                if (decoded(cw)) candidates[count++] = fromP(*cw);
            }
            bool strict = true;
            for (int32_t i = 1; nearby && i <= n && count < 5; ++i) {
                auto take = [&](const Codeword* cw, bool ownColumn) {
                    if (count < 5 && decoded(cw) && (!strict || cw->GetWidthInRange()))
                        candidates[count++] = ownColumn ? fromQ(*cw) : fromP(*cw);
                };
                const int64_t above = static_cast<int64_t>(imageRow) - i, below = static_cast<int64_t>(imageRow) + i;
                if (inP(above)) take(p->CodewordAt(static_cast<int32_t>(above)), false);
                if (inP(below)) take(p->CodewordAt(static_cast<int32_t>(below)), false);
                if (q && above >= boxTop) take(q->CodewordAt(static_cast<int32_t>(above)), true);
                if (i == n && count == 0 && strict) {
                    // Nothing in range nearby: any decoded neighbour will do.
                    strict = false;
                    // The loop's increment turns this into 0, so the second pass also covers the
                    // image row itself, where this column's own slot may be filled. It runs once,
                    // since strict is now false.
                    i = -1;
                }
            }
        }
        if (count > 0) {
            // A small in-place sort, then the middle entry: 101, 102, 103, 140 and 102 give 102,
            // so the stray 140 has no effect. An even count takes the upper of the two middle
            // entries.
            for (size_t i = 1; i < count; ++i)
                for (size_t j = i; j > 0 && candidates[j] < candidates[j - 1]; --j) std::swap(candidates[j], candidates[j - 1]);
            return candidates[count / 2];
        }
        if (memo && memo->farKnown) return memo->far;
        const int32_t far = FarStartColumn(detectionResult, prev, last, leftToRight, fallback);
        if (memo) {
            memo->farKnown = true;
            memo->far = far;
        }
        return far;
    }
    // Reached when the column before this one in reading direction lies past the last column, as
    // when the right indicator itself is read leftwards.
    return fallback;
}

}  // namespace pdf417
}  // namespace zxing
