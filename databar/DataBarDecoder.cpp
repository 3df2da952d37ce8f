/*
 * Reads DataBar rows from their bar and space runs and settles a whole symbol by letting its rows
 * vote. DecodeRowSequence finds the finder patterns, reads the characters beside them and leaves
 * the unit ids in unitSequence; the text step gets no such list as an argument, so it must follow
 * directly on the same decoder. DecodeRegion serves a single scan line. FinishCode hands the row
 * reader as a callback to FinishFromRowReadings, which samples rows, groups their readings by text
 * and builds a result from the winning text.
 */
#include "databar/DataBarDecoder.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "databar/DataBarFragmentDecoders.h"
#include "matrix/DecoderResult.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace databar {

std::pair<int, int> StackedRowFinderRange(const QTXIFragmentDecoder& decoder, const std::vector<ProbeLineRun>& runs) {
    const int n = static_cast<int>(runs.size());
    int64_t total = 0;
    for (const ProbeLineRun& r : runs) total += std::max(0, r.width);
    if (n < 3 || total <= 0) return {-1, -1};
    // The end windows take run starts in ten-thousandths of the row.
    std::vector<ProbeLineRun> placed(runs);
    int64_t sum = 0;
    for (ProbeLineRun& r : placed) {
        // The start is taken before the run's own width is added: widths 200, 300, 500 give 0,
        // 2000, 5000. Order and count stay unchanged, so the returned run indices also fit the
        // caller's list.
        r.start = static_cast<int>(sum * 10000 / total);
        sum += std::max(0, r.width);
    }
    return decoder.GetEndSearchRange(placed, 0, n - 1, true, kDataBarStackedOmni, 4);
}

std::vector<ProbeLineRun> RunsWithWidths(const std::vector<ProbeLineRun>& runs) {
    std::vector<ProbeLineRun> out(runs);
    bool measured = !out.empty();
    for (const ProbeLineRun& r : out) measured = measured && r.width > 0;
    // One run without a positive width replaces the widths of all, because measured and derived
    // values must not mix within a row. A length of 7 becomes 700.
    if (!measured)
        for (ProbeLineRun& r : out) r.width = std::max(0, r.length) * 100;
    return out;
}

std::vector<ProbeLineRun> RunsWithSampleWidths(const std::vector<ProbeLineRun>& runs) {
    std::vector<ProbeLineRun> out(runs);
    // Unlike RunsWithWidths, this drops the measured widths even when they are complete.
    for (ProbeLineRun& r : out) r.width = std::max(0, r.length) * 100;
    return out;
}

void RunSpanPoints(const std::vector<ProbeLineRun>& runs, int first, int last, int out[4]) {
    const ProbeLineRun& a = runs[static_cast<size_t>(first)];
    const ProbeLineRun& b = runs[static_cast<size_t>(last)];
    // Start point, then end point, in the order that CornersFromRowEnds expects for each row.
    out[0] = a.firstX, out[1] = a.firstY, out[2] = b.lastX, out[3] = b.lastY;
}

