// Row ends across rows: rows are clustered by the x of their start or stop
// end, clusters that belong together are merged, and the rows outside the
// chosen cluster get their end predicted from their neighbours and are read
// again between the predicted ends.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "geometry/LineSegment.h"
#include "imaging/ProfileAnalyzer.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

int Nearest(double v) { return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// Side 0 is the start and any other value the stop, throughout these helpers. The result points
// into the row itself, so writing through the second overload moves the row's end.
const int32_t* SidePointOf(const QTXOnedRowDecoder& row, int side) { return side == 0 ? row.startPoint : row.endPoint; }
int32_t* SidePointOf(QTXOnedRowDecoder& row, int side) { return side == 0 ? row.startPoint : row.endPoint; }
// Returns a reference because callers also set the flag through it.
bool& SideKnown(QTXOnedRowDecoder& row, int side) { return side == 0 ? row.startKnown : row.stopKnown; }
// The id may stand for no unit; callers check it with IsUnitId before looking the unit up.
int SideUnit(const QTXOnedRowDecoder& row, int side) { return side == 0 ? row.startUnit : row.stopUnit; }

// Divisor and offset of the element count between start and stop, by format; d 0: no test.
void ElementStructureOf(int64_t format, int* d, int* c) {
    *d = 0;
    *c = 0;
    // The test is (c + last - first) % d == 0 on the run numbers of the guards. A Code 39
    // character takes nine elements and a gap, so four characters end at last - first = 38, and 38
    // + 2 divides by 10. Code 128 has six elements per character and a seventh in the stop, which
    // needs no offset.
    if (format == kCode39 || format == kCode39Extended) *d = 10, *c = 2;
    else if (format == kCode128 || format == kCode93) *d = 6;
    else if (format == kEan13 || format == kUpcA) *d = 59, *c = 1;
    else if (format == kEan8) *d = 43, *c = 1;
    else if (format == kUpcE) *d = 33, *c = 1;
}

// Does no range check; callers test the point with Inside or clamp it first.
bool IsWhite(const VLMatrix& image, int x, int y) { return image.Ptr<unsigned char>(y)[x] != 0; }

bool Inside(const VLMatrix& image, int x, int y) { return x >= 0 && y >= 0 && x < image.Cols() && y < image.Rows(); }

}  // namespace

// Averages the pixel width of rows that have units and both ends known. The + 1 counts both end
// pixels, so ends at 100 and 299 span 200. It has to run after the alignment, which changes both
// the rows and their flags.
void QTXOnedDecoderBase::MeasureCodeSpan() {
    long sum = 0;
    int count = 0;
    for (const VLRef<QTXOnedRowDecoder>& row : rows) {
        if (row->units.empty() || !row->startKnown || !row->stopKnown) continue;
        sum += std::abs(row->startPoint[0] - row->endPoint[0]) + 1;
        ++count;
    }
    // Negative: unknown to every consumer of the span.
    codeSpan = count > 0 ? static_cast<int>(std::lround(static_cast<double>(sum) / count)) : -1;
}

// Takes the middle of the side unit's first run, for the stop side as well. In a backwards row the
// runs proceed towards smaller x, so half the length is subtracted: firstX 100 and length 6 give
// 103 forwards and 97 backwards.
int QTXOnedDecoderBase::SideX(const QTXOnedRowDecoder& row, int side, bool reversed) const {
    const int id = SideUnit(row, side);
    if (IsUnitId(id)) {
        const int first = Unit(id).firstRun;
        if (first >= 0 && first < row.RunCount()) {
            const ProbeLineRun& r = row.runs[static_cast<size_t>(first)];
            return reversed ? r.firstX - r.length / 2 : r.firstX + r.length / 2;
        }
    }
    // Without a usable unit the row's stored end point stands in, which may be a sampled or a
    // predicted one.
    return SidePointOf(row, side)[0];
}

