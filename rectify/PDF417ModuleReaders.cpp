// Codewords read module by module: samples of a cell labelled bar or space, the labels turned
// into bar records, cells of a failed symbol decoded again from them, and a whole symbol's
// codewords assembled from its bar records.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "pdf417/PDF417CodewordTables.h"
#include "pdf417/RowIndicatorMerge.h"
#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

namespace {

// Both ends are clamped so that at least one sample is averaged: from = to = 5 gives profile[5]
// alone. The divisor cannot be zero while length is at least 1.
float SampleMean(const float* profile, int length, int from, int to) {
    from = std::min(std::max(from, 0), length - 1);
    to = std::min(std::max(to, from + 1), length);
    float sum = 0.0f;
    for (int i = from; i < to; ++i) sum += profile[i];
    return sum / static_cast<float>(to - from);
}

// Counts stretches, not samples: 0 0 1 0 holds two runs of label 0 and one of label 1.
int CountRuns(const std::vector<int>& labels, int label) {
    int runs = 0;
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i] == label && (i == 0 || labels[i - 1] != label)) ++runs;
    return runs;
}

// Seven zeros stand for the seven inner edges, so a failed cell takes the same room in both lists
// as one that was read, and the entries of later cells keep their places.
bool FailWithZeros(std::vector<int>& edges, std::vector<int>& ramps) {
    edges.insert(edges.end(), 7, 0);
    ramps.insert(ramps.end(), 7, 0);
    return false;
}

// The lookup result is passed on as it is, so callers test for a negative value.
int CodewordOfBars(const PDFBar* bars) {
    std::vector<int32_t> widths(8);
    for (int i = 0; i < 8; ++i) widths[static_cast<size_t>(i)] = bars[i].modules;
    const int32_t symbol = zxing::pdf417::DecodeCodewordFromWidths(widths);
    return symbol < 0 ? -1 : zxing::pdf417::LookupCodewordBySymbol(symbol).first;
}

// Value and cluster of cell k of a strip (value -1 when the cell is missing or not read).
std::pair<int, int> ReadBarCell(const std::vector<PDFBar>& strip, size_t k, bool pixelWidths, int* symbolOut) {
    *symbolOut = -1;
    // All eight bars of cell k must be there: k = 2 needs 24 bars, and a cut-off last cell counts
    // as missing.
    if (strip.size() < 8 * (k + 1)) return {-1, -1};
    std::vector<int32_t> widths(8);
    for (size_t i = 0; i < 8; ++i) {
        const PDFBar& bar = strip[8 * k + i];
        // Widened to 64 bits before the subtraction, so that extreme positions cannot overflow
        // ahead of the range check.
        const int64_t width = pixelWidths ? static_cast<int64_t>(bar.end) - bar.start : bar.modules;
        // Beyond any image: the width sums must not overflow.
        if (width < 0 || width > (1 << 20)) return {-1, -1};
        widths[i] = static_cast<int32_t>(width);
    }
    const int32_t symbol = zxing::pdf417::DecodeCodewordFromWidths(widths);
    if (symbol < 0) return {-1, -1};
    const int value = zxing::pdf417::LookupCodewordBySymbol(symbol).first;
    // The symbol is still -1 at this exit; it is handed out together with a usable value or not at
    // all.
    if (value < 0) return {-1, -1};
    *symbolOut = symbol;
    // The cluster of the pattern itself, whatever cluster the row would want.
    return {value, zxing::pdf417::SymbolCluster(symbol)};
}

}  // namespace