// Averages the row ends into one axis, then pushes that axis outward by the smallest and largest
// offset across it. Rows (10, 20)-(110, 20) and (10, 60)-(110, 60) give the axis y = 40 and
// offsets -20 and 20, hence (10, 20), (110, 20), (110, 60), (10, 60) when there is no area.
void CornersFromRowEnds(const std::vector<std::array<int, 4>>& rowEnds, const QTX_CodeArea* area, bool,
                        int corners[4][2]) {
    double sx = 0, sy = 0, ex = 0, ey = 0;
    for (const auto& r : rowEnds) sx += r[0], sy += r[1], ex += r[2], ey += r[3];
    // A divisor of 1 avoids dividing by zero for an empty list, which then ends in the zero-length
    // case below.
    const double k = rowEnds.empty() ? 1.0 : static_cast<double>(rowEnds.size());
    sx /= k, sy /= k, ex /= k, ey /= k;
    double ux = ex - sx, uy = ey - sy;
    const double len = std::hypot(ux, uy);
    // Without a length there is no direction to build on, so the four corners collapse onto the
    // mean start point.
    if (len <= 0.0) {
        for (int i = 0; i < 4; ++i) corners[i][0] = static_cast<int>(sx), corners[i][1] = static_cast<int>(sy);
        return;
    }
    ux /= len, uy /= len;
    const double nx = -uy, ny = ux;
    // The symbol's extent across its rows: the area's corners when there is an area, else the rows'.
    double lo = 0.0, hi = 0.0;
    bool any = false;
    auto take = [&](double x, double y) {
        const double d = (x - sx) * nx + (y - sy) * ny;
        // The first point sets both bounds; starting from 0 would wrongly stretch the extent to
        // the axis when all points lie on one side of it.
        lo = any ? std::min(lo, d) : d;
        hi = any ? std::max(hi, d) : d;
        any = true;
    };
    if (area)
        for (const VLPoint_<int>& c : area->corners) take(c.x, c.y);
    else
        for (const auto& r : rowEnds) take(r[0], r[1]), take(r[2], r[3]);
    auto set = [&](int i, double x, double y, double d) {
        corners[i][0] = static_cast<int>(std::lround(x + d * nx));
        corners[i][1] = static_cast<int>(std::lround(y + d * ny));
    };
    set(0, sx, sy, lo);
    set(1, ex, ey, lo);
    set(2, ex, ey, hi);
    set(3, sx, sy, hi);
}

}  // namespace databar

QTXDatabarDecoder::QTXDatabarDecoder(VLContourImgBase* context, CImageParameters* parameters)
    : QTXOnedDecoder(context, parameters) {
    spanStart = 1800;
    spanEnd = 8200;
}

QTXDatabarDecoder::QTXDatabarDecoder(VLContourImgBase* context, QTX_CodeArea* area, CImageParameters* parameters)
    : QTXOnedDecoder(context, area, parameters) {
    spanStart = 1800;
    spanEnd = 8200;
}

// Returns the id of the added unit, or -1 when the runs do not suffice or the character does not
// read. The position goes into the unit before decoding, since it tells the decoder which of the
// symbol's characters to expect. fragmentDecoder must be the DataBar one, because the cast is
// unchecked.
int QTXDatabarDecoder::DecodeCharacterAt(FragmentDecodeContext& ctx, const std::vector<ProbeLineRun>& runs, int first,
                                         int position, int elements) {
    if (first < 0 || first + elements > static_cast<int>(runs.size()) || !fragmentDecoder) return -1;
    const auto* decoder = static_cast<const QTXDatabarFragmentDecoder*>(fragmentDecoder);
    int widths[kMaxPatternElements];
    for (int i = 0; i < elements; ++i) widths[i] = runs[static_cast<size_t>(first + i)].width;
    OnedUnit unit;
    unit.firstRun = first;
    unit.lastRun = first + elements - 1;
    unit.dataBarCode = position;
    if (!decoder->DecodeCharacter(&ctx, widths, unit)) return -1;
    return AddOnedUnit(unit);
}

