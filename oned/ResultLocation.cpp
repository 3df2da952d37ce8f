// Corners and orientation of a decoded 1D code: the outermost rows that still
// show the code, snapped to the area's long edges where the area is tight.
#include <algorithm>
#include <climits>
#include <cmath>

#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// Two points that stand for the endless line through them in Intersect. The order of the points
// still matters, since the corner loop falls back on the first point where two lines do not cross.
struct Line {
    double x1, y1, x2, y2;
};

// Solves for the share s of line a at which it meets line b; s is not limited to 0..1, so the
// crossing may lie beyond both point pairs. With a from (0,0) to (10,0) and b from (4,-5) to
// (4,5), den is 100, s is 40/100 = 0.4 and the result is (4,0).
bool Intersect(const Line& a, const Line& b, double* x, double* y) {
    const double dax = a.x2 - a.x1, day = a.y2 - a.y1, dbx = b.x2 - b.x1, dby = b.y2 - b.y1;
    const double den = dax * dby - day * dbx;
    // Parallel lines and lines whose two points coincide give a determinant near zero; x and y are
    // then left untouched.
    if (std::fabs(den) < 1e-9) return false;
    const double s = ((b.x1 - a.x1) * dby - (b.y1 - a.y1) * dbx) / den;
    *x = a.x1 + s * dax;
    *y = a.y1 + s * day;
    return std::isfinite(*x) && std::isfinite(*y);
}

// What the corners need from one row: a single y and the x of each end. An x of -1 means not found
// yet, and the number INT_MIN lets the first row win a search for the highest number.
struct RowEnds {
    int number = INT_MIN;
    int y = 0;
    int startX = -1;
    int endX = -1;
};

int Nearest(double v) { return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5); }

// A row whose ends were read with the refined search: its number and the
// points of its start guard's first and its stop guard's last element.
struct EdgeRow {
    // Not owned; it points into a row held elsewhere. Null means that no row has been picked.
    const QTXOnedRowDecoder* row = nullptr;
    int number = 0;
    int start[2] = {0, 0};
    int end[2] = {0, 0};
};

// Starts from the row's sampled end points and replaces each one separately, so a row with only
// one decoded guard gets one refined end and keeps the sampled point at the other.
EdgeRow EdgeRowOf(const QTXOnedDecoderBase& d, const QTXOnedRowDecoder& r) {
    EdgeRow e;
    e.row = &r;
    e.number = r.GetRowIndex();
    e.start[0] = r.startPoint[0], e.start[1] = r.startPoint[1];
    e.end[0] = r.endPoint[0], e.end[1] = r.endPoint[1];
    const int n = r.RunCount();
    // The unit's run number is used as an index into this row's runs, so it must be checked
    // against their count first.
    if (d.IsUnitId(r.startUnit) && d.Unit(r.startUnit).firstRun >= 0 && d.Unit(r.startUnit).firstRun < n) {
        const ProbeLineRun& f = r.runs[static_cast<size_t>(d.Unit(r.startUnit).firstRun)];
        e.start[0] = f.firstX, e.start[1] = f.firstY;
    }
    if (d.IsUnitId(r.stopUnit) && d.Unit(r.stopUnit).lastRun >= 0 && d.Unit(r.stopUnit).lastRun < n) {
        const ProbeLineRun& l = r.runs[static_cast<size_t>(d.Unit(r.stopUnit).lastRun)];
        e.end[0] = l.lastX, e.end[1] = l.lastY;
    }
    return e;
}