// Turns the n boundaries of one cell into its seven inner edges. With more than eight boundaries
// the samples between them are labelled bar (0) or space (1), and equal neighbours are merged
// until eight elements remain. Seven entries are appended to both lists on success and on failure;
// false means they are filler zeros.
bool PDF417_Deblur::ReadLabelledCodeword(int n, const int* b, const float* const profiles[3], int length, float w,
                                         ModuleLabelRecord& record, std::vector<int>& edges,
                                         std::vector<int>& ramps) const {
    if (n < 8 || length < 1) return FailWithZeros(edges, ramps);
    // Boundary i's edge lies in the sample before it: rises into bars, falls into spaces.
    std::vector<int> steepest(static_cast<size_t>(n), 0), ramp(static_cast<size_t>(n), 0);
    // Odd boundaries end a bar, so the profile falls there; even ones start a bar. Slot 0 stays 0
    // and is not used, because ReadRowModuleWise supplies the codeword's start.
    for (int i = 1; i < n; ++i) {
        const bool rising = i % 2 == 0;
        FindSteepestStep(profiles[0], length, b[i - 1], b[i], &steepest[static_cast<size_t>(i)], rising);
        FindSteepestEdgeRamp(profiles[0], length, b[i - 1], b[i], &ramp[static_cast<size_t>(i)], rising);
    }
    // Eight boundaries already are eight elements. This exit, like the one for fewer than eight,
    // leaves the record as it was passed in.
    if (n == 8) {
        edges.insert(edges.end(), steepest.begin() + 1, steepest.end());
        ramps.insert(ramps.end(), ramp.begin() + 1, ramp.end());
        return true;
    }
    // Sample k spans boundary k to boundary k + 1, the last one to the profile's end.
    std::vector<float> A(static_cast<size_t>(n - 2)), B(static_cast<size_t>(n - 2));
    // The first and last samples need no means, since LabelModules fixes them as bar and space.
    // Sample k is therefore stored at k - 1.
    for (int k = 1; k < n - 1; ++k) {
        A[static_cast<size_t>(k - 1)] = SampleMean(profiles[1], length, b[k], b[k + 1]);
        B[static_cast<size_t>(k - 1)] = SampleMean(profiles[2], length, b[k], b[k + 1]);
    }
    // At least nine boundaries remain here, which gives at least seven means, so the fixed ranks 3
    // and 2 exist.
    std::vector<float> sortedA = A, sortedB = B;
    std::sort(sortedA.begin(), sortedA.end());
    std::sort(sortedB.begin(), sortedB.end(), std::greater<float>());
    float upper = sortedB[3], lower = sortedA[2];
    if (lower > upper) std::swap(lower, upper);
    // Both limits move inward, the second by a fifth of the gap the first one left: 60 and 10
    // become 50 and 18. A sample with A above 18 and B below 50 stays undecided (2).
    upper -= (upper - lower) / 5.0f;
    lower += (upper - lower) / 5.0f;
    // Eight elements remain once n - 8 neighbouring pairs are equal: 11 samples have 10 pairs, 3
    // get settled, and the 7 open ones are the inner edges.
    const int target = n - 8;
    std::vector<int> labels(static_cast<size_t>(n));
    std::vector<uint8_t> settled(static_cast<size_t>(n - 1));
    int count = 0;
    LabelModules(n, labels.data(), A.data(), B.data(), settled.data(), upper, lower, target, &count, true);
    // Too many equal pairs would leave fewer than seven edges. The limits move apart again, 50 and
    // 18 to 56.4 and 10.32, so fewer samples are labelled outright, and this pass stops when it
    // meets the target.
    if (count > target) {
        upper += (upper - lower) / 5.0f;
        lower -= (upper - lower) / 5.0f;
        LabelModules(n, labels.data(), A.data(), B.data(), settled.data(), upper, lower, target, &count, false);
    }
    // With the end appended there is one boundary more than there are labels.
    // RebuildBarsFromLabels checks this and takes the last element's end from it.
    record = ModuleLabelRecord();
    record.boundaries.assign(b, b + n);
    record.boundaries.push_back(length);
    // The record is filled before ResolveUndecidedLabels changes labels, settled and count, so
    // that RebuildBarsFromLabels can settle the same samples again with a different threshold.
    if (count < target) {
        record.decided = true;
        float t = 512.0f, o = 0.0f;
        for (int k = 1; k < n - 1; ++k) {
            if (labels[static_cast<size_t>(k)] != 2) continue;
            const float a = A[static_cast<size_t>(k - 1)], bb = B[static_cast<size_t>(k - 1)];
            record.undecided.push_back(k);
            record.measureA.push_back(a);
            record.measureB.push_back(bb);
            t = std::min(t, a + bb);
            o = std::max(o, a + bb);
        }
        // The two limits go in as an extra last pair, which makes both measure lists one longer
        // than undecided.
        record.measureA.push_back(lower);
        record.measureB.push_back(upper);
        record.labels = labels;
        record.settled = settled;
        record.settledCount = count;
        const bool darkRuns = CountRuns(labels, 0) > 3, lightRuns = CountRuns(labels, 1) > 3;
        // With t = 100 and o = 200 the middle is 150. Four bar runs already found raise the
        // threshold to 170, so more samples become spaces; four space runs lower it to 110, so
        // more become bars. With both found the limits decide: 20 and 50 give 58.
        float v;
        if (darkRuns && lightRuns)
            v = 1.4f * lower + 0.6f * upper;
        else if (darkRuns)
            v = 0.5f * (o - t) + 1.2f * t;
        else if (lightRuns)
            v = -0.5f * (o - t) + 0.8f * o;
        else
            v = (o + t) / 2.0f;
        ResolveUndecidedLabels(n, labels.data(), A.data(), B.data(), settled.data(), v, target, &count);
    } else {
        record.labels = labels;
        record.settled = settled;
        record.settledCount = count;
    }
    // One resolved sample can settle the pairs on both its sides, so count may step from 2 to 4
    // past a target of 3. Fewer than seven edges are then left, and a merged edge is not brought
    // back. Too few merges are dealt with below.
    if (count > target) return FailWithZeros(edges, ramps);
    std::vector<int> kept, keptRamps;
    for (int j = 0; j < n - 1; ++j)
        if (!settled[static_cast<size_t>(j)]) {
            // Open pair j separates samples j and j + 1, so its edge is the one found for boundary
            // j + 1.
            kept.push_back(steepest[static_cast<size_t>(j + 1)]);
            keptRamps.push_back(ramp[static_cast<size_t>(j + 1)]);
        }
    // Too many edges: drop the narrowest element, a narrow space before a narrow bar unless the
    // bar is clearly narrower.
    while (kept.size() > 7) {
        // The first kept edge ends the first bar, so even gaps count as spaces and odd ones as
        // bars.
        int even = -1, odd = -1;
        for (size_t k = 0; k + 1 < kept.size(); ++k) {
            int& best = k % 2 ? odd : even;
            const int gap = kept[k + 1] - kept[k];
            if (best < 0 || gap < kept[static_cast<size_t>(best) + 1] - kept[static_cast<size_t>(best)])
                best = static_cast<int>(k);
        }
        const float gapB = static_cast<float>(kept[static_cast<size_t>(even) + 1] - kept[static_cast<size_t>(even)]);
        const float gapD = odd < 0 ? gapB : static_cast<float>(kept[static_cast<size_t>(odd) + 1] - kept[static_cast<size_t>(odd)]);
        // With w = 10 the space has a margin of 3: a space of 6 against a bar of 2 drops the bar,
        // as 3 > 2, while a space of 5 is dropped itself.
        const int at = odd >= 0 && gapB - 0.2f * w - 1.0f > gapD ? odd : even;
        // Both edges of the element go, which joins its neighbours and keeps bars and spaces
        // alternating. Nine edges become seven, but eight become six and fail the check below.
        kept.erase(kept.begin() + at, kept.begin() + at + 2);
        keptRamps.erase(keptRamps.begin() + at, keptRamps.begin() + at + 2);
    }
    if (kept.size() != 7) return FailWithZeros(edges, ramps);
    edges.insert(edges.end(), kept.begin(), kept.end());
    ramps.insert(ramps.end(), keptRamps.begin(), keptRamps.end());
    return true;
}