// Walks the straight pixel line from p to q and accepts up to a tenth of white pixels: of 20
// pixels 2 may be white, but not 3. Without an image nothing connects.
bool QTXOnedDecoderBase::DarkPathConnects(const int p[2], const int q[2], bool lenient) const {
    const VLMatrix* image = GetBinaryImage();
    if (!image || image->IsEmpty()) return false;
    int white = 0;
    // Outside the image counts as white: no dark path runs there.
    auto dark = [&](int x, int y) { return Inside(*image, x, y) && !IsWhite(*image, x, y); };
    auto judge = [&](int x, int y, bool first, int previous) {
        if (dark(x, y)) return;
        // In lenient mode a white pixel is forgiven if a horizontal neighbour is dark and lies at
        // most one column from the previous point. With the previous point in column 50 and this
        // one in 51, columns 50 and 52 are looked at, but only 50 is near enough.
        if (lenient && !first) {
            if ((dark(x - 1, y) && std::abs(x - 1 - previous) < 2) || (dark(x + 1, y) && std::abs(x + 1 - previous) < 2))
                return;
        }
        ++white;
    };
    size_t count = 0;
    if (p[0] == q[0]) {
        // Rows of one column: the pixel line is the column between them, end rows included.
        const int step = q[1] >= p[1] ? 1 : -1;
        // The loop has no condition of its own, because the end row must be judged before it
        // stops; if p and q coincide, one pixel is judged.
        for (int y = p[1];; y += step) {
            judge(p[0], y, count == 0, p[0]);
            ++count;
            if (y == q[1]) break;
        }
    } else {
        std::vector<VLPoint_<int>> points;
        VL_LineSegmentEnhanced(VLPoint_<int>(p[0], p[1]), VLPoint_<int>(q[0], q[1])).GetPixelPoints(points, 0, 1, -1);
        // The 0 passed as previous column for the first point is not used, since the first point
        // gets no leniency.
        for (size_t i = 0; i < points.size(); ++i) judge(points[i].x, points[i].y, i == 0, i > 0 ? points[i - 1].x : 0);
        count = points.size();
    }
    return white <= 0.1 * static_cast<double>(count);
}

// Gives the middle of the outermost bar on the side, at the row's own number as height, and
// returns the bar's length. The result is -1 with x = 0 when there is no such bar. Unlike SideX it
// uses the stop unit's last run.
int QTXOnedDecoderBase::RowSidePoint(const QTXOnedRowDecoder& row, int side, bool reversed, int point[2]) const {
    const int n = row.RunCount();
    int e = -1;
    const int id = SideUnit(row, side);
    if (IsUnitId(id)) {
        e = side == 1 ? Unit(id).lastRun : Unit(id).firstRun;
    } else if (n > 0) {
        if (side == 0) {
            // Without a unit the nearest run of colour 0 is taken, searching inwards from the
            // code's first run.
            for (int i = std::max(0, row.firstRun); i < n && e < 0; ++i)
                if (row.runs[static_cast<size_t>(i)].colour == 0) e = i;
        } else {
            // A negative lastRun sets no limit, so the search then begins at the row's last run.
            for (int i = std::min(n - 1, row.lastRun < 0 ? n - 1 : row.lastRun); i >= 0 && e < 0; --i)
                if (row.runs[static_cast<size_t>(i)].colour == 0) e = i;
        }
    }
    // Also catches a unit whose run number lies outside this row.
    if (e < 0 || e >= n) {
        point[0] = 0;
        point[1] = row.GetRowIndex();
        return -1;
    }
    const ProbeLineRun& r = row.runs[static_cast<size_t>(e)];
    point[0] = reversed ? r.firstX - r.length / 2 : r.firstX + r.length / 2;
    point[1] = row.GetRowIndex();
    return r.length;
}

QTXOnedDecoderBase::RowGroup QTXOnedDecoderBase::CollectRowsNearX(int x, int side, bool reversed) const {
    // Half a module, but at least one pixel: a module of 4 gives 2, a module of 1 gives 1. Peaks
    // closer together than twice this can collect the same row.
    const int tolerance = std::max(1, Nearest(0.5 * MeanModuleWidth(-1)));
    RowGroup group;
    for (const VLRef<QTXOnedRowDecoder>& row : rows)
        if (std::abs(SideX(*row, side, reversed) - x) <= tolerance) group.push_back({row.Get(), side == 1 ? 1 : 0, -1});
    return group;
}

