// Rows of stacked codes grouped by their bar pattern, the groups recorded in
// the decoder's 1D information record with the finder details of the code,
// and the decode of width lists handed in by the 1D deblurring.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "matrix/Result.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// Judges how well rows of a code agree and keeps the best result in the shared info record, with
// places stored as percentages of the code area. RecordRowGroups is the gate: it scores the groups
// it is given or has SplitRowsIntoGroups form them, and overwrites info only for a higher score.
// AssembleOtherFormatCode passes all working rows through that gate as one group, then fills the
// group's cells and mirrors them for a reversed read. Separately, DecodeWidthLists turns lists of
// widths into rows and hands them to RescanRows.
int Nearest(double v) { return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5); }

// A cell's five element positions: four in the packed word, the fifth apart.
uint8_t CellPosition(const OnedInfoCell& c, int k) {
    if (k == 4) return c.lastPosition;
    // Both helpers go through memory order, so index k names the same byte when written and when
    // read, whatever the machine's byte order. k must lie in 0..4.
    uint8_t bytes[4];
    std::memcpy(bytes, &c.positions, 4);
    return bytes[k];
}

void SetCellPosition(OnedInfoCell& c, int k, uint8_t v) {
    if (k == 4) {
        c.lastPosition = v;
        return;
    }
    uint8_t bytes[4];
    std::memcpy(bytes, &c.positions, 4);
    bytes[k] = v;
    std::memcpy(&c.positions, bytes, 4);
}

// Edge i joins corner i to the next one, so edge 3 runs from corner 3 back to corner 0. Dividing
// by 2.0 keeps half pixels.
VLPoint_<double> EdgeMidpoint(const QTX_CodeArea& area, int edge) {
    const VLPoint_<int>& a = area.corners[edge];
    const VLPoint_<int>& b = area.corners[(edge + 1) % 4];
    return VLPoint_<double>((a.x + b.x) / 2.0, (a.y + b.y) / 2.0);
}

// Sorts a copy, since the caller still needs the runs in row order; runs of equal length stay in
// that order.
std::vector<ProbeLineRun> LongestFirst(const std::vector<ProbeLineRun>& runs) {
    std::vector<ProbeLineRun> s = runs;
    std::stable_sort(s.begin(), s.end(), [](const ProbeLineRun& a, const ProbeLineRun& b) { return a.length > b.length; });
    return s;
}

}  // namespace

bool QTXOnedDecoderBase::RowIndexLess(const VLRef<QTXOnedRowDecoder>& a, const VLRef<QTXOnedRowDecoder>& b) {
    return a->GetRowIndex() < b->GetRowIndex();
}

// Pairs each list with the record of the same index; lists beyond the last record keep the end
// points their row was created with. formatBits must be set beforehand, because each row takes it
// over.
void QTXOnedDecoderBase::LoadWidthListRows(const std::vector<std::vector<int>>& widthLists,
                                           const std::vector<std::array<int, 4>>& rowRecords, bool reversed) {
    ResetCodeState(false);
    rows.clear();
    codeSpan = 0;
    useAlternativeImage = true;
    for (size_t j = 0; j < widthLists.size(); ++j) {
        VLRef<QTXOnedRowDecoder> row = CreateNormalizedRowFromWidths(widthLists[j], reversed);
        if (j < rowRecords.size()) {
            const std::array<int, 4>& r = rowRecords[j];
            // A reversed read swaps the two ends: record {10, 5, 90, 5} gives start (90, 5) and
            // end (10, 5).
            row->startPoint[0] = reversed ? r[2] : r[0];
            row->startPoint[1] = reversed ? r[3] : r[1];
            row->endPoint[0] = reversed ? r[0] : r[2];
            row->endPoint[1] = reversed ? r[1] : r[3];
        }
        row->format = formatBits;
        workingRows.push_back(row);
        rows.push_back(row);
    }
    int flags = 0;
    EstimateModuleWidths(true, &flags, false, nullptr, false);
    widthFlags |= flags;
    // Turns the sum gathered since the reset to 0 above into a mean per list; the check avoids a
    // division by zero.
    if (!widthLists.empty()) codeSpan /= static_cast<int>(widthLists.size());
}