// Shares the row's boundaries eb out among the codewords and reads each group. A codeword that is
// reached appends eight entries to edges and ramps, its start and seven inner edges; one that is
// not reached appends a single zero.
void PDF417_Deblur::ReadRowModuleWise(const float* const profiles[3], int length,
                                      const std::vector<int>& columnBoundaries, float w,
                                      const std::vector<int>& eb, int codewordCount,
                                      std::vector<ModuleLabelRecord>& records, std::vector<uint8_t>& flags,
                                      std::vector<int>& edges, std::vector<int>& ramps, int* verdict) const {
    *verdict = 0;
    codewordCount = std::max(codewordCount, 0);
    flags.assign(static_cast<size_t>(codewordCount), 1);
    records.resize(std::max(records.size(), static_cast<size_t>(codewordCount)));
    if (codewordCount == 0 || length < 2 || eb.empty()) {
        edges.insert(edges.end(), static_cast<size_t>(codewordCount), 0);
        ramps.insert(ramps.end(), static_cast<size_t>(codewordCount), 0);
        flags.assign(static_cast<size_t>(codewordCount), 0);
        return;
    }
    // Every codeword starts with a rise into its first bar.
    std::vector<int> starts(static_cast<size_t>(codewordCount)), startRamps(static_cast<size_t>(codewordCount));
    const int firstEnd = std::min(eb.front(), length - 1);
    starts[0] = std::max(0, FindSteepestRise(profiles[0], 0, firstEnd));
    FindSteepestEdgeRamp(profiles[0], length, 0, firstEnd, &startRamps[0], true);
    const int reach = static_cast<int>(w) + 1;
    for (int k = 1; k < codewordCount; ++k) {
        const size_t ks = static_cast<size_t>(k);
        // Column boundaries are shifted to profile positions by subtracting the first. With w =
        // 12.5, a boundary at 340 and the first at 100, the search runs from 227 to 253. A missing
        // boundary is looked for at the profile's end.
        const int cb = ks < columnBoundaries.size() ? columnBoundaries[ks] - columnBoundaries.front() : length;
        const int from = std::max(0, cb - reach), to = std::min(length - 1, cb + reach);
        FindSteepestStep(profiles[0], length, from, to, &starts[ks], true);
        FindSteepestEdgeRamp(profiles[0], length, from, to, &startRamps[ks], true);
    }
    size_t p = 0;
    int k = 0;
    for (; k < codewordCount && p < eb.size(); ++k) {
        const size_t ks = static_cast<size_t>(k);
        const int next = k + 1 < codewordCount ? starts[ks + 1] : length;
        size_t q = p;
        while (q < eb.size() && eb[q] < next) ++q;
        // Elements alternate: a group ends after a space.
        if ((q - p) % 2 && q < eb.size()) ++q;
        const int size = static_cast<int>(q - p);
        // An empty group ends the row; going on would make eb[q - 1] below read outside the group.
        if (size == 0) break;
        // A short group outranks a long one whatever their order: sizes 15 and then 7 give -10,
        // and so do 7 and then 15.
        if (size < 8) *verdict = -10;
        if (size > 13 && *verdict == 0) *verdict = 10;
        edges.push_back(starts[ks]);
        ramps.push_back(startRamps[ks]);
        // The group's last sample ends where the next codeword starts, or past a boundary taken beyond it.
        const int end = std::min(std::max(next, eb[q - 1] + 1), length);
        // The end is passed as the profile length, so the cell's searches and means stop there:
        // with next = 240 and a last boundary at 243 it is 244.
        flags[ks] = ReadLabelledCodeword(size, eb.data() + p, profiles, end, w, records[ks], edges, ramps)
                        ? 1
                        : 0;
        p = q;
    }
    for (; k < codewordCount; ++k) {
        edges.push_back(0);
        ramps.push_back(0);
        flags[static_cast<size_t>(k)] = 0;
    }
}