// Works from the finders outward. An omnidirectional row needs two finders and ends as outer left,
// finder, inner left, inner right, finder, outer right; a stacked row has one finder between two
// characters. With parts given, a stacked row also reports what it could read when the return
// value is false, so the caller must look at parts as well.
bool QTXDatabarDecoder::DecodeRowSequence(const std::vector<ProbeLineRun>& runs, int64_t format, int* firstOut,
                                          int* lastOut, std::vector<int>* parts) {
    unitSequence.clear();
    if (parts) parts->clear();
    if (!fragmentDecoder || runs.size() < 2) return false;
    const auto* decoder = static_cast<const QTXDatabarFragmentDecoder*>(fragmentDecoder);
    const int64_t word = (format & kDataBarStackedOmni) ? kDataBarStackedOmni : kDataBarOmni;
    databar::MatchContext mc(word);
    mc.ctx.decoder = this;
    mc.ctx.runs = &runs;
    const int n = static_cast<int>(runs.size());
    std::vector<int> left, right, unused;
    bool settled = false;
    if (word == kDataBarStackedOmni && !parts) {
        // A single stacked row: its one finder lies between the row's outer quarters and is
        // searched there both ways; the backward match replaces the forward one only when it
        // scores higher.
        const std::pair<int, int> range = databar::StackedRowFinderRange(*decoder, runs);
        if (range.first < 0 || range.second < range.first) return false;
        // Each search is capped: a window of 10..80 is searched forward over 10..50 and backward
        // over 30..80.
        const bool f = decoder->DecodeFragment(&mc.ctx, range.first, std::min(range.second, 50), left, unused,
                                               true, false);
        const bool b = decoder->DecodeFragment(&mc.ctx, std::max(range.second - 50, range.first), range.second,
                                               right, unused, false, false);
        if (!f && !b) return false;
        if (!f || (b && Unit(left.back()).score < Unit(right.back()).score)) left = right;
        // From here on the single finder stands for both, so the checks and the outer characters
        // need no separate stacked path.
        right = left;
    } else {
        bool foundLeft = decoder->DecodeFragment(&mc.ctx, 0, n - 1, left, unused, true, false);
        bool foundRight = decoder->DecodeFragment(&mc.ctx, 0, n - 1, right, unused, false, false);
        if (word == kDataBarStackedOmni) {
            // A stacked row has one finder: the top row's starts with a space and reads forward, the
            // bottom row's ends with a bar and reads backward; found both ways it is the same one.
            const auto room = [&](int id) {
                const OnedUnitSpan f(Unit(id));
                return f.firstRun >= 8 && f.lastRun + 8 <= n - 1;
            };
            // Across a whole area a weak match over a guard and a character's elements may come
            // before the row's real finder: the search goes on past a match without a
            // character's room on both sides, and such a row counts only when it reads whole.
            for (int k = 0; k < 3 && foundLeft && !room(left.back()); ++k, settled = true) {
                // The retry starts one run after the weak match's start, not after its end, so
                // that a finder overlapping it can still be found. The loop's step sets settled,
                // so a single retry already obliges the row to read whole.
                const int from = Unit(left.back()).firstRun + 1;
                left.clear();
                foundLeft = from < n - 1 && decoder->DecodeFragment(&mc.ctx, from, n - 1, left, unused, true, false);
            }
            for (int k = 0; k < 3 && foundRight && !room(right.back()); ++k, settled = true) {
                const int to = Unit(right.back()).lastRun - 1;
                right.clear();
                foundRight = to > 0 && decoder->DecodeFragment(&mc.ctx, 0, to, right, unused, false, false);
            }
            if (!foundLeft && !foundRight) return false;
            if (foundLeft && foundRight) {
                const OnedUnitSpan a(Unit(left.back())), b(Unit(right.back()));
                if (a.firstRun != b.firstRun || a.lastRun != b.lastRun) {
                    // Two finders with room: the better match, again only for a whole row.
                    const int sa = Unit(left.back()).score, sb = Unit(right.back()).score;
                    // Equal scores give no ground for a choice, so the row is dropped rather than
                    // guessed.
                    if (sa == sb) return false;
                    if (sa > sb) right = left;
                    else left = right;
                    settled = true;
                }
            }
            if (!foundLeft) left = right;
            if (!foundRight) right = left;
            // Colour 0 is a bar. A finder that starts with one belongs to the bottom row, for
            // which the backward reading counts.
            if (runs[static_cast<size_t>(Unit(left.back()).firstRun)].colour == 0) left = right;
        } else if (!foundLeft || !foundRight) {
            return false;
        }
    }
    const OnedUnitSpan S(Unit(left.back())), T(Unit(right.back()));
    if (word == kDataBarOmni) {
        // The finders must fall into different halves. Where both searches hit the same pattern,
        // its last run cannot be both below and above the middle, so the row fails here.
        const int h = n / 2;
        if (!(S.lastRun < h && T.lastRun > h)) return false;
    }
    const int d = S.firstRun;
    // Each outer character takes 8 runs, so the indices d - 8 and T.lastRun + 8 used below exist
    // only after this check.
    if (d < 8 || T.lastRun + 8 > n - 1) return false;
    // Pixels in x from the first character's start to the last one's end, both included: 40 to 439
    // gives 400. The absolute value covers rows read from right to left.
    codeSpan = std::abs(runs[static_cast<size_t>(d - 8)].firstX - runs[static_cast<size_t>(T.lastRun + 8)].lastX) + 1;
    unitSequence.push_back(left.back());
    if (word == kDataBarOmni) {
        int o = S.lastRun + 1;
        int inner[2] = {-1, -1};
        for (int k = 0; k < 2; ++k, o += 8) {
            // An inner character must not reach into the right finder. Together with the check
            // after the loop, this demands exactly 16 runs between the two finders.
            if (o + 8 > T.firstRun) return false;
            inner[k] = DecodeCharacterAt(mc.ctx, runs, o, kDbInnerLeft + k, 8);
            if (inner[k] < 0) return false;
        }
        if (Unit(inner[1]).lastRun != T.firstRun - 1) return false;
        unitSequence.push_back(inner[0]);
        unitSequence.push_back(inner[1]);
        unitSequence.push_back(right.back());
    }
    const bool finderStartsWithBar = runs[static_cast<size_t>(d)].colour == 0;
    // In a stacked symbol the top row holds outer left and inner left, the bottom row inner right
    // and outer right. The finder's first colour tells which row this is and so which tables apply
    // on each side.
    const int leftPosition = word == kDataBarStackedOmni && finderStartsWithBar ? kDbInnerRight : kDbOuterLeft;
    const int rightPosition = word == kDataBarStackedOmni && !finderStartsWithBar ? kDbInnerLeft : kDbOuterRight;
    const int outerLeft = DecodeCharacterAt(mc.ctx, runs, d - 8, leftPosition, 8);
    int outerRight = -1;
    if (parts && word == kDataBarStackedOmni) {
        // Read before the left character is judged, so that parts can hold a row with one side
        // missing, marked -1. A settled finder does not get this leniency.
        outerRight = DecodeCharacterAt(mc.ctx, runs, T.lastRun + 1, rightPosition, 8);
        if (settled && (outerLeft < 0 || outerRight < 0)) {
            unitSequence.clear();
            return false;
        }
        *parts = {outerLeft, unitSequence.front(), outerRight};
        if (firstOut) *firstOut = d - 8;
        if (lastOut) *lastOut = T.lastRun + 8;
    }
    if (outerLeft < 0) {
        unitSequence.clear();
        return false;
    }
    unitSequence.insert(unitSequence.begin(), outerLeft);
    // With parts the right character was already read above; reading it again would add a second
    // unit.
    if (!(parts && word == kDataBarStackedOmni))
        outerRight = DecodeCharacterAt(mc.ctx, runs, T.lastRun + 1, rightPosition, 8);
    if (outerRight < 0) {
        unitSequence.clear();
        return false;
    }
    unitSequence.push_back(outerRight);
    if (!IsSequenceComplete()) {
        unitSequence.clear();
        return false;
    }
    if (firstOut) *firstOut = d - 8;
    if (lastOut) *lastOut = T.lastRun + 8;
    return true;
}