VLRef<zxing::Result> QTXOnedDecoderBase::DecodeWidthLists(const std::vector<std::vector<int>>& widthLists,
                                                           const std::vector<std::array<int, 4>>& rowRecords,
                                                           int64_t format, bool reversed, int* best) {
    // Stored before the early return, so the format changes even when an empty result comes back;
    // best is left untouched in that case.
    formatBits = format;
    if (!fragmentDecoder || widthLists.empty()) return VLRef<zxing::Result>();
    FetchDescriptors();
    LoadWidthListRows(widthLists, rowRecords, reversed);
    return RescanRows(reversed, best);
}

bool QTXOnedDecoderBase::AssembleOtherFormatCode(bool reversed) {
    if (formatBits == kDataBarLimited || (formatBits & kClassicMask) || formatBits2 == 4) return false;
    std::vector<RowList> groups(1, workingRows);
    // Must come before the cells are filled: it clears the group's cells and count, and the
    // filling appends from that count. It also writes a range, which is replaced below.
    if (!RecordRowGroups(groups, false)) return false;
    info.format = static_cast<int32_t>(formatBits);
    info.groups[0].range = static_cast<int16_t>(100 << 8);  // 0 % .. 100 %
    FillCharacterDetails(unitSequence, workingRows, info.groups[0]);
    if (reversed) ReverseGroupTexts(info.groups[0]);
    return true;
}

bool QTXOnedDecoderBase::RecordRowGroups(std::vector<RowList>& groups, bool splitMode) {
    int s;
    if (splitMode) {
        s = SplitRowsIntoGroups(groups);
        if (groups.size() > 11) return false;
    } else {
        s = ScoreRowGroups(groups).first;
    }
    s += extraGroupScore;
    // Halves the score and caps it at 100: 150 gives 75, and 202 or more gives 100.
    const int c = s < 202 ? s / 2 : 100;
    // An equal score does not replace the earlier record. This check and the group size check
    // below both come before info is changed, so a refusal leaves it intact.
    if (info.score >= c || !codeArea) return false;
    for (const RowList& g : groups)
        if (g.size() < 2) return false;
    info.score = c;
    info.rowCount = 0;
    // The reference line across the code: between the long edges, or the short ones when these lie level.
    const double d = 4.0 * codeArea->moduleSize;
    VLPoint_<double> A = EdgeMidpoint(*codeArea, 0), B = EdgeMidpoint(*codeArea, 2);
    // With a module size of 3 the limit is 12 pixels: midpoints at y 100 and 108 are too level to
    // place rows by, so the other pair of edges is taken.
    if (std::fabs(B.y - A.y) < Nearest(d)) A = EdgeMidpoint(*codeArea, 1), B = EdgeMidpoint(*codeArea, 3);
    const int L = Nearest(std::hypot(B.x - A.x, B.y - A.y));
    const double lo = std::min(A.y, B.y), hi = std::max(A.y, B.y);
    for (const RowList& g : groups) {
        if (info.rowCount >= 11) break;
        OnedInfoGroup& record = info.groups[info.rowCount];
        double y1 = g.front()->GetRowIndex(), y2 = g.back()->GetRowIndex();
        // A first row outside the line counts as its top and a last row outside as its bottom,
        // whichever side they lie on.
        if (y1 < lo || y1 > hi) y1 = lo;
        if (y2 < lo || y2 > hi) y2 = hi;
        const int start = L > 0 ? Nearest((y1 - lo) / L * 100.0) : 0;
        const int end = L > 0 ? Nearest((y2 - lo) / L * 100.0) : 0;
        // Start goes in the low byte and end in the high byte. On an upright line from y 100 to
        // 300, rows 150 and 250 give 25 and 75, stored as 25 + 75 * 256 = 19225.
        record.range = static_cast<int16_t>((std::min(std::max(start, 0), 255)) | (std::min(std::max(end, 0), 255) << 8));
        for (OnedInfoCell& cell : record.cells) ResetOnedInfoCell(cell);
        record.cellCount = 0;
        ++info.rowCount;
    }
    return true;
}