// Builds eight bars from a stored record, cutting at the sample boundaries instead of the steepest
// edges. Unlike ReadLabelledCodeword it drops no surplus elements: any count but eight fails, and
// bars is then left untouched.
bool PDF417_Deblur::RebuildBarsFromLabels(const ModuleLabelRecord& record, int origin, PDFBar* bars, float m) {
    const std::vector<int>& b = record.boundaries;
    const size_t samples = record.labels.size();
    // The sizes must fit together, for example 12 boundaries, 11 labels and 10 pairs. The negated
    // comparison also rejects a NaN m.
    if (b.size() <= 8 || samples + 1 != b.size() || record.settled.size() + 1 != samples || !(m > 0.0f)) return false;
    std::vector<int> labels = record.labels;
    std::vector<uint8_t> settled = record.settled;
    int count = record.settledCount;
    if (record.decided && !record.measureA.empty() && record.measureA.size() == record.measureB.size() &&
        record.measureA.size() == record.undecided.size() + 1) {
        // Limits of 20 and 50 give 76 here, against 58 in the first reading when four bars and
        // four spaces stood out, so doubtful samples turn into spaces more readily.
        const float threshold = 1.2f * record.measureB.back() + 0.8f * record.measureA.back();
        std::vector<std::pair<int, float>> open;
        for (size_t k = 0; k < record.undecided.size(); ++k)
            open.emplace_back(static_cast<int>(k),
                              std::fabs(record.measureA[k] + record.measureB[k] - threshold));
        std::stable_sort(open.begin(), open.end(), CompareSecondFloatAsc);
        // Goes from the sample farthest from the threshold to the nearest and stops once samples
        // minus settled pairs is eight.
        for (auto it = open.rbegin(); it != open.rend() && static_cast<int>(samples) != count + 8; ++it) {
            const size_t k = static_cast<size_t>(it->first);
            const int i = record.undecided[k];
            if (i < 1 || static_cast<size_t>(i) + 1 >= samples) continue;
            const int label = threshold > record.measureA[k] + record.measureB[k] ? 1 : 0;
            labels[static_cast<size_t>(i)] = label;
            if (label == labels[static_cast<size_t>(i - 1)] && !settled[static_cast<size_t>(i - 1)]) {
                settled[static_cast<size_t>(i - 1)] = 1;
                ++count;
            }
            if (label == labels[static_cast<size_t>(i + 1)] && !settled[static_cast<size_t>(i)]) {
                settled[static_cast<size_t>(i)] = 1;
                ++count;
            }
        }
    }
    std::vector<int> kept{b.front()};
    for (size_t j = 0; j < settled.size(); ++j)
        if (!settled[j]) kept.push_back(b[j + 1]);
    kept.push_back(b.back());
    if (kept.size() != 9) return false;
    for (int i = 0; i < 8; ++i) {
        PDFBar& bar = bars[i];
        bar = PDFBar();
        bar.start = origin + kept[static_cast<size_t>(i)];
        bar.end = origin + kept[static_cast<size_t>(i) + 1];
        bar.moduleWidth = m;
        // A width of 13 with m = 5 is 2.6 modules and rounds to 3; a width of 2 rounds to 0 and is
        // lifted to 1. Elements of a PDF417 codeword are 1 to 6 modules wide.
        const double modules = std::trunc((bar.end - bar.start) / static_cast<double>(m) + 0.5);
        bar.modules = static_cast<int>(std::min(6.0, std::max(1.0, modules)));
        bar.centre = (bar.start + bar.end) / 2.0f;
        bar.idealStart = bar.centre - bar.modules * m / 2.0f;
        bar.idealEnd = bar.centre + bar.modules * m / 2.0f;
    }
    // A loop of its own, because the call is handed the whole array and all eight bars must be
    // filled first.
    for (int i = 0; i < 8; ++i) ComputeBarMisfit(8, bars, i);
    return true;
}