// Returns true when the group holds together, and then adds nothing to out, so the caller must
// keep the group itself. On false the pieces have been appended, including pieces of a single row.
bool QTXOnedDecoderBase::SplitRowsByConnection(const RowGroup& group, int side, bool reversed,
                                               std::vector<RowGroup>& out) const {
    if (group.size() <= 1) return true;
    // Works on a sorted copy, because the test compares neighbours by row number and the group
    // comes in the order of the row list.
    RowGroup sorted = group;
    std::stable_sort(sorted.begin(), sorted.end(), [](const RowGroupEntry& a, const RowGroupEntry& b) {
        return a.row->GetRowIndex() < b.row->GetRowIndex();
    });
    std::vector<size_t> cuts;  // a piece ends after each of these
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        int a[2], b[2];
        const int la = RowSidePoint(*sorted[i].row, side, reversed, a);
        const int lb = RowSidePoint(*sorted[i + 1].row, side, reversed, b);
        // In a bar one or two pixels wide the line between two centres slips off the bar easily,
        // so such pairs get the lenient test.
        const bool lenient = la == 1 || la == 2 || lb == 1 || lb == 2;
        if (!DarkPathConnects(a, b, lenient)) cuts.push_back(i);
    }
    if (cuts.empty()) return true;
    size_t begin = 0;
    // The last index closes the final piece: six rows cut after 1 give the cuts 1 and 5 and the
    // pieces 0 to 1 and 2 to 5.
    cuts.push_back(sorted.size() - 1);
    for (size_t cut : cuts) {
        out.emplace_back(sorted.begin() + static_cast<std::ptrdiff_t>(begin),
                         sorted.begin() + static_cast<std::ptrdiff_t>(cut) + 1);
        begin = cut + 1;
    }
    return false;
}