// The runs from the start unit's first to the stop unit's last element (the
// row's code runs when a unit is missing).
std::vector<ProbeLineRun> CodeRunsOf(const QTXOnedDecoderBase& d, const QTXOnedRowDecoder& r) {
    const int n = r.RunCount();
    // Both limits are clamped to the runs present. In a row without runs b becomes -1 at most
    // while a is at least 0, so the result is empty.
    int a = std::max(0, r.firstRun), b = std::min(r.lastRun, n - 1);
    if (d.IsUnitId(r.startUnit) && d.IsUnitId(r.stopUnit)) {
        a = std::max(0, d.Unit(r.startUnit).firstRun);
        b = std::min(n - 1, d.Unit(r.stopUnit).lastRun);
    }
    if (a > b) return {};
    // The end iterator is exclusive, hence the + 1: a = 3 and b = 5 give the three runs 3, 4 and
    // 5.
    return std::vector<ProbeLineRun>(r.runs.begin() + a, r.runs.begin() + b + 1);
}

// A weaker test than IsUnitId: one end is enough, and a matched stop counts even without a stop
// unit.
bool HasAnEnd(const QTXOnedRowDecoder& r) { return r.startUnit >= 0 || r.stopUnit >= 0 || r.stopMatched; }

// Flattens the row to one height, the mean of its end points, so a slight tilt is dropped: 100 and
// 103 give 101.
RowEnds EndsOf(const EdgeRow& e) {
    RowEnds out;
    out.number = e.number;
    out.y = (e.start[1] + e.end[1]) / 2;
    out.startX = e.start[0];
    out.endX = e.end[0];
    return out;
}