void PDF417_Deblur::RedecodeCellsFromLabels(int rowOffset, int columnOffset, bool bottomUp,
                                            const zxing::pdf417::BarcodeMetadata& metadata, int rows, int columns,
                                            const std::vector<std::vector<ModuleLabelRecord>>& records,
                                            std::vector<int>& values, std::vector<int>& redo, float m) {
    // 2 << level is the number of check codewords, 8 at level 2, so nine cells end the work there.
    // That exit leaves redo and values unchanged.
    const int level = metadata.GetErrorCorrectionLevel();
    // More cells than the error correction could ever mend are not worth a second look.
    if (redo.empty() || level < 0 || level > 8 || redo.size() > static_cast<size_t>(2 << level)) return;
    const int dataColumns = metadata.GetColumnCount();
    std::vector<int> left;
    for (int index : redo) {
        int row = 0, column = 0;
        int value = -1;
        // This call also rejects a column count of zero, which the division by dataColumns below
        // depends on.
        if (index >= 0 && CodewordIndexToCell(index, rowOffset, columnOffset, bottomUp, rows, columns, dataColumns,
                                              &row, &column) &&
            static_cast<size_t>(row) < records.size() && static_cast<size_t>(column) < records[static_cast<size_t>(row)].size()) {
            const ModuleLabelRecord& record = records[static_cast<size_t>(row)][static_cast<size_t>(column)];
            PDFBar bars[8];
            if (!record.boundaries.empty() && RebuildBarsFromLabels(record, 0, bars, m)) {
                // PDF417 rows cycle through clusters 0, 3 and 6: index 23 with 5 data columns lies
                // in row 4 and needs cluster 3.
                FitBarCountsToCodeword(8, bars, (index / dataColumns) % 3 * 3);
                value = CodewordOfBars(bars);
                // A failed lookup is stored too: -1 replaces the old value and the index stays in
                // redo.
                if (static_cast<size_t>(index) < values.size()) values[static_cast<size_t>(index)] = value;
            }
        }
        if (value < 0) left.push_back(index);
    }
    redo.swap(left);
}