bool QTXDatabarDecoder::DecodeRegion(OnedLineResult& result, const std::vector<ProbeLineRun>& runs,
                                     const std::vector<SubpixelEdge>& edges, bool reversed, int rowNumber,
                                     int64_t format, int32_t, OnedRegionRecord* region, bool, int) {
    formatBits = format;
    LoadMinQuietZoneWidth(-1);
    // The row joins the list before it is read, so rows that fail are kept too. Row numbers start
    // at 1, row indices at 0.
    VLRef<QTXOnedRowDecoder> row = CreateRow(rowNumber - 1, runs);
    row->SetRowIndex(rowNumber - 1);
    rows.push_back(row);
    const std::vector<ProbeLineRun> measured = databar::RunsWithWidths(runs);
    int first = 0, last = 0;
    if (!DecodeRowSequence(measured, format, &first, &last)) return false;
    // Tested after the read, so a stacked format returns false here while its units stay in
    // unitSequence. A truncated request is reported as plain omnidirectional.
    if (format != kDataBarOmni && format != (kDataBarOmni | kDataBarTruncated)) return false;
    if (!databar::LineResultFromSequence(*this, measured, edges, reversed, rowNumber, kDataBarOmni, result))
        return false;
    if (region) {
        region->firstRun = first;
        region->lastRun = last;
        // Positions 1 and 4 of the six units are the two finders.
        region->endScore = std::max(Unit(unitSequence[1]).score, Unit(unitSequence[4]).score);
    }
    return true;
}