// Refined search for the outermost rows: the matched rows with the most
// runs, widened to every row that still crosses the same bars; false when no
// row qualifies.
bool FindRefinedEdgeRows(QTXOnedDecoderBase& d, int avgRuns, bool reversed, int imageWidth, RowEnds& top,
                         RowEnds& bottom) {
    // With an average of 59 runs, a row needs at least 53 to be a starting row.
    const int enough = Nearest(0.9 * avgRuns);
    EdgeRow t, b;
    // Opposite extremes let the first qualifying row become both top and bottom; later rows
    // replace one of them only when they lie further out.
    t.number = INT_MAX;
    b.number = INT_MIN;
    for (const VLRef<QTXOnedRowDecoder>& ref : d.workingRows) {
        const QTXOnedRowDecoder& r = *ref;
        if (r.RunCount() < enough || !HasAnEnd(r) || !r.matched) continue;
        if (r.GetRowIndex() < t.number) t = EdgeRowOf(d, r);
        if (r.GetRowIndex() > b.number) b = EdgeRowOf(d, r);
    }
    if (!t.row || !b.row) return false;
    // Set when the code fills less than 60 % of the image width. In an image 1000 wide, ends at
    // 200 and 700 span 500, which is below 600, so the code is narrow and the surroundings must be
    // kept out of the run comparison.
    const QTXOnedRowDecoder* narrow = nullptr;
    for (const VLRef<QTXOnedRowDecoder>& ref : d.workingRows) {
        const QTXOnedRowDecoder& r = *ref;
        if (!d.IsUnitId(r.startUnit) || !d.IsUnitId(r.stopUnit) || !r.startMatched || !r.stopMatched) continue;
        const EdgeRow e = EdgeRowOf(d, r);
        if (std::abs(e.end[0] - e.start[0]) < 0.6 * imageWidth) narrow = &r;
        // Outside the width test on purpose of the search: the first row with both guards matched
        // decides alone, whatever its width.
        break;
    }
    // Index 0 belongs to the top row and 1 to the bottom row, as in picks. An entry stays empty
    // when its row cannot be read again.
    std::vector<ProbeLineRun> references[2];
    EdgeRow* picks[2] = {&t, &b};
    for (int k = 0; k < 2; ++k) {
        EdgeRow& p = *picks[k];
        if (!narrow) {
            references[k] = p.row->runs;
            continue;
        }
        // A narrow code is read again between its own ends only.
        VLRef<QTXOnedRowDecoder> again = d.CreateRowAt(p.number, reversed);
        const int n = again->RunCount();
        if (n == 0) continue;
        // The run numbers come from another row, so the window gets five runs of slack before and
        // three after. A narrow row with runs 12 to 70 gives 7 to 73 here if this row has that
        // many.
        again->firstRun = std::max(0, narrow->firstRun - 5);
        again->lastRun = std::min(n - 1, narrow->lastRun + 3);
        // Happens when this row has fewer runs than the window's start; its earlier points are
        // then kept.
        if (again->firstRun > again->lastRun) continue;
        again->ResetUnits();
        static const std::vector<SubpixelEdge> kNoEdges;
        again->DecodeRow(true, true, nullptr, d.fragmentDecoder, -1, -1, true, true, kNoEdges, false, 10);
        const EdgeRow found = EdgeRowOf(d, *again);
        // An end moves only if the new guard scores above 50 and the first reading had not matched
        // that guard, so a matched end is not overwritten here.
        if (d.IsUnitId(again->startUnit) && d.Unit(again->startUnit).score > 50 && !p.row->startMatched)
            p.start[0] = found.start[0], p.start[1] = found.start[1];
        if (d.IsUnitId(again->stopUnit) && d.Unit(again->stopUnit).score > 50 && !p.row->stopMatched)
            p.end[0] = found.end[0], p.end[1] = found.end[1];
        references[k] = CodeRunsOf(d, *again);
    }
    // Copied before the widening below overwrites t and b, because the side lines are drawn
    // through these first rows.
    const EdgeRow firstTop = t, firstBottom = b;
    // An equal run count is accepted without comparing widths; otherwise the match score must
    // exceed 75. Both sides must be cut the same way, which is why narrow codes compare code runs
    // and others compare whole rows.
    auto sameBars = [&](const std::vector<ProbeLineRun>& reference, const QTXOnedRowDecoder& r) {
        const std::vector<ProbeLineRun> runs = narrow ? CodeRunsOf(d, r) : r.runs;
        return runs.size() == reference.size() ||
               VL_BinaryImageProbeLine::GetRunMatchScore(reference, runs, reference, 2, false, 0.25f, 0.2f) > 75;
    };
    const std::vector<VLRef<QTXOnedRowDecoder>>& byNumber = d.rowsByPosition;
    // b.number rises with each accepted row, so the search only moves outwards, while the
    // reference stays that of the first row and small differences do not add up from row to row.
    for (auto it = byNumber.begin(); it != byNumber.end(); ++it) {
        const QTXOnedRowDecoder& r = **it;
        if (HasAnEnd(r) && r.GetRowIndex() >= b.number && sameBars(references[1], r)) b = EdgeRowOf(d, r);
    }
    // The same search towards smaller numbers, walked from the other end of the list.
    for (auto it = byNumber.rbegin(); it != byNumber.rend(); ++it) {
        const QTXOnedRowDecoder& r = **it;
        if (HasAnEnd(r) && r.GetRowIndex() <= t.number && sameBars(references[0], r)) t = EdgeRowOf(d, r);
    }
    // The first rows' side lines cut the final rows' lines.
    auto point = [](const int p[2]) { return VLPoint_<int>(p[0], p[1]); };
    // Drawn through the start points, whichever side of the image they are on; a backwards reading
    // is turned round later by the caller.
    const VL_LineSegmentEnhanced left(point(firstBottom.start), point(firstTop.start));
    const VL_LineSegmentEnhanced right(point(firstBottom.end), point(firstTop.end));
    // The picks now hold the final rows. Only their x values move onto the side lines; the heights
    // stay.
    for (EdgeRow* p : picks) {
        const VL_LineSegmentEnhanced line(point(p->start), point(p->end));
        VLPoint_<int> q;
        if (VL_LineSegmentEnhanced::GetIntersection(line, left, q) < 4) p->start[0] = q.x;
        if (VL_LineSegmentEnhanced::GetIntersection(line, right, q) < 4) p->end[0] = q.x;
    }
    // Written only on success, so after a false result the caller can still rely on its own
    // initial values.
    top = EndsOf(t);
    bottom = EndsOf(b);
    return true;
}

}  // namespace