void QTXOnedDecoderBase::ReverseGroupTexts(OnedInfoGroup& group) const {
    const int count = std::min<int>(group.cellCount, 11);
    for (int i = 0; i < count; ++i) {
        OnedInfoCell& cell = group.cells[i];
        uint8_t p[5];
        // All five are read before any is written, as writing in place would overwrite positions
        // still to be moved.
        for (int k = 0; k < 5; ++k) p[k] = CellPosition(cell, k);
        for (int k = 0; k < 5; ++k) SetCellPosition(cell, k, p[4 - k]);
        // 255 marks an unknown widest element and stays so.
        if (cell.widestElement <= 4) cell.widestElement = static_cast<uint8_t>(4 - cell.widestElement);
    }
}

// Returns the mean match score of the groups, at most 100, or 0 when fewer than two groups remain.
// Relies on rowsByPosition being in row order, so that the rows between the first and last one
// inside the area are inside too.
int QTXOnedDecoderBase::SplitRowsIntoGroups(std::vector<RowList>& out) {
    out.clear();
    if (rowsByPosition.size() < 2 || !codeArea) return 0;
    const double yA = EdgeMidpoint(*codeArea, 0).y, yB = EdgeMidpoint(*codeArea, 2).y;
    const double lo = std::min(yA, yB), hi = std::max(yA, yB);
    int d = -1, e = -1;
    for (size_t i = 0; i < rowsByPosition.size(); ++i) {
        const int y = rowsByPosition[i]->GetRowIndex();
        if (y < lo || y > hi) continue;
        if (d < 0) d = static_cast<int>(i);
        e = static_cast<int>(i);
    }
    if (d < 0 || e - d <= 1) return 0;
    std::vector<long> sums;
    RowList group{rowsByPosition[static_cast<size_t>(d)]};
    std::vector<ProbeLineRun> reference = group.front()->runs, sorted = LongestFirst(reference);
    long sum = 0;
    auto close = [&]() {
        out.push_back(group);
        sums.push_back(sum);
    };
    for (int i = d + 1; i <= e; ++i) {
        const VLRef<QTXOnedRowDecoder>& row = rowsByPosition[static_cast<size_t>(i)];
        // Rows are compared with the group's first row, not the previous one, so small changes
        // from row to row cannot add up unnoticed. The sorted copy must be renewed together with
        // the reference.
        const int score = VL_BinaryImageProbeLine::GetRunMatchScore(reference, row->runs, sorted, 2, false, 0.25f, 0.2f);
        if (score >= 76) {
            group.push_back(row);
            sum += score;
            continue;
        }
        close();
        group.assign(1, row);
        reference = row->runs;
        sorted = LongestFirst(reference);
        sum = 0;
    }
    // The last group has no mismatching row after it to close it.
    close();
    // Runs backwards so that erasing does not shift the entries still to be visited; sums is
    // erased in step to keep the indexes paired.
    for (size_t i = out.size(); i-- > 0;) {
        if (out[i].size() >= 4) continue;
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
        sums.erase(sums.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (out.size() < 2) return 0;
    long total = 0;
    // The first row of a group has no score of its own, hence size minus one: four rows scoring
    // 80, 90 and 85 give 255 / 3 = 85.
    for (size_t i = 0; i < out.size(); ++i) total += sums[i] / static_cast<long>(out[i].size() - 1);
    return static_cast<int>(std::min<long>(100, total / static_cast<long>(out.size())));
}

// Returns the mean score over the groups and the remainder of that division. Half of each group's
// score comes from its row count, half from how well its start and stop units agree.
std::pair<int, int> QTXOnedDecoderBase::ScoreRowGroups(const std::vector<RowList>& groups) const {
    if (groups.empty()) return {0, 0};
    if (groups.size() == 1 && (formatBits & 0x14000)) return {0, 0};
    long total = 0;
    for (const RowList& g : groups) {
        std::vector<int> S, T;
        for (const VLRef<QTXOnedRowDecoder>& r : g) {
            if (r->startUnit >= 0) S.push_back(r->startUnit);
            if (r->stopUnit >= 0) T.push_back(r->stopUnit);
        }
        const double n = static_cast<double>(g.size());
        // Scaled by the share of rows that have a start unit: if 8 of 10 rows have one and all
        // agree, the result is 80.
        const int u = n > 0 ? Nearest(UnitValueAgreement(S, -1) * static_cast<double>(S.size()) / n) : 0;
        const int v = n > 0 ? Nearest(UnitValueAgreement(T, -1) * static_cast<double>(T.size()) / n) : 0;
        const int part = std::min(100, (u + v) / 2);
        // A lone group gets the full base, others 10 per row: 5 rows with an agreement part of 80
        // score 25 + 40 = 65.
        const int base = groups.size() == 1 ? 100 : std::min(100, 10 * static_cast<int>(g.size()));
        total += static_cast<int>(base * 0.5 + part * 0.5);
    }
    const long count = static_cast<long>(groups.size());
    return {static_cast<int>(total / count), static_cast<int>(total % count)};
}

int QTXOnedDecoderBase::UnitValueAgreement(const std::vector<int>& ids, int expected) const {
    const int k = expected > 0 ? expected : static_cast<int>(ids.size());
    if (k <= 0) return 0;
    std::map<int, int> counts;
    for (int id : ids) ++counts[IsUnitId(id) ? Unit(id).candidates[0].value : -1];
    // Unanimous ids need their own exit because of rounding: three equal ids would otherwise give
    // 33 * 3 = 99.
    if (counts.size() == 1 && counts.begin()->second == k) return 100;
    const int e = Nearest(100.0 / k);
    int sum = 0;
    // Weights each value by its share, so a split vote falls quickly: three ids against one give
    // 56 + 6 = 62.
    for (const auto& c : counts) sum += Nearest(static_cast<double>(c.second) / k * (e * c.second));
    return sum;
}

// Appends one cell per five-element character of the sequence, up to 11 in the group, measured in
// the first row that holds a unit of that value. If no row does, the cell stays as reset.
void QTXOnedDecoderBase::FillCharacterDetails(const std::vector<int32_t>& sequence, const RowList& rowList,
                                              OnedInfoGroup& group) {
    if (!codeArea) return;
    std::vector<int> values;
    for (int id : sequence)
        if (IsUnitId(id) && Unit(id).candidates[0].elementCount == 5) values.push_back(Unit(id).candidates[0].value);
    const VLPoint_<double> m3 = EdgeMidpoint(*codeArea, 3), m1 = EdgeMidpoint(*codeArea, 1);
    const double xL = std::min(m3.x, m1.x);
    const int D = Nearest(std::hypot(m1.x - m3.x, m1.y - m3.y));
    for (int value : values) {
        if (group.cellCount >= 11) break;
        OnedInfoCell& cell = group.cells[group.cellCount++];
        ResetOnedInfoCell(cell);
        for (const VLRef<QTXOnedRowDecoder>& row : rowList) {
            const OnedUnit* found = nullptr;
            for (int id : row->units)
                if (IsUnitId(id) && Unit(id).candidates[0].elementCount == 5 && Unit(id).candidates[0].value == value) {
                    found = &Unit(id);
                    break;
                }
            if (!found) continue;
            int widest = -1, widestLength = -1;
            for (int k = 0; k < 5; ++k) {
                const int r = found->firstRun + k;
                // A unit with fewer runs, or one reaching past the row, ends the loop early; the
                // remaining positions keep their reset state.
                if (r > found->lastRun || r < 0 || r >= static_cast<int>(row->runs.size())) break;
                const ProbeLineRun& run = row->runs[static_cast<size_t>(r)];
                const int centre = (run.lastX + run.firstX) / 2;
                // With the left edge at 40 and a width of 200, a run from 88 to 92 has its centre
                // at 90 and is stored as 25.
                const int percent = D > 0 ? Nearest((centre - xL) / D * 100.0) : 0;
                SetCellPosition(cell, k, static_cast<uint8_t>(std::min(std::max(percent, 0), 100)));
                // The strict comparison keeps the first of equally long elements.
                if (run.length > widestLength) widest = k, widestLength = run.length;
            }
            if (widest >= 0) cell.widestElement = static_cast<uint8_t>(widest);
            break;
        }
    }
}

}  // namespace qtx
}  // namespace velorin