// Counts how many rows end at each x, takes the peaks of that histogram as clusters and splits
// those whose bars do not connect. False means that no cluster was added, and the caller then
// chains rows by their units instead.
bool QTXOnedDecoderBase::GroupRowsByEndX(int side, bool reversed, std::vector<RowGroup>& out) {
    const VLMatrix* image = GetBinaryImage();
    if (!image || image->IsEmpty() || rows.empty()) return false;
    const int W = image->Cols();
    std::vector<int> histogram(static_cast<size_t>(W), 0);
    int lo = W, hi = -1;
    for (const VLRef<QTXOnedRowDecoder>& row : rows) {
        // Relies on the flags that CompleteMissingRowEnds has set; rows without a decoded end on
        // this side do not vote.
        if (!SideKnown(*row, side)) continue;
        const int x = SideX(*row, side, reversed);
        // An x outside the image would index past the histogram.
        if (x >= 0 && x < W) {
            ++histogram[static_cast<size_t>(x)];
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    }
    if (hi < 0) return false;
    const float m = MeanModuleWidth(-1);
    const int h = Nearest(0.5 * m);
    // Only the occupied stretch is analysed, with a window's width of empty
    // bins on either side: the sums and extrema there are those of the whole
    // row, whose empty rest yields nothing.
    const int margin = std::max(h, 0) + 1, least = 2 * margin + 1;  // a stretch that keeps the whole window
    int from = std::max(0, lo - margin);
    int to = std::min(W, hi + margin + 1);
    // Near an image border the margin is cut off, so the stretch is extended on the other side. In
    // an image narrower than the least width it becomes the whole row.
    if (to - from < least) {
        to = std::min(W, from + least);
        from = std::max(0, to - least);
    }
    VLProfileAnalyzer analyzer(histogram.data() + from, to - from, h, true);
    analyzer.FindExtrema(0, 3, 0);
    analyzer.SortExtrema(0, true);
    // A fifth of the rows, cut down to a whole number: 24 rows require 4, and fewer than 5 rows
    // require none.
    const int minRows = static_cast<int>(0.2 * static_cast<double>(rows.size()));
    const size_t before = out.size();
    for (VLExtremum peak : analyzer.peaks) {
        // The analyzer counts from the start of the stretch, so its positions are shifted back to
        // image columns before any use.
        peak.position += from;
        if (peak.height < minRows) continue;
        long mass = 0, moment = 0;
        for (int x = std::max(0, peak.position - h); x <= std::min(W - 1, peak.position + h); ++x) {
            mass += histogram[static_cast<size_t>(x)];
            moment += static_cast<long>(x) * histogram[static_cast<size_t>(x)];
        }
        // The centre of mass is steadier than the highest bin. Counts of 1, 4 and 3 at 99, 100 and
        // 101 give 802 / 8 = 100.25, and rows are collected around 100.
        const double centre = mass > 0 ? static_cast<double>(moment) / mass : peak.position;
        RowGroup collected = CollectRowsNearX(Nearest(centre), side, reversed);
        if (collected.empty()) continue;
        std::vector<RowGroup> pieces;
        // A connected cluster is kept whole; the pieces of a broken one must each reach the
        // minimum row count again.
        if (SplitRowsByConnection(collected, side, reversed, pieces)) {
            out.push_back(std::move(collected));
            continue;
        }
        for (RowGroup& piece : pieces)
            if (static_cast<int>(piece.size()) >= minRows) out.push_back(std::move(piece));
    }
    return out.size() > before;
}

// Looks from the row at index in one direction for the next unvisited row whose first non-gap unit
// has the same best value and connects through dark pixels. Rows that fail are passed over and do
// not end the search. The found row joins the chain, but marking it visited is left to the caller.
int QTXOnedDecoderBase::ChainNextRow(const std::vector<QTXOnedRowDecoder*>& sorted, int index, int direction,
                                     bool reversed, RowGroup& chain, std::vector<char>& visited) const {
    const int n = static_cast<int>(sorted.size());
    if (index < 0 || index >= n || sorted[static_cast<size_t>(index)]->units.empty()) return -1;
    const QTXOnedRowDecoder& from = *sorted[static_cast<size_t>(index)];
    const int uid = from.units.front();
    // A row that begins with a gap has nothing to compare, and any direction other than 1 or -1 is
    // refused.
    if (!IsUnitId(uid) || Unit(uid).kind == kUnitGap || (direction != 1 && direction != -1)) return -1;
    if (index + direction < 0 || index + direction >= n) return -1;
    const OnedUnit& u = Unit(uid);
    auto centre = [&](const QTXOnedRowDecoder& row, const OnedUnit& unit, int point[2]) {
        if (unit.firstRun < 0 || unit.firstRun >= row.RunCount()) return false;
        const ProbeLineRun& r = row.runs[static_cast<size_t>(unit.firstRun)];
        point[0] = reversed ? r.firstX - r.length / 2 : r.firstX + r.length / 2;
        point[1] = r.firstY;
        return true;
    };
    int a[2];
    if (!centre(from, u, a)) return -1;
    for (int k = index + direction; k >= 0 && k < n; k += direction) {
        const QTXOnedRowDecoder& row = *sorted[static_cast<size_t>(k)];
        if (visited[static_cast<size_t>(k)] || row.units.empty()) continue;
        for (int vid : row.units) {
            if (!IsUnitId(vid) || Unit(vid).kind == kUnitGap) continue;
            const OnedUnit& v = Unit(vid);
            int b[2];
            // The order of the conditions matters: a candidate score of 0 counts as no reading,
            // and centre must fill b before the path to it is tested.
            if (v.candidates[0].score != 0 && u.candidates[0].score != 0 &&
                v.candidates[0].value == u.candidates[0].value && centre(row, v, b) && DarkPathConnects(a, b, false)) {
                // The side is a placeholder that ChainRowsByUnits overwrites once the chain is
                // complete.
                chain.push_back({sorted[static_cast<size_t>(k)], 0, -1});
                return k;
            }
            break;  // only the row's first non-gap unit is compared
        }
    }
    return -1;
}

void QTXOnedDecoderBase::ChainRowsByUnits(int side, bool reversed, std::vector<RowGroup>& out) {
    // Rows here are read whole, so their units already run on from the side
    // unit without gaps; nothing is left to continue.
    int longest = 0;
    // Counts the units from the side up to the first gap. The longest count serves as a test only:
    // if it is 0, no row has anything to chain.
    for (VLRef<QTXOnedRowDecoder>& row : rows) {
        const int id = SideUnit(*row, side);
        if (!IsUnitId(id)) continue;
        int count = 0;
        if (side == 0) {
            for (auto it = row->units.begin(); it != row->units.end() && Unit(*it).kind != kUnitGap; ++it) ++count;
        } else {
            for (auto it = row->units.rbegin(); it != row->units.rend() && Unit(*it).kind != kUnitGap; ++it) ++count;
        }
        longest = std::max(longest, count);
    }
    if (longest == 0) return;
    std::vector<QTXOnedRowDecoder*> sorted;
    for (VLRef<QTXOnedRowDecoder>& row : rows) sorted.push_back(row.Get());
    std::stable_sort(sorted.begin(), sorted.end(), [](const QTXOnedRowDecoder* a, const QTXOnedRowDecoder* b) {
        return a->GetRowIndex() < b->GetRowIndex();
    });
    // Shared by all chains, so a row belongs to one chain at most.
    std::vector<char> visited(sorted.size(), 0);
    const int half = static_cast<int>(sorted.size()) / 2;
    auto grow = [&](int s) {
        if (s < 0 || s >= static_cast<int>(sorted.size()) || visited[static_cast<size_t>(s)]) return;
        visited[static_cast<size_t>(s)] = 1;
        RowGroup chain;
        // Grows downwards from the seed, then upwards from the seed again, each time going on from
        // the row found last.
        for (int direction : {1, -1})
            for (int at = s, next; (next = ChainNextRow(sorted, at, direction, reversed, chain, visited)) >= 0; at = next)
                visited[static_cast<size_t>(next)] = 1;
        // A seed without a partner forms no group, though it stays visited.
        if (chain.empty()) return;
        chain.push_back({sorted[static_cast<size_t>(s)], 0, -1});
        for (RowGroupEntry& e : chain) e.side = side == 1 ? 1 : 0;
        out.push_back(std::move(chain));
    };
    // Seeds are tried from the middle row outwards. With nine rows the order is 4, 4, 5, 3, 6, 2,
    // 7, 1, and the repeated 4 is dropped by the visited test.
    for (int i = 0; i < half; ++i) {
        grow(half + i);
        grow(half - i);
    }
}

// Counts the rows of b that reach some row of a through dark pixels. The test is not symmetric:
// the share is taken of b, and a is the group to be joined.
bool QTXOnedDecoderBase::CanMergeGroups(const RowGroup& a, const RowGroup& b, int side, bool reversed) const {
    int hits = 0;
    for (const RowGroupEntry& eb : b) {
        const int q[2] = {SideX(*eb.row, side, reversed), eb.row->GetRowIndex()};
        for (const RowGroupEntry& ea : a) {
            const int p[2] = {SideX(*ea.row, side, reversed), ea.row->GetRowIndex()};
            if (DarkPathConnects(q, p, false)) {
                ++hits;
                // One connection is enough; going on would count the same row of b more than once.
                break;
            }
        }
    }
    // Of 10 rows 6 must connect. Below that the groups may still belong together if the bar is
    // interrupted, which the vertical alignment test decides.
    if (hits < Nearest(0.6 * static_cast<double>(b.size()))) return GroupsAlignedVertically(a, b, side);
    return true;
}

// Checks that the distance between the guards fits whole characters of the format. It is false for
// formats without such a rule and for rows lacking a guard, so false does not prove a misread.
bool QTXOnedDecoderBase::PassesElementStructure(const QTXOnedRowDecoder& row) const {
    int d = 0, c = 0;
    ElementStructureOf(formatBits, &d, &c);
    if (d == 0 || !IsUnitId(row.startUnit) || !IsUnitId(row.stopUnit)) return false;
    // For EAN-13 with the start guard at run 1 and the stop guard ending at run 59, this is 1 + 59
    // - 1 = 59, which 59 divides.
    return (c + Unit(row.stopUnit).lastRun - Unit(row.startUnit).firstRun) % d == 0;
}

// A single pair of rows settles it, provided that both pass the element test and the line between
// their ends is nearly upright.
bool QTXOnedDecoderBase::GroupsAlignedVertically(const RowGroup& a, const RowGroup& b, int side) const {
    int d = 0, c = 0;
    ElementStructureOf(formatBits, &d, &c);
    if (d == 0) return false;
    for (const RowGroupEntry& ea : a) {
        if (!PassesElementStructure(*ea.row)) continue;
        for (const RowGroupEntry& eb : b) {
            if (!PassesElementStructure(*eb.row)) continue;
            const VLPoint_<int> p(SideX(*ea.row, side, false), ea.row->GetRowIndex());
            const VLPoint_<int> q(SideX(*eb.row, side, false), eb.row->GetRowIndex());
            const int angle = VL_LineSegmentEnhanced(p, q)
                                  .GetDirectionAngle() % 360;
            // Three degrees either way of upright, in both directions, because b may lie above or
            // below a.
            if ((angle >= 87 && angle <= 93) || (angle >= 267 && angle <= 273)) return true;
        }
    }
    return false;
}

// Finds the row by its number in the position list and steps away from it to the first row whose
// end on this side is known. Null means that the number is not listed or that no such row lies in
// that direction. Rows with a predicted end count as known too.
QTXOnedRowDecoder* QTXOnedDecoderBase::NearestKnownRow(int rowNumber, bool backwards, int side) const {
    const int n = static_cast<int>(rowsByPosition.size());
    int at = -1;
    for (int i = 0; i < n && at < 0; ++i)
        if (rowsByPosition[static_cast<size_t>(i)]->GetRowIndex() == rowNumber) at = i;
    if (at < 0) return nullptr;
    for (int i = backwards ? at - 1 : at + 1; i >= 0 && i < n; i += backwards ? -1 : 1) {
        QTXOnedRowDecoder& row = *rowsByPosition[static_cast<size_t>(i)];
        if (SideKnown(row, side)) return &row;
    }
    return nullptr;
}

// Puts the row's end on the line through the ends of two reference rows. True tells the caller to
// read the row again between new ends; false leaves the row's own end in force, even though out
// may already be filled.
bool QTXOnedDecoderBase::PredictRowEnd(const QTXOnedRowDecoder* r1, const QTXOnedRowDecoder* r2,
                                       QTXOnedRowDecoder& row, int side, bool reversed, int out[2], int* deviation,
                                       int minDeviation, int maxWalk) {
    if (!r1 || !r2) return false;
    // Set before the checks below, so a row whose own end is confirmed becomes a reference for
    // rows handled later.
    SideKnown(row, side) = true;
    const int y1 = r1->GetRowIndex(), y2 = r2->GetRowIndex();
    // Two references at the same height define no slope, and the division below would be by zero.
    if (y1 == y2) return false;
    const int x1 = SideX(*r1, side, reversed), x2 = SideX(*r2, side, reversed);
    const int y = row.GetRowIndex();
    // References at x 100 in row 10 and x 110 in row 30 give 105 in row 20; outside the two rows
    // the same line is extended.
    int x = static_cast<int>(x1 + static_cast<double>(y - y1) * (x2 - x1) / (y2 - y1));
    out[0] = x;
    out[1] = y;
    const int own = SideX(row, side, reversed);
    const int dev = std::abs(x - own);
    if (deviation) *deviation = dev;
    // A difference this small is within the measuring error, so the row's own end stands.
    if (dev <= minDeviation) return false;
    const VLMatrix* image = GetBinaryImage();
    if (!image || image->IsEmpty()) return true;
    // A large shift needs at least one white pixel between the two positions. If everything
    // between them is dark, both lie in the same bar and the row keeps its end.
    if (dev > maxWalk) {
        bool white = false;
        if (y >= 0 && y < image->Rows())
            for (int k = std::max(0, std::min(x, own)); k <= std::min(image->Cols() - 1, std::max(x, own)) && !white; ++k)
                white = IsWhite(*image, k, y);
        if (!white) return false;
    }
    // A prediction inside a bar is moved to that bar's outer edge, away from the other end of the
    // row.
    if (Inside(*image, x, y) && !IsWhite(*image, x, y)) {
        const bool towardsSmaller = (row.startPoint[0] < row.endPoint[0]) == (side == 0);
        const int step = towardsSmaller ? -1 : 1;
        int k = x, walked = 0;
        while (Inside(*image, k + step, y) && !IsWhite(*image, k + step, y)) k += step, ++walked;
        // A longer dark stretch is taken for something other than the bar, and the predicted x
        // stays as it was.
        if (walked <= maxWalk) out[0] = k;
    }
    return true;
}

// Takes the group's ends as given and predicts those of all other rows from them, reading a row
// again where the prediction differs. Replaced rows change in all three row lists.
void QTXOnedDecoderBase::CompleteRowEnds(const RowGroup& group, int side, bool reversed) {
    VLMatrix* image = GetBinaryImage();
    if (!image || image->IsEmpty() || group.empty()) return;
    // Clears the flags of the earlier pass, so that at first only members of the chosen group act
    // as references.
    for (VLRef<QTXOnedRowDecoder>& row : rows) SideKnown(*row, side) = false;
    const float m = MeanModuleWidth(-1);
    // Thin modules get relatively wider limits: a module of 4 pixels gives a least deviation of 2
    // and a walk of 4, a module of 2 gives 3 and 5.
    const int minDev = m > 3 ? std::max(1, Nearest(0.5 * m)) : std::max(1, Nearest(1.5 * m));
    const int maxWalk = m > 3 ? std::max(2, Nearest(m)) : std::max(2, Nearest(m + 3));
    long sumY = 0;
    for (const RowGroupEntry& e : group) {
        SideKnown(*e.row, side) = true;
        sumY += e.row->GetRowIndex();
    }
    const int meanY = static_cast<int>(sumY / static_cast<long>(group.size()));
    std::vector<size_t> others;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!SideKnown(*rows[i], side)) others.push_back(i);
    // Rows nearest to the group come first, since each finished row can support the next one
    // further out. Positions are sorted instead of rows because the loop replaces entries of the
    // list.
    std::stable_sort(others.begin(), others.end(), [&](size_t a, size_t b) {
        return std::abs(rows[a]->GetRowIndex() - meanY) < std::abs(rows[b]->GetRowIndex() - meanY);
    });
    for (size_t index : others) {
        if (IsStopRequested()) return;
        QTXOnedRowDecoder& row = *rows[index];
        const int y = row.GetRowIndex();
        QTXOnedRowDecoder* r1 = NearestKnownRow(y, true, side);
        QTXOnedRowDecoder* r2 = NearestKnownRow(y, false, side);
        // With references on one side only the line is extrapolated from the two nearest.
        if (!r1 && r2) r1 = NearestKnownRow(r2->GetRowIndex(), false, side);
        if (!r2 && r1) r2 = NearestKnownRow(r1->GetRowIndex(), true, side);
        int point[2], deviation = 0;
        if (!PredictRowEnd(r1, r2, row, side, reversed, point, &deviation, minDev, maxWalk)) continue;
        // The other end: the row's own where it is decoded, else its sampled end.
        const int other[2] = {SideX(row, 1 - side, reversed), y};
        int ends[2][2] = {{point[0], y}, {other[0], y}};
        // After this swap the pair is in the order start, stop; the next one puts the left end
        // first for backwards rows, as the segment needs.
        if (side == 1) std::swap(ends[0], ends[1]);
        if (reversed) std::swap(ends[0], ends[1]);
        // Stored before the row is read again, so the predicted end stays with the old row if that
        // reading fails.
        std::copy(point, point + 2, SidePointOf(row, side));
        // Ends that meet or cross leave nothing to read.
        if (ends[0][0] >= ends[1][0]) continue;
        // The whole-row reader needs the guards and a quiet space beside them:
        // the row is read again between the ends widened by five modules, which
        // leaves out what lies further off (a neighbouring code, a smudge).
        const int margin = std::max(2, Nearest(5.0 * std::max(1.0f, m)));
        const int segment[4] = {std::max(0, ends[0][0] - margin), y, std::min(image->Cols() - 1, ends[1][0] + margin), y};
        VLRef<QTXOnedRowDecoder> redone(new QTXOnedRowDecoder(this, segment, reversed));
        // The number must be carried over, because NearestKnownRow looks rows up by it.
        redone->SetRowIndex(y);
        redone->sampledRunCount = redone->RunCount();
        redone->barSampleSum = row.barSampleSum;
        // On failure the new row is dropped and the old one remains in every list.
        if (!DecodeRowUnits(*redone)) continue;
        redone->startKnown = redone->stopKnown = true;
        QTXOnedRowDecoder* old = rows[index].Get();
        // The lists share the same row objects, so each entry is found by its address. If one were
        // left out, later predictions would go on using the old row.
        for (auto* list : {&rowsByPosition, &workingRows})
            for (VLRef<QTXOnedRowDecoder>& r : *list)
                if (r.Get() == old) r = redone;
        rows[index] = redone;
    }
}