// Writes the corners in the order top left, top right, bottom right, bottom left, turned by half
// for a backwards reading. A configured area or the deblur record takes precedence over the rows;
// with neither rows nor an area all corners are zero.
void QTXOnedDecoderBase::LocateCodeCorners(bool reversed, bool refined, int corners[4][2]) {
    const QTX_CodeArea* area = codeArea;
    if (area && nonStandardConfigured) {
        for (int k = 0; k < 4; ++k) corners[k][0] = area->corners[k].x, corners[k][1] = area->corners[k].y;
        return;
    }
    if (useAlternativeImage && deblurRecord) {
        LocateCornersAlongRecord(reversed, corners);
        return;
    }
    VLMatrix* image = GetBinaryImage();
    // Without an image the width is 0, and then no x passes the border test in the row search
    // below.
    const int width = image ? image->Cols() : 0;
    auto qualifies = [&](const QTXOnedRowDecoder& r) {
        if (r.startUnit < 0 && r.stopUnit < 0 && !r.stopMatched) return false;
        // An EAN-13 or UPC-A symbol has 59 bars and spaces, so a row with 49 runs or fewer shows
        // just a part and would pull the average down.
        return !((formatBits == kEan13 || formatBits == kUpcA) && r.RunCount() <= 49);
    };
    long both = 0, all = 0;
    int bothCount = 0, allCount = 0;
    for (const VLRef<QTXOnedRowDecoder>& r : workingRows) {
        if (!qualifies(*r)) continue;
        all += r->RunCount();
        ++allCount;
        if (r->startUnit >= 0 && r->stopUnit >= 0) both += r->RunCount(), ++bothCount;
    }
    // Rows with both guards set the average when there are any; the others serve as a substitute.
    // An average of 0 makes low and high 0, and no row passes the strict limits.
    const int avgRuns = bothCount > 0 ? static_cast<int>(both / bothCount) : allCount > 0 ? static_cast<int>(all / allCount) : 0;
    // For an EAN or UPC average of 59 the limits are 53 and 77, both exclusive, so rows with 54 to
    // 76 runs are plausible. Other formats may fall to 0.7 of the average.
    const int low = static_cast<int>(std::lround(((formatBits & kEanUpcMask) ? 0.9 : 0.7) * avgRuns));
    const int high = static_cast<int>(std::lround(1.3 * avgRuns));

    // The outermost plausible rows; their ends are those of their decodable stretch.
    RowEnds top, bottom;
    top.number = INT_MAX;
    if (!(refined && FindRefinedEdgeRows(*this, avgRuns, reversed, width, top, bottom))) {
        for (const VLRef<QTXOnedRowDecoder>& rowRef : rows) {
            const QTXOnedRowDecoder& r = *rowRef;
            if (!HasAnEnd(r)) continue;
            if (!(r.RunCount() > low && r.RunCount() < high)) continue;
            const EdgeRow edge = EdgeRowOf(*this, r);
            const int n = r.GetRowIndex();
            // An x at the image's border is not a code end: the previous value stays.
            auto take = [&](RowEnds& e) {
                e.number = n;
                // The height comes from the sampled end points, while the x values below come from
                // the guards where they are decoded.
                e.y = (r.startPoint[1] + r.endPoint[1]) / 2;
                if (edge.start[0] > 0 && edge.start[0] < width - 1) e.startX = edge.start[0];
                if (edge.end[0] > 0 && edge.end[0] < width - 1) e.endX = edge.end[0];
            };
            // Both tests run for each row, so a single plausible row serves as top and bottom. On
            // equal numbers the later row wins.
            if (n <= top.number) take(top);
            if (n >= bottom.number) take(bottom);
        }
    }
    const bool haveRows = top.number != INT_MAX && bottom.number != INT_MIN;
    if (!haveRows) {
        if (area) {
            for (int k = 0; k < 4; ++k) corners[k][0] = area->corners[k].x, corners[k][1] = area->corners[k].y;
        } else {
            for (int k = 0; k < 4; ++k) corners[k][0] = corners[k][1] = 0;
        }
        return;
    }
    // Rows read backwards run from right to left: their start is on the right.
    if (reversed) {
        std::swap(top.startX, top.endX);
        std::swap(bottom.startX, bottom.endX);
    }
    // Ends more than 20 pixels apart are both set to the inner one: starts at 100 and 130 both
    // become 130. This must follow the swap above, since max and min assume that the start is on
    // the left.
    if (std::abs(top.startX - bottom.startX) > 20) top.startX = bottom.startX = std::max(top.startX, bottom.startX);
    if (std::abs(top.endX - bottom.endX) > 20) top.endX = bottom.endX = std::min(top.endX, bottom.endX);
    auto fallBack = [&](RowEnds& e) {
        // Crossed or equal ends carry no width, so the middles of the area's two short edges
        // replace them, ordered by x because the area may be turned.
        if (e.startX < e.endX || !area) return;
        const int a = (area->corners[1].x + area->corners[2].x) / 2, b = (area->corners[3].x + area->corners[0].x) / 2;
        e.startX = std::min(a, b);
        e.endX = std::max(a, b);
    };
    fallBack(top);
    fallBack(bottom);

    // Top, right, bottom and left, head to tail, so that line k begins at corner k.
    Line lines[4] = {
        {double(top.startX), double(top.y), double(top.endX), double(top.y)},
        {double(top.endX), double(top.y), double(bottom.endX), double(bottom.y)},
        {double(bottom.endX), double(bottom.y), double(bottom.startX), double(bottom.y)},
        {double(bottom.startX), double(bottom.y), double(top.startX), double(top.y)},
    };
    if (area) {
        auto mid = [&](int edge, double* x, double* y) {
            const VLPoint_<int>& a = area->corners[edge];
            const VLPoint_<int>& b = area->corners[(edge + 1) % 4];
            *x = (a.x + b.x) / 2.0;
            *y = (a.y + b.y) / 2.0;
        };
        auto edgeLine = [&](int edge) {
            const VLPoint_<int>& a = area->corners[edge];
            const VLPoint_<int>& b = area->corners[(edge + 1) % 4];
            return Line{double(a.x), double(a.y), double(b.x), double(b.y)};
        };
        auto length = [&](int edge) {
            const VLPoint_<int>& a = area->corners[edge];
            const VLPoint_<int>& b = area->corners[(edge + 1) % 4];
            return std::hypot(double(a.x - b.x), double(a.y - b.y));
        };
        double m0x, m0y, m2x, m2y;
        mid(0, &m0x, &m0y);
        mid(2, &m2x, &m2y);
        const int areaHeight = static_cast<int>((length(1) + length(3)) / 2);
        // The largest vertical distance between either row and the middle of either long edge.
        // Rows further off than the area's height do not fit it and are not snapped.
        const double spread = std::max({std::fabs(top.y - m0y), std::fabs(top.y - m2y), std::fabs(bottom.y - m0y),
                                        std::fabs(bottom.y - m2y)});
        const double fraction = (formatBits & kEanUpcMask) ? 0.12 : 0.15;
        // Long edges 100 pixels apart allow a snap of 15 pixels, or 12 for EAN and UPC.
        const double snap = std::lround(std::fabs(m0y - m2y) * fraction);
        if (areaHeight > 50 && spread < areaHeight) {
            // The area's first edge need not be the upper one, so it is paired with whichever row
            // lies closer to it.
            const bool topNearEdge0 = std::fabs(top.y - m0y) <= std::fabs(bottom.y - m0y);
            Line& nearLine = topNearEdge0 ? lines[0] : lines[2];
            Line& farLine = topNearEdge0 ? lines[2] : lines[0];
            const bool nearIsTop = topNearEdge0;
            if (std::fabs(nearLine.y1 - m0y) <= snap) {
                const Line e = edgeLine(0);
                nearLine = nearIsTop ? e : Line{e.x2, e.y2, e.x1, e.y1};
            }
            // Each row is tested against its own edge, so one may snap while the other keeps its
            // height.
            if (std::fabs(farLine.y1 - m2y) <= snap) {
                const Line e = edgeLine(2);
                farLine = nearIsTop ? e : Line{e.x2, e.y2, e.x1, e.y1};
            }
        }
    }
    // Quiet zone left inside the rows before the start or after the stop guard.
    if (!unitSequence.empty()) {
        const OnedUnit& first = Unit(unitSequence.front());
        const OnedUnit& last = Unit(unitSequence.back());
        auto shorten = [](Line& l, double fromStart, double fromEnd) {
            const double dx = l.x2 - l.x1, dy = l.y2 - l.y1;
            const Line o = l;
            l.x1 = o.x1 + dx * fromStart;
            l.y1 = o.y1 + dy * fromStart;
            l.x2 = o.x2 - dx * fromEnd;
            l.y2 = o.y2 - dy * fromEnd;
        };
        // The run fields of these units are read as ten-thousandths of the line: a firstRun of
        // 1500 cuts 0.15 off the start, a lastRun of 8500 cuts 0.15 off the end. Values up to 1000
        // and from 9000 cut nothing.
        const double head = (first.kind == kUnitStart && first.firstRun > 1000) ? first.firstRun / 10000.0 : 0.0;
        const double tail = (last.kind == kUnitStop && last.lastRun <= 8999) ? (10000 - last.lastRun) / 10000.0 : 0.0;
        if (head > 0.0 || tail > 0.0) {
            const double a = reversed ? tail : head, b = reversed ? head : tail;
            shorten(lines[0], a, b);
            // The bottom line runs from right to left, so its shares are the other way round.
            shorten(lines[2], b, a);
            // The side lines must be rebuilt from the shortened ends, or the corners would still
            // be cut at the old sides.
            lines[3] = {lines[2].x2, lines[2].y2, lines[0].x1, lines[0].y1};
            lines[1] = {lines[0].x2, lines[0].y2, lines[2].x1, lines[2].y1};
        }
    }
    int out[4][2];
    for (int k = 0; k < 4; ++k) {
        double x = 0.0, y = 0.0;
        // Corner k is where the previous line meets line k; adding 3 instead of subtracting 1
        // keeps the index from going negative at k = 0.
        const Line& a = lines[(k + 3) % 4];
        const Line& b = lines[k];
        // If top and bottom are the same row, the side lines have no length and the start of line
        // k is the corner.
        if (!Intersect(a, b, &x, &y)) x = b.x1, y = b.y1;
        out[k][0] = static_cast<int>(std::lround(x));
        out[k][1] = static_cast<int>(std::lround(y));
    }
    for (int k = 0; k < 4; ++k) {
        // A half turn: for a backwards reading corner 0 is the bottom right one, where that
        // reading begins.
        const int from = reversed ? (k + 2) % 4 : k;
        corners[k][0] = out[from][0];
        corners[k][1] = out[from][1];
    }
}

// With line angles in use the result is 0 or 180. Otherwise it is the area's angle, with INT_MIN
// read as unset and replaced by 0, plus a half turn for a backwards reading.
int QTXOnedDecoderBase::GetResultAngle(bool reversed) const {
    if (imageParameters && imageParameters->GetUseLineAngles()) return reversed ? 180 : 0;
    const QTX_CodeArea* area = useAlternativeImage && deblurRecord ? deblurRecord : codeArea;
    const int b = area && area->angle != INT_MIN ? area->angle : 0;
    // Within 3 degrees of a half turn the roles are exchanged: an angle of 179 gives 359 forwards
    // and 179 backwards, while an angle of 10 gives 10 forwards and 190 backwards.
    if (std::abs(180 - std::abs(b)) <= 3) return reversed ? b : (b + 180) % 360;
    return reversed ? (b + 180) % 360 : b;
}

}  // namespace qtx
}  // namespace velorin