bool PDF417_Deblur::CellToCodewordIndex(int row, int column, int rowOffset, bool bottomUp, int rows, int columns,
                                        int leftMargin, int rightMargin, int dataColumns, int* index) {
    if (column < leftMargin || column >= columns - rightMargin) return false;
    // The flip comes before the offset: of 10 rows, row 0 of an upside-down read with offset 0
    // becomes row 9. CodewordIndexToCell undoes the two in reverse order.
    const int r = (bottomUp ? rows - 1 - row : row) + rowOffset;
    if (r < 0 || r >= rows) return false;
    *index = column + r * dataColumns;
    return true;
}

bool PDF417_Deblur::CodewordIndexToCell(int index, int rowOffset, int columnOffset, bool bottomUp, int rows,
                                        int columns, int dataColumns, int* row, int* column) {
    // The index must not be negative: -1 divides to row 0 and can pass the checks when
    // columnOffset is 1. Row and column are written on success alone.
    if (dataColumns <= 0) return false;
    const int r = index / dataColumns;
    const int c = index - r * dataColumns + columnOffset;
    if (c < 0 || c >= columns) return false;
    int cellRow = r - rowOffset;
    if (bottomUp) cellRow = rows - 1 - cellRow;
    if (cellRow < 0 || cellRow >= rows) return false;
    *row = cellRow;
    *column = c;
    return true;
}

void PDF417_Deblur::BuildIndicatorCodewords(const std::vector<std::vector<PDFBar>>& strips, bool left,
                                            bool pixelWidths, std::vector<VLRef<zxing::pdf417::Codeword>>& out) {
    // One slot per strip, null where nothing was read, because the slot number serves as the strip
    // number in the offset vote.
    out.assign(strips.size(), VLRef<zxing::pdf417::Codeword>());
    for (size_t s = 0; s < strips.size(); ++s) {
        const size_t cells = strips[s].size() / 8;
        if (cells == 0) continue;
        int symbol = -1;
        const std::pair<int, int> read = ReadBarCell(strips[s], left ? 0 : cells - 1, pixelWidths, &symbol);
        if (read.first < 0) continue;
        VLRef<zxing::pdf417::Codeword> codeword(new zxing::pdf417::Codeword());
        codeword->SetValue(read.first);
        codeword->SetSymbol(symbol);
        codeword->SetBucket(read.second);
        // Has to follow the setters above, since the row number is worked out from value and
        // bucket.
        codeword->SetRowNumberAsRowIndicatorColumn();
        out[s] = codeword;
    }
}

// Walks the rows and columns the metadata promises, not the strips at hand, so values gets its
// full size. A position without a readable cell holds 0 and is listed as an erasure. The offset,
// direction and kind of width must be set in out beforehand.
bool PDF417_Deblur::BuildDataCodewords(const std::vector<std::vector<PDFBar>>& strips, bool hasLeft, bool hasRight,
                                       BarCodewordAssembly& out) {
    out.values.clear();
    out.erasures.clear();
    if (!out.metadata) return false;
    const int rows = out.metadata->GetRowCount(), dataColumns = out.metadata->GetColumnCount();
    const int level = out.metadata->GetErrorCorrectionLevel();
    if (rows < 1 || dataColumns < 1 || level < 0 || level > 8) return false;
    const int stripCount = static_cast<int>(strips.size());
    for (int r = 0; r < rows; ++r) {
        // With 12 strips read upside down and offset 0, row 0 comes from strip 11. Rows that fall
        // outside the strips become erasures.
        const int s = out.bottomUp ? stripCount - 1 - (r - out.rowOffset) : r - out.rowOffset;
        for (int c = 0; c < dataColumns; ++c) {
            const int position = static_cast<int>(out.values.size());
            int value = -1, cluster = -1;
            if (s >= 0 && s < stripCount) {
                const std::vector<PDFBar>& strip = strips[static_cast<size_t>(s)];
                const size_t cell = static_cast<size_t>(c + (hasLeft ? 1 : 0));
                // A strip short of cells must not hand its right indicator in as data.
                const size_t cells = strip.size() / 8;
                if (cell + (hasRight ? 1 : 0) < cells) {
                    int symbol = -1;
                    const std::pair<int, int> read = ReadBarCell(strip, cell, out.pixelWidths, &symbol);
                    value = read.first;
                    cluster = read.second;
                }
            }
            out.values.push_back(std::max(value, 0));
            // A pattern of another cluster cannot belong to this row, so its value is kept but
            // marked as an erasure.
            if (value < 0 || cluster != (r % 3) * 3) out.erasures.push_back(position);
        }
    }
    // The length descriptor counts every codeword but the check codewords.
    const int length = static_cast<int>(out.values.size()) - zxing::pdf417::GetNumberOfECCodewords(level);
    if (length < 1) return false;
    if (out.values[0] != length) {
        // The size fixes the descriptor, so a misread one need not cost an erasure. Positions are
        // appended in rising order, so position 0 can only stand first.
        out.values[0] = length;
        if (!out.erasures.empty() && out.erasures.front() == 0) out.erasures.erase(out.erasures.begin());
    }
    return true;
}