// Resets both flags from the decoded units. This must come before the clustering, which ignores
// rows whose side is unknown.
void QTXOnedDecoderBase::CompleteMissingRowEnds(bool reversed) {
    for (VLRef<QTXOnedRowDecoder>& row : rows) {
        row->startKnown = row->startUnit >= 0;
        row->stopKnown = row->stopUnit >= 0;
    }
    (void)reversed;
    // Rows here are read whole: a row holds both ends or none, and a row
    // without ends is completed by the side alignment's prediction.
}

// Reduces the clusters of one side to a single one and completes the other rows from it. If none
// or several remain, the rows keep the ends they have.
void QTXOnedDecoderBase::AlignRowEndsOfSide(int side, bool reversed) {
    std::vector<RowGroup> groups;
    if (!GroupRowsByEndX(side, reversed, groups)) ChainRowsByUnits(side, reversed, groups);
    if (groups.size() > 1) {
        // The outermost cluster is preferred: the leftmost for the start of a forward row and for
        // the stop of a backwards one, otherwise the rightmost.
        const bool smallest = reversed ? side == 1 : side == 0;
        std::vector<int> means;
        for (const RowGroup& g : groups) {
            long sum = 0;
            for (const RowGroupEntry& e : g) sum += SideX(*e.row, side, reversed);
            means.push_back(static_cast<int>(sum / static_cast<long>(g.size())));
        }
        size_t chosen = 0;
        for (size_t i = 1; i < groups.size(); ++i)
            if (smallest ? means[i] < means[chosen] : means[i] > means[chosen]) chosen = i;
        RowGroup merged = groups[chosen];
        int appended = 0;
        for (size_t i = 0; i < groups.size(); ++i) {
            // Each cluster is compared with the chosen one, not with the growing union, so the
            // result does not depend on their order.
            if (i == chosen || !CanMergeGroups(groups[chosen], groups[i], side, reversed)) continue;
            merged.insert(merged.end(), groups[i].begin(), groups[i].end());
            ++appended;
        }
        // More than 60 % of the other clusters must have joined: with four clusters, two of the
        // other three. Those that did not join are then dropped; below the limit the clusters all
        // stay as they were.
        if (appended > 0.6 * static_cast<double>(groups.size() - 1)) groups = {std::move(merged)};
    }
    if (groups.size() > 1) {
        int d = 0, c = 0;
        ElementStructureOf(formatBits, &d, &c);
        if (d > 0) {
            int consistent = 0;  // running over the groups, never reset
            for (RowGroup& g : groups) {
                for (const RowGroupEntry& e : g)
                    if (PassesElementStructure(*e.row)) ++consistent;
                if (consistent > 0.35 * static_cast<double>(g.size())) {
                    // The group is copied before the list is replaced. The loop must end here,
                    // since it was running over the old content of that list.
                    groups = {g};
                    break;
                }
            }
        }
    }
    if (groups.size() == 1) CompleteRowEnds(groups.front(), side, reversed);
}

// Sets the flags, aligns the start side, then the stop side on the rows as the first pass left
// them, and measures the span last. DataBar Expanded returns at once and keeps its former span.
void QTXOnedDecoderBase::AlignRowEnds(bool reversed) {
    if (formatBits == kDataBarExpanded) return;
    CompleteMissingRowEnds(reversed);
    for (int side = 0; side < 2; ++side) {
        // A stop request skips the remaining sides, but the span is still measured from the rows
        // as they are.
        if (IsStopRequested()) break;
        AlignRowEndsOfSide(side, reversed);
    }
    MeasureCodeSpan();
}

}  // namespace qtx
}  // namespace velorin