VLRef<zxing::Result> QTXDatabarDecoder::FinishCode(bool reversed, bool keepRowEnds) {
    return databar::FinishFromRowReadings(*this, reversed, keepRowEnds, kDataBarOmni,
                                          [this](const std::vector<ProbeLineRun>& runs, int* first, int* last) {
                                              return DecodeRowSequence(runs, kDataBarOmni, first, last);
                                          });
}

namespace databar {

bool LineResultFromSequence(QTXOnedDecoder& d, const std::vector<ProbeLineRun>& runs,
                            const std::vector<SubpixelEdge>& edges, bool reversed, int rowNumber, int64_t format,
                            OnedLineResult& result) {
    std::string text, byteText;
    std::vector<int> moduleCounts;
    int confidence = 100;
    bool composite = false;
    if (!d.DecodeTextFromCandidates(text, byteText, moduleCounts, edges, reversed, &confidence, &composite, false, runs))
        return false;
    // Reset only after the text was read, so a failed line leaves the caller's result untouched.
    result = OnedLineResult();
    result.text = text;
    result.rawBytes.assign(text.begin(), text.end());
    result.format = format;
    result.moduleSize =
        d.codeArea && d.codeArea->moduleSize > 0 ? static_cast<int>(std::lround(d.codeArea->moduleSize)) : 1;
    result.width = result.height = rowNumber;
    // The cast cuts the fraction off: 90 with a factor of 0.95 gives 85.
    result.confidence = static_cast<int>(static_cast<float>(confidence) * d.confidenceFactor);
    result.moduleCounts = moduleCounts;
    result.composite = composite;
    return true;
}

bool IsTruncatedHeight(const int c[4][2]) {
    // Measured along the side, so that a turned symbol keeps its format, and in modules of the
    // read rows: the located module size of a blurred symbol runs large.
    const double side = std::hypot(double(c[0][0] - c[3][0]), double(c[0][1] - c[3][1]));
    const double length = std::hypot(double(c[0][0] - c[1][0]), double(c[0][1] - c[1][1]));
    // A length of 184 puts the limit at 50: a side of 49 counts as truncated, one of 50 does not.
    return length / 92.0 * 25.0 > side;
}

namespace {

// What the rows with the same text have gathered. Row count, ends and pixels add up and confidence
// keeps the maximum, while the composite flag and module counts come from the latest such row.
struct RowReading {
    int rows = 0;
    int confidence = 0;
    bool composite = false;
    std::vector<int> moduleCounts;
    std::vector<std::array<int, 4>> ends;
    long pixels = 0;
};
using RowReadings = std::map<std::string, RowReading>;

// Rows [from, end) of the list read one by one into the readings by their text; false when the
// decode was stopped.
bool ReadRowsInto(QTXOnedDecoder& d, const std::vector<std::vector<ProbeLineRun>>& rows, size_t from, bool reversed,
                  const RowReader& readRow, int* best, RowReadings& readings) {
    // from lets a second round add later rows to the same readings without counting the earlier
    // ones twice.
    for (size_t k = from; k < rows.size(); ++k) {
        if (d.IsStopRequested() || (d.decodeContext && VLContourImgBase::IsNeedExiting(d.decodeContext)))
            return false;
        const std::vector<ProbeLineRun> measured = RunsWithWidths(rows[k]);
        int first = 0, last = 0;
        if (!readRow(measured, &first, &last)) continue;
        // Longest read in runs, noted even if the row yields no text afterwards.
        if (best) *best = std::max(*best, last - first + 1);
        std::string text, byteText;
        std::vector<int> moduleCounts;
        int confidence = 100;
        bool composite = false;
        if (!d.DecodeTextFromCandidates(text, byteText, moduleCounts, std::vector<SubpixelEdge>(), reversed,
                                        &confidence, &composite, false, measured))
            continue;
        RowReading& r = readings[text];
        ++r.rows;
        r.confidence = std::max(r.confidence, confidence);
        r.composite = composite;
        r.moduleCounts = moduleCounts;
        std::array<int, 4> end;
        RunSpanPoints(measured, first, last, end.data());
        r.ends.push_back(end);
        for (int i = first; i <= last; ++i) r.pixels += measured[static_cast<size_t>(i)].length;
    }
    return true;
}

VLRef<zxing::Result> ResultFromReadings(QTXOnedDecoder& d, const RowReadings& readings, bool reversed, int64_t format,
                                        int imageWidth, bool sampledRows) {
    // A text read on one row only is not trusted, nor one that other rows often contradict.
    const RowReading* chosen = nullptr;
    const std::string* chosenText = nullptr;
    for (const auto& entry : readings)
        if (!chosen || entry.second.rows > chosen->rows) chosen = &entry.second, chosenText = &entry.first;
    if (!chosen || chosen->rows < 2) return VLRef<zxing::Result>();
    // Another text with at least half the votes vetoes the winner: against 5 rows, 2 are tolerated
    // (4 < 5) but 3 are not (6 >= 5). A tie therefore yields nothing.
    for (const auto& entry : readings)
        if (&entry.second != chosen && entry.second.rows * 2 >= chosen->rows) return VLRef<zxing::Result>();
    int corners[4][2];
    CornersFromRowEnds(chosen->ends, d.codeArea, reversed, corners);
    // Rows sampled across the whole symbol show its height; a few scan lines do not.
    if (format == kDataBarOmni && sampledRows && IsTruncatedHeight(corners)) format = kDataBarTruncated;
    // Without an area the module is what the reading rows measured.
    long modules = 0;
    // The pixel sum covers all rows of the text, so it is divided by modules times rows: 1840
    // pixels over 5 rows of 92 modules give 4.
    for (int m : chosen->moduleCounts) modules += m;
    float module = d.codeArea && d.codeArea->moduleSize > 0 ? d.codeArea->moduleSize : 0.0f;
    if (!d.codeArea && modules > 0)
        module = static_cast<float>(chosen->pixels) / static_cast<float>(modules * chosen->rows);
    const int width = d.codeArea ? d.codeArea->imageWidth : imageWidth;
    return BuildLocatedResult(d, {*chosenText, chosen->moduleCounts, chosen->confidence, chosen->composite}, corners,
                              format, module, width, reversed, true);
}

}  // namespace

// One round over rows the caller already has, with no further sampling. The result is empty on a
// stop, when too few rows agree or when they contradict each other; best is updated in each of
// these cases if rows were read.
VLRef<zxing::Result> ResultFromRowReadings(QTXOnedDecoder& d, const std::vector<std::vector<ProbeLineRun>>& rows,
                                           bool reversed, int64_t format, const RowReader& readRow, int imageWidth,
                                           bool sampledRows, int* best) {
    RowReadings readings;
    if (!ReadRowsInto(d, rows, 0, reversed, readRow, best, readings)) return VLRef<zxing::Result>();
    return ResultFromReadings(d, readings, reversed, format, imageWidth, sampledRows);
}

VLRef<zxing::Result> BuildLocatedResult(QTXOnedDecoder& d, const LocatedText& read, const int corners[4][2],
                                        int64_t format, float module, int width, bool reversed, bool capConfidence) {
    zxing::ResultPointList points;
    for (int i = 0; i < 4; ++i)
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(corners[i][0], corners[i][1])));
    VLRef<zxing::Result> result(new zxing::Result(
        read.text, zxing::NewByteArrayOf(read.text.size(), read.text.data()), zxing::NewByteArrayOf(0), points,
        static_cast<int32_t>(format), static_cast<int32_t>(std::lround(module)), width, width,
        d.GetResultAngle(reversed)));
    const int confidence = static_cast<int>(static_cast<float>(read.confidence) * d.confidenceFactor);
    // The decoder's factor can lift the value above 100: 90 with a factor of 1.2 gives 108, which
    // is reported as 100 when capped.
    result->SetConfidence(capConfidence ? std::min(100, confidence) : confidence);
    result->SetReversed(reversed);
    result->SetCompositeFlag(read.composite);
    result->SetSamplingMatrix(d.RenderModuleRow(read.moduleCounts));
    result->elementWidths.assign(read.moduleCounts.begin(), read.moduleCounts.end());
    if (d.nonStandardConfigured) result->barcodeFormat2 = 1;
    return result;
}