bool PDF417_Deblur::AssembleCodewordsFromBars(const std::vector<std::vector<PDFBar>>& strips, bool hasLeft,
                                              bool hasRight, BarCodewordAssembly& out) {
    out = BarCodewordAssembly();
    if (strips.empty() || (!hasLeft && !hasRight)) return false;
    std::vector<VLRef<zxing::pdf417::Codeword>> left, right;
    // Module counts first; a blurred symbol may still give its size from the measured spans.
    for (bool pixels : {false, true}) {
        // Both sides are read again in each round, so the votes below rest on the same kind of
        // width that gave the metadata.
        if (hasLeft) BuildIndicatorCodewords(strips, true, pixels, left);
        if (hasRight) BuildIndicatorCodewords(strips, false, pixels, right);
        std::vector<zxing::pdf417::WeightedCodeword> weightedLeft, weightedRight;
        for (const auto& c : left)
            if (c) weightedLeft.push_back({c, 1});
        for (const auto& c : right)
            if (c) weightedRight.push_back({c, 1});
        out.metadata = zxing::pdf417::GetBarcodeMetadataFromCodewords(weightedLeft, weightedRight, hasLeft, hasRight);
        out.pixelWidths = pixels;
        if (out.metadata) break;
    }
    if (!out.metadata) return false;
    const int stripCount = static_cast<int>(strips.size());
    // Row offset of the strips, counted from the top, else from the bottom of an upside-down read.
    std::map<int, int> fromTop, fromBottom;
    int votes = 0;
    for (const auto* side : {&left, &right})
        for (size_t s = 0; s < side->size(); ++s) {
            const VLRef<zxing::pdf417::Codeword>& c = (*side)[s];
            if (!c) continue;
            const int row = c->GetRowNumber(), strip = static_cast<int>(s);
            ++fromTop[row - strip];
            // Solves the upside-down strip formula of BuildDataCodewords for the offset: strip 8
            // of 12 showing row 3 votes for 3 + 8 - 11 = 0.
            ++fromBottom[strip + row - stripCount + 1];
            ++votes;
        }
    // Offsets may be negative: the winner is searched here rather than by the -1-for-none vote.
    auto winner = [](const std::map<int, int>& table) {
        // The strict comparison lets the smallest offset win a tie; an empty table yields zero
        // votes.
        std::pair<int, int> best(0, 0);
        for (const auto& v : table)
            if (v.second > best.second) best = v;
        return best;
    };
    std::pair<int, int> won = winner(fromTop);
    // With 20 votes, a best top-down offset of 4 votes is given up for the bottom-up one, which
    // then needs at least 6 to pass the next check.
    if (4 * won.second < votes) {
        won = winner(fromBottom);
        out.bottomUp = true;
    }
    const int offset = won.first;
    // The <= also refuses the case of no votes at all. With 20 strips an offset of up to 5 rows is
    // accepted.
    if (4 * won.second <= votes || std::abs(offset) > 0.2 * stripCount + 1) {
        out.metadata = VLRef<zxing::pdf417::BarcodeMetadata>();
        return false;
    }
    out.rowOffset = offset;
    if (!BuildDataCodewords(strips, hasLeft, hasRight, out)) {
        out.metadata = VLRef<zxing::pdf417::BarcodeMetadata>();
        return false;
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
