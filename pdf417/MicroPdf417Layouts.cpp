/*
 * Holds the layout tables of Micro PDF417 symbols and works out from scanned RAP columns which
 * layout a symbol has. Element widths become RAP numbers in LookupRapNumber; FindRapRun then
 * reduces a column to a run whose length estimates the rows and whose start helps to identify the
 * layout. SelectMicroPdf417Layout weighs the runs of both sides, picks a table entry and has
 * ApplyMicroPdf417Layout turn RAP numbers into row numbers, so codeword values must be set before
 * it is called. The parameter record carries the table choice and the packed starts onward.
 */
#include "pdf417/MicroPdf417Layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pdf417/PDF417CodewordTables.h"

namespace zxing {
namespace pdf417 {

using velorin::VLRef;

namespace {

#include "pdf417/MicroPdf417RapTables.inc"

// Fields are rows, EC codewords, then the left, centre and right RAP of row 0. Entries must stay
// in rising row order, because the searches below stop at the first one large enough. {11, 7, 1,
// 0, 9} means 11 rows with left RAPs 1 to 11 and right RAPs 9 to 19.
const MicroPdf417Layout kPlain1[] = {{11, 7, 1, 0, 9},    {14, 7, 8, 0, 8},   {17, 7, 36, 0, 36},
                                     {20, 8, 19, 0, 19},  {24, 8, 9, 0, 17},  {28, 8, 25, 0, 33}};
const MicroPdf417Layout kPlain2[] = {{8, 8, 1, 0, 1},     {11, 9, 1, 0, 9},   {14, 9, 8, 0, 8},
                                     {17, 10, 36, 0, 36}, {20, 11, 19, 0, 19}, {23, 13, 9, 0, 17},
                                     {26, 15, 27, 0, 35}};
// From three data columns up there is a centre column, so centre is not 0. RAP numbers continue
// from 52 to 1: {44, 50, 1, 25, 49} has right RAPs 49 to 52, then 1 to 40.
const MicroPdf417Layout kPlain3[] = {{6, 12, 1, 1, 1},     {8, 14, 7, 7, 7},     {10, 16, 15, 15, 15},
                                     {12, 18, 25, 25, 25}, {15, 21, 37, 37, 37}, {20, 26, 1, 17, 33},
                                     {26, 32, 1, 9, 17},   {32, 38, 21, 29, 37}, {38, 44, 15, 31, 47},
                                     {44, 50, 1, 25, 49}};
const MicroPdf417Layout kPlain4[] = {{4, 8, 47, 19, 43},   {6, 12, 1, 1, 1},     {8, 14, 7, 7, 7},
                                     {10, 16, 15, 15, 15}, {12, 18, 25, 25, 25}, {15, 21, 37, 37, 37},
                                     {20, 26, 1, 17, 33},  {26, 32, 1, 9, 17},   {32, 38, 21, 29, 37},
                                     {38, 44, 15, 31, 47}, {44, 50, 1, 25, 49}};
const MicroPdf417Layout kComposite2[] = {{5, 4, 39, 0, 19}, {6, 4, 1, 0, 51},   {7, 5, 32, 0, 12},
                                         {8, 5, 8, 0, 40},  {9, 6, 14, 0, 46},  {10, 6, 43, 0, 23},
                                         {12, 7, 20, 0, 52}};
// The left values count even though the left column is dropped for this table: the right column's
// buckets are derived from them.
const MicroPdf417Layout kComposite3[] = {{4, 4, 11, 43, 23}, {5, 5, 1, 33, 13}, {6, 6, 5, 37, 17},
                                         {7, 7, 15, 47, 27}, {8, 7, 21, 1, 33}};
const MicroPdf417Layout kComposite4[] = {{3, 4, 40, 20, 52}, {4, 5, 43, 23, 3}, {5, 6, 46, 26, 6},
                                         {6, 7, 34, 14, 46}, {7, 8, 29, 9, 41}};

struct LayoutList {
    const MicroPdf417Layout* entries = nullptr;
    int32_t count = 0;
    // 1-based, as the layout indexes are; null outside.
    const MicroPdf417Layout* At(int32_t index) const {
        return index >= 1 && index <= count ? entries + (index - 1) : nullptr;
    }
};

template <size_t N>
LayoutList ListOf(const MicroPdf417Layout (&entries)[N]) {
    return LayoutList{entries, static_cast<int32_t>(N)};
}

LayoutList List(int32_t dataColumns, bool composite) {
    if (composite) {
        switch (dataColumns) {
        case 2: return ListOf(kComposite2);
        case 3: return ListOf(kComposite3);
        case 4: return ListOf(kComposite4);
        default: return LayoutList();
        }
    }
    switch (dataColumns) {
    case 1: return ListOf(kPlain1);
    case 2: return ListOf(kPlain2);
    case 3: return ListOf(kPlain3);
    case 4: return ListOf(kPlain4);
    default: return LayoutList();
    }
}

// The first layout with at least `rows`, or the one before it when that is strictly nearer;
// -1 for an estimate no layout reaches or no estimate at all.
int32_t NearestIndex(const LayoutList& list, int32_t rows) {
    if (rows < 1) return -1;
    // With kPlain2, an estimate of 12 stops at 14 rows, but 11 is nearer, so index 2 is returned.
    // A tie goes to the larger layout: 26 in kPlain1 gives 28, not 24.
    for (int32_t i = 1; i <= list.count; ++i) {
        const int32_t r = list.At(i)->rows;
        if (r < rows) continue;
        if (i > 1 && std::abs(list.At(i - 1)->rows - rows) < r - rows) return i - 1;
        return i;
    }
    return -1;
}

// The last layout with exactly `rows` whose start value on the given side is the one the column
// shows; -1 for none. A run that starts elsewhere is a column with rows missed: its count only
// happens to equal that layout's.
int32_t LastEqualIndex(const LayoutList& list, int32_t rows, int32_t start, bool leftSide) {
    int32_t found = -1;
    for (int32_t i = 1; i <= list.count; ++i)
        if (list.At(i)->rows == rows && (leftSide ? list.At(i)->left : list.At(i)->right) == start) found = i;
    return found;
}

// The composite layout that the row estimate and both start values agree on; -1 for none.
int32_t CompositeExactMatch(const LayoutList& list, int32_t rows, int32_t startL, int32_t startR) {
    int32_t i = 1;
    while (i <= list.count && list.At(i)->rows < rows) ++i;
    if (i > list.count) return -1;
    const bool exact = list.At(i)->rows == rows;
    // Row count, left start and right start score a point each, and two are needed. When the count
    // falls between layouts, the left start may pull the choice back to the smaller one: in
    // kComposite2, 11 rows with starts 43 and 23 stop at 12 rows, step back to 10 and score 2.
    int32_t score = exact ? 1 : 0;
    if (list.At(i)->left == startL) {
        ++score;
    } else if (!exact && i > 1 && list.At(i - 1)->left == startL) {
        --i;
        ++score;
    }
    if (list.At(i)->right == startR) ++score;
    return score < 2 ? -1 : i;
}

}  // namespace

std::vector<MicroPdf417Layout> MicroPdf417Layouts(int32_t dataColumns, bool composite) {
    const LayoutList list = List(dataColumns, composite);
    return std::vector<MicroPdf417Layout>(list.entries, list.entries + list.count);
}

int32_t PackRapStarts(const MicroPdf417Layout& layout) {
    // RAP numbers end at 52, so each start keeps to its own 8 bits. {11, 7, 1, 0, 9} packs to 9 +
    // 0 + 65536 = 65545.
    return layout.right + 256 * layout.centre + 65536 * layout.left;
}

int32_t SideRapPattern(int32_t number) { return number >= 1 && number <= 52 ? kSideRaps[number - 1] : 0; }

int32_t CentreRapPattern(int32_t number) { return number >= 1 && number <= 52 ? kCentreRaps[number - 1] : 0; }

MicroPdf417DecodeParameters::MicroPdf417DecodeParameters(const PDF417CancelRecord* cancel, bool composite)
    : Pdf417DecodeParameters(cancel), composite(composite) {}

int32_t LookupMicroPdf417Layout(int32_t gridColumns, int32_t rows, bool composite) {
    // Undoes the extra grid column that SelectMicroPdf417Layout adds for the centre RAP: 4 and 5
    // grid columns mean 3 and 4 data columns. The two must change together.
    const int32_t dataColumns = gridColumns > 2 ? gridColumns - 1 : gridColumns;
    const LayoutList list = List(dataColumns, composite);
    if (list.count == 0) return 0;
    for (int32_t i = 1; i <= list.count; ++i)
        if (list.At(i)->rows == rows) return PackRapStarts(*list.At(i));
    return PackRapStarts(*list.At(list.count));
}

int32_t GetMicroPdf417LayoutEcCount(const MicroPdf417DecodeParameters& parameters, int32_t index,
                                    int32_t dataColumns) {
    const LayoutList list = List(dataColumns, parameters.compositeLayout);
    if (index == 0) return list.count;
    const MicroPdf417Layout* layout = list.At(index);
    return layout ? layout->ecCodewords : 0;
}

RapPattern ReadRapPattern(const std::vector<int32_t>& widths, int32_t minScore) {
    RapPattern out;
    if (widths.size() < 6) return out;
    int32_t score = 0;
    int32_t counts[6];  // read for every RAP cell: no vector
    SampleModuleCounts(widths.data(), widths.size(), true, counts, &score);
    if (score < minScore) return out;
    out.pattern = SymbolBitValue(counts, 6);
    // A first bar wider than one module marks a side RAP, which lets LookupRapNumber search a
    // single table.
    out.wideFirstBar = counts[0] > 1;
    return out;
}

std::pair<int32_t, int32_t> LookupRapNumber(const std::vector<int32_t>& widths) {
    // A minimum of 0 turns away only negative scores, leaving the table search as the main filter.
    // A pattern missing from the table is still returned beside -1, which tells it apart from a
    // refused read with pattern 0.
    const RapPattern rap = ReadRapPattern(widths, 0);
    if (rap.pattern == 0) return {-1, 0};
    const int32_t* set = rap.wideFirstBar ? kSideRaps : kCentreRaps;
    for (int32_t i = 0; i < 52; ++i)
        if (set[i] == rap.pattern) return {i + 1, rap.pattern};
    return {-1, rap.pattern};
}

RapRun FindRapRun(const DetectionResultColumn* column) {
    RapRun run;
    if (!column) return run;
    // Indexed by RAP number, with slot 0 unused. Marking presence makes a RAP read on several
    // image rows count once.
    bool present[53] = {};
    for (const VLRef<Codeword>& cw : column->GetCodewords())
        if (cw && cw->GetSymbol() >= 0 && cw->GetValue() >= 1 && cw->GetValue() <= 52) present[cw->GetValue()] = true;
    run.rows = 0;
    run.start = 0;
    // With all 52 present no number has an absent predecessor, so the search below would find no
    // start.
    if (std::all_of(present + 1, present + 53, [](bool b) { return b; })) {
        run.rows = 52;
        run.start = 1;
        return run;
    }
    // A run starts at a present number whose predecessor (52 before 1) is absent.
    for (int32_t n = 1; n <= 52; ++n) {
        if (!present[n] || present[n == 1 ? 52 : n - 1]) continue;
        int32_t length = 0;
        // This ends because the predecessor of n is absent. With 50, 51, 52, 1 and 2 present, only
        // n = 50 starts a run, of length 5.
        for (int32_t k = n; present[k]; k = k == 52 ? 1 : k + 1) ++length;
        // On equal lengths the run with the lower start number stays.
        if (length > run.rows) {
            run.rows = length;
            run.start = n;
        }
    }
    return run;
}

void ApplyMicroPdf417Layout(MicroPdf417DecodeParameters& parameters, const MicroPdf417Layout& layout,
                            DetectionResultColumn* left, DetectionResultColumn* right) {
    parameters.rapStarts = PackRapStarts(layout);
    if (left)
        for (const VLRef<Codeword>& cw : left->GetCodewords()) {
            if (!cw || cw->GetSymbol() < 0) continue;
            // The left side needs no wrap, since no table entry's left column runs past 52.
            // Numbers below the start lie outside the layout and all become -1.
            cw->SetRowNumber(std::max(cw->GetValue() - layout.left, -1));
        }
    if (right)
        for (const VLRef<Codeword>& cw : right->GetCodewords()) {
            if (!cw || cw->GetSymbol() < 0) continue;
            int32_t row = cw->GetValue() - layout.right;
            // The right side can wrap. With start 49, RAP 3 gives -46, which becomes row 6.
            if (row < 0) row += 52;
            cw->SetRowNumber(row);
            // row + left is the RAP number the left column has in this row, so the bucket cycles
            // through 0, 3 and 6. Row 6 with left start 1 gives bucket 0.
            cw->SetBucket(((row + layout.left - 1) % 3) * 3);
        }
}

VLRef<BarcodeMetadata> SelectMicroPdf417Layout(MicroPdf417DecodeParameters& parameters,
                                               VLRef<DetectionResultRowIndicatorColumn>& left,
                                               const VLRef<DetectionResultRowIndicatorColumn>& right,
                                               int32_t minCodewordWidth, int32_t maxCodewordWidth) {
    const VLRef<DetectionResultRowIndicatorColumn>& outer = right ? right : left;
    if (!outer || !outer->GetBoundingBox()) return VLRef<BarcodeMetadata>();
    const int64_t x = static_cast<int64_t>((static_cast<double>(minCodewordWidth) + maxCodewordWidth) * 0.5 + 0.5);
    // A RAP is 10 modules wide and a codeword 17. With widths 33 to 35, x is 34 and a is 20; a
    // left box from 100 and a right box to 297 then leave e = 277 - 121 = 156.
    const int64_t a = x * 10 / 17;
    int64_t d = 0;
    int64_t e = outer->GetBoundingBox()->GetMaxX() - a;
    if (left && left->GetBoundingBox())
        d = a + 1 + left->GetBoundingBox()->GetMinX();
    else if (parameters.composite)
        e += a;
    e -= d;
    if (e < a || x <= 0) return VLRef<BarcodeMetadata>();
    // The centre RAP adds about 0.6 codeword from three columns up, so the expected widths are
    // near 1, 2, 3.6 and 4.6 times x, and the limits fall between them. 156 exceeds 4 * 34, giving
    // 4 columns.
    int32_t cols = e > 4 * x ? 4 : e > 3 * x ? 3 : 2 * e > 3 * x ? 2 : 1;

    RapRun runL = FindRapRun(left.Get());
    const RapRun runR = FindRapRun(right.Get());
    int32_t index = -1;
    int32_t rows = -1;
    if (parameters.composite) {
        const int32_t m = parameters.expectedColumns;
        if (m == 3) {
            if (cols < 3) parameters.compositeLayout = true;
            // Start -1 equals no table entry, and the copied row count passes the equality test
            // below. CompositeExactMatch then needs both the exact rows and the right start.
            runL.start = -1;
            runL.rows = runR.rows;
        }
        // The expected count overrides the measured one in composite mode.
        cols = m;
        if (runL.rows == runR.rows) {
            const LayoutList list = List(m, true);
            const int32_t i = CompositeExactMatch(list, runR.rows, runL.start, runR.start);
            if (i > 0) {
                parameters.compositeLayout = true;
                index = i;
                rows = list.At(i)->rows;
            }
        }
    }
    if (index < 0) {
        const LayoutList plain = List(cols, parameters.compositeLayout);
        int32_t iL = NearestIndex(plain, runL.rows), iR = NearestIndex(plain, runR.rows);
        const LayoutList composite = List(cols, true);
        // Switch tables only when neither side hits a row count of the current table exactly and a
        // composite entry fits both the length and the start of a run.
        if (parameters.composite && !parameters.compositeLayout && composite.count > 0 &&
            !(iL > 0 && plain.At(iL)->rows == runL.rows) && !(iR > 0 && plain.At(iR)->rows == runR.rows)) {
            const int32_t cL = LastEqualIndex(composite, runL.rows, runL.start, true),
                          cR = LastEqualIndex(composite, runR.rows, runR.start, false);
            if (cL > 0 || cR > 0) {
                parameters.compositeLayout = true;
                // Both indexes are replaced, as a position in the plain list means nothing in the
                // composite one. One of them may now be -1.
                iL = cL;
                iR = cR;
            }
        }
        const LayoutList list = List(cols, parameters.compositeLayout);
        if (iL < 0 && iR < 0) return VLRef<BarcodeMetadata>();
        // When the sides disagree, the one whose start equals its layout's wins, left first.
        // Failing that, the smaller start difference decides, and a tie goes to the right.
        if (iL == iR || iL < 0 || iR < 0) {
            index = std::max(iL, iR);
        } else if (list.At(iL)->left == runL.start) {
            index = iL;
        } else if (list.At(iR)->right == runR.start) {
            index = iR;
        } else {
            index = std::abs(list.At(iL)->left - runL.start) < std::abs(list.At(iR)->right - runR.start) ? iL : iR;
        }
        rows = list.At(index) ? list.At(index)->rows : -1;
    }
    const MicroPdf417Layout* layout = List(cols, parameters.compositeLayout).At(index);
    if (!layout || rows < 1) return VLRef<BarcodeMetadata>();
    // left is the caller's reference, so the caller loses the column too. Dropping it before the
    // numbering leaves its codewords untouched.
    if (parameters.compositeLayout && cols == 3) left = VLRef<DetectionResultRowIndicatorColumn>();
    ApplyMicroPdf417Layout(parameters, *layout, left.Get(), right.Get());
    return VLRef<BarcodeMetadata>(new BarcodeMetadata(cols > 2 ? cols + 1 : cols, rows, layout->ecCodewords));
}

}  // namespace pdf417
}  // namespace zxing