void SampleRemainingRows(QTXOnedDecoder& d, bool reversed) {
    // Continues where the list ends, which relies on the rows so far being the first entries of
    // the plan. Both sampleLimit and the plan's length bound it, and a stop keeps the rows already
    // added.
    for (size_t i = d.rows.size(); static_cast<int>(i) < d.sampleLimit && i < d.rowPlan.size(); ++i) {
        if (d.IsStopRequested()) return;
        d.AppendSampledRow(i, reversed);
        if (d.prepareSampledRows) d.PrepareSampledRow(*d.rows.back(), reversed);
    }
}

// Votes in up to two rounds: first the rows that SampleAndCombineRows leaves in the decoder, then
// the rest of the plan if some text was read but none won. The plan must be made before sampling,
// and codeSpan starts as the image width until a row read replaces it.
VLRef<zxing::Result> FinishFromRowReadings(QTXOnedDecoder& d, bool reversed, bool keepRowEnds, int64_t format,
                                           const RowReader& readRow) {
    VLMatrix* image = d.GetBinaryImage();
    if (!image || image->IsEmpty() || !d.fragmentDecoder) return VLRef<zxing::Result>();
    d.codeSpan = image->Cols();
    d.PlanScanRowOrder();
    d.SampleAndCombineRows(reversed, keepRowEnds);
    std::vector<std::vector<ProbeLineRun>> rows;
    rows.reserve(d.rows.size());
    for (const auto& row : d.rows) rows.push_back(row->runs);
    RowReadings readings;
    if (!ReadRowsInto(d, rows, 0, reversed, readRow, nullptr, readings)) return VLRef<zxing::Result>();
    VLRef<zxing::Result> result = ResultFromReadings(d, readings, reversed, format, image->Cols(), true);
    // A text the first rows read without a second row to confirm it: the rest of the planned rows
    // vote too. The rows of a symbol printed three times shifted sideways lie a few pixels apart,
    // and an area located on one of them runs the other two off its ends.
    if (result || readings.empty()) return result;
    // Remembers where the first round stopped. Only rows beyond it are read now, and they vote
    // together with the earlier readings; with no new row the outcome could not change, so nothing
    // is returned.
    const size_t read = rows.size();
    SampleRemainingRows(d, reversed);
    for (size_t k = read; k < d.rows.size(); ++k) rows.push_back(d.rows[k]->runs);
    if (rows.size() == read || !ReadRowsInto(d, rows, read, reversed, readRow, nullptr, readings))
        return VLRef<zxing::Result>();
    return ResultFromReadings(d, readings, reversed, format, image->Cols(), true);
}

}  // namespace databar

}  // namespace qtx
}  // namespace velorin
