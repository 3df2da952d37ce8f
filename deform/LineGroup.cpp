/*
 * Keeps one grid line as a chain of contour segments plus extension points beyond its two ends,
 * and answers where that line lies at a given coordinate. Groups live in one vector and refer to
 * each other, to segments and to line records by index through the shared context. A merge copies
 * one group's segments into another and redirects its id, and RootOf follows those ids. The
 * position and distance queries rely on segments ordered by rising coordinate along the axis.
 */
#include "deform/LineGroup.h"

#include <algorithm>
#include <cmath>

namespace velorin {
namespace qtx {

int FoldedAngle(int a, int b) {
    int d = std::abs(a - b) % 360;
    return d > 180 ? 360 - d : d;
}

int SignedAngle(int a) {
    // The remainder keeps the sign of a, so negatives are lifted by a full turn first: -190
    // becomes 170, while 270 becomes -90.
    a %= 360;
    if (a < 0) a += 360;
    return a >= 180 ? a - 360 : a;
}

double AcrossAt(const VLPoint_<int>& a, const VLPoint_<int>& b, int v, int axis) {
    const double a0 = AlongOf(a, axis), a1 = AlongOf(b, axis), c0 = AcrossOf(a, axis), c1 = AcrossOf(b, axis);
    // A piece with no extent along the axis has no single crossing: take its end.
    if (a1 == a0) return c1;
    return c0 + (v - a0) * (c1 - c0) / (a1 - a0);
}

float DistancePointToSegment(const VLPoint_<int>& p, const VL_LineSegmentEnhanced& s, bool& interior) {
    const float length = s.GetLength();
    interior = false;
    if (!(length > 0.0f)) return PointDistance(p, s.start);
    // Dividing the dot product by the length once gives t in pixels along the segment, so it is
    // compared with length, not with 1. For (0,0)-(10,0) and p = (12,0), t = 120 / 10 = 12 and the
    // distance is 2, to the end.
    const double t = (static_cast<double>(s.end.x - s.start.x) * (p.x - s.start.x) +
                      static_cast<double>(s.end.y - s.start.y) * (p.y - s.start.y)) /
                     length;
    if (t < 0) return PointDistance(p, s.start);
    if (t > length) return PointDistance(p, s.end);
    interior = true;
    return std::fabs(s.GetSignedDistance(p));
}

int ExtensionOffset(const PointList& a, const PointList& b, int axis) {
    if (a.empty() || b.empty()) return 0;
    auto range = [axis](const PointList& l, int& lo, int& hi) {
        lo = std::min(AlongOf(l.front(), axis), AlongOf(l.back(), axis));
        hi = std::max(AlongOf(l.front(), axis), AlongOf(l.back(), axis));
    };
    int loA, hiA, loB, hiB;
    range(a, loA, hiA);
    range(b, loB, hiB);
    // Middle of the overlap, or of the gap when the ranges are apart: 0..10 and 6..20 give (6 +
    // 10) / 2 = 8. The sum is taken in 64 bits so that it cannot overflow.
    const int g = static_cast<int>((static_cast<int64_t>(std::max(loA, loB)) + std::min(hiA, hiB)) / 2);
    // Takes the first point on the other side of g from the list's front, so lists running either
    // way along the axis work; without such a point the last one counts.
    auto across = [axis, g](const PointList& l) {
        const bool firstBelow = AlongOf(l.front(), axis) < g;
        for (size_t i = 1; i < l.size(); ++i)
            if ((AlongOf(l[i], axis) < g) != firstBelow) return AcrossOf(l[i], axis);
        return AcrossOf(l.back(), axis);
    };
    return across(a) - across(b);
}

void SegmentsUnderQuad(const GroupingContext& ctx, const VL_Quad& quad, std::vector<int>& out) {
    out.clear();
    const VLSpatialIndexOfLines* index = ctx.lineIndex;
    if (!index || index->IsInvalid() || index->GetLevelCount() == 0 || !ctx.image || !ctx.lineInfos ||
        !*ctx.lineInfos)
        return;
    std::vector<VLPoint_<int>> cells;
    quad.GetInnerPixels(cells, 1, index->GetBaseLog2(), ctx.image->Cols(), ctx.image->Rows());
    const int rows = index->GetLevelRows(0), cols = index->GetLevelCols(0);
    const int n = (*ctx.lineInfos)->Length();
    for (const VLPoint_<int>& c : cells) {
        if (c.x < 0 || c.y < 0 || c.x >= cols || c.y >= rows) continue;
        for (const LineCellEntry& e : index->Cell(0, c.y, c.x).entries)
            if (e.lineNumber >= 0 && e.lineNumber < n && (**ctx.lineInfos)[static_cast<size_t>(e.lineNumber)].usable)
                out.push_back(e.lineNumber);
    }
    // A line can be listed in several cells, and unique removes only adjacent repeats, so the sort
    // must come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

VL_Quad SquareAround(const VLPoint_<int>& p, int r) {
    const VLPoint_<int> c[4] = {{p.x - r, p.y - r}, {p.x + r, p.y - r}, {p.x + r, p.y + r}, {p.x - r, p.y + r}};
    return VL_Quad(c);
}

int RootOf(const std::vector<LineGroup>& groups, int id) {
    // Merges only ever point a group at a root, so a chain longer than the vector is a cycle.
    for (size_t steps = 0; steps <= groups.size(); ++steps) {
        if (id < 0 || static_cast<size_t>(id) >= groups.size()) return -1;
        const int next = groups[static_cast<size_t>(id)].id;
        if (next == id) return id;
        id = next;
    }
    return -1;
}

// ---- tracer ----

GroupLineSegmentTracer::GroupLineSegmentTracer(const LineGroup& g, int startMode)
    : groupId(g.Self()),
      headCount(static_cast<int32_t>(g.headPoints.size())),
      tailCount(static_cast<int32_t>(g.tailPoints.size())),
      segmentCount(static_cast<int32_t>(g.segments.size())),
      pointCount(headCount + tailCount + 2 * segmentCount),
      polyline(g.Polyline()) {
    // The polyline holds head points, two points per segment, then tail points: with 2 head points
    // and 3 segments the chain starts at 2 and the tail at 2 + 6 = 8. Without a tail that index is
    // one past the end, so the walk starts finished.
    if (startMode == 1) {
        index = headCount;
    } else if (startMode == 2) {
        index = headCount + 2 * segmentCount;
        more = tailCount > 0;
    }
}

bool GroupLineSegmentTracer::Next() {
    if (!more) return false;
    // Stops at pointCount - 2, the last index with a point after it. Once more is false it stays
    // so, and Previous refuses too.
    more = index < pointCount - 2;
    if (!more) return false;
    ++index;
    return true;
}

bool GroupLineSegmentTracer::Previous() {
    if (!more) return false;
    more = index > 0;
    if (!more) return false;
    --index;
    return true;
}

VL_LineSegmentEnhanced GroupLineSegmentTracer::Piece() const {
    if (polyline.empty()) return VL_LineSegmentEnhanced();
    const size_t last = polyline.size() - 1;
    const size_t a = std::min(static_cast<size_t>(std::max(index, 0)), last);
    return VL_LineSegmentEnhanced(polyline[a], polyline[std::min(a + 1, last)]);
}

// ---- group ----

LineGroup::LineGroup(GroupingContext* ctx, int groupId, int seedSegment) : context(ctx), id(groupId), axis(0) {
    segments.push_back(seedSegment);
    axis = AxisOf(Segment(seedSegment));
}

const VL_ContourLine& LineGroup::Segment(int index) const {
    return (*context->contourLines)[static_cast<size_t>(index)];
}

ResistDeformationByLines::LineInfo& LineGroup::Info(int index) const {
    return (**context->lineInfos)[static_cast<size_t>(index)];
}

LineGroup& LineGroup::Group(int groupId) const { return (*context->groups)[static_cast<size_t>(groupId)]; }

// Valid only for an element of the groups vector, since a copy's address has no index there. After
// a merge, id may differ from this.
int LineGroup::Self() const { return static_cast<int>(this - context->groups->data()); }

VLPoint_<int> LineGroup::EndPoint(bool atHead) const { return atHead ? FirstSegment().start : LastSegment().end; }

// Each segment gives two points, so even pieces are segments and odd pieces the gaps between them.
PointList LineGroup::Chain() const {
    PointList chain;
    chain.reserve(2 * segments.size());
    for (int s : segments) {
        chain.push_back(Segment(s).start);
        chain.push_back(Segment(s).end);
    }
    return chain;
}

PointList LineGroup::Polyline() const {
    // Head points are stored from the chain outwards, so they are reversed to make the whole line
    // run one way.
    PointList line(headPoints.rbegin(), headPoints.rend());
    const PointList chain = Chain();
    line.insert(line.end(), chain.begin(), chain.end());
    line.insert(line.end(), tailPoints.begin(), tailPoints.end());
    return line;
}

namespace {

// The first chain piece whose end reaches coordinate v, or the last piece.
size_t ChainPieceAt(const PointList& chain, int v, int axis) {
    // With coordinates 0, 10, 14, 30 and v = 12 the result is 1, the gap from 10 to 14. The chain
    // needs at least two points.
    size_t k = 0;
    while (k + 2 < chain.size() && AlongOf(chain[k + 1], axis) < v) ++k;
    return k;
}

// Distance from p to the chain piece at p's coordinate; -1 beyond either end of the chain.
float ChainDistance(const PointList& chain, const VLPoint_<int>& p, int axis) {
    if (chain.empty()) return -1.0f;
    const int v = AlongOf(p, axis);
    if (v < AlongOf(chain.front(), axis) || v > AlongOf(chain.back(), axis)) return -1.0f;
    const size_t k = ChainPieceAt(chain, v, axis);
    bool interior;
    return DistancePointToSegment(p, VL_LineSegmentEnhanced(chain[k], chain[k + 1]), interior);
}

}  // namespace

float LineGroup::DistanceToChain(const VLPoint_<int>& p) const { return ChainDistance(Chain(), p, axis); }

float LineGroup::MeanDistanceOf(const LineGroup& other) const {
    const PointList chain = Chain();
    double sum = 0;
    int count = 0;
    for (int s : other.segments) {
        const float d = ChainDistance(chain, Segment(s).GetMidPoint(), axis);
        // Midpoints beyond this chain's ends come back as -1 and are left out of the mean.
        if (d >= 0) {
            sum += d;
            ++count;
        }
    }
    return count ? static_cast<float>(sum / count) : -1.0f;
}

int LineGroup::PositionNear(int v) const {
    if (segments.empty()) return -1;
    const int s = context->traceStep;
    const int b = AlongOf(FirstSegment().start, axis), e = AlongOf(LastSegment().end, axis);
    VLPoint_<int> p0, p1;
    // Up to one trace step past an end, the end piece is extended in a straight line; farther out,
    // the extension points decide. With b = 100 and a step of 8, v = 95 uses the chain and v = 90
    // the head points.
    if (v < b - s || v > e + s) {
        const bool head = v < b - s;
        const PointList& list = head ? headPoints : tailPoints;
        p0 = EndPoint(head);
        size_t i = 0;
        for (; i < list.size(); ++i) {
            p1 = list[i];
            // Goes outward until p1 reaches v, which leaves v between p0 and p1; a list that ends
            // earlier gives -1.
            if (head ? AlongOf(p1, axis) <= v : AlongOf(p1, axis) >= v) break;
            p0 = p1;
        }
        if (i == list.size()) return -1;
    } else {
        const PointList chain = Chain();
        const size_t k = ChainPieceAt(chain, v, axis);
        p0 = chain[k];
        p1 = chain[k + 1];
    }
    return RoundHalfAway(AcrossAt(p0, p1, v, axis));
}

int LineGroup::PositionOnPolyline(int v) const {
    GroupLineSegmentTracer walk(*this, 0);
    const PointList& line = walk.polyline;
    if (line.empty()) return -1;
    // Unlike PositionNear, this holds the end's cross coordinate beyond the line, and between the
    // ends it drops the fraction instead of rounding.
    if (v < AlongOf(line.front(), axis)) return AcrossOf(line.front(), axis);
    if (v > AlongOf(line.back(), axis)) return AcrossOf(line.back(), axis);
    do {
        const size_t i = static_cast<size_t>(walk.index);
        if (i + 1 >= line.size()) break;
        if (AlongOf(line[i + 1], axis) >= v) return static_cast<int>(AcrossAt(line[i], line[i + 1], v, axis));
    } while (walk.Next());
    return -1;
}

void LineGroup::MergeGroup(int otherId, bool atHead) {
    const int self = Self();
    if (otherId < 0 || static_cast<size_t>(otherId) >= Groups().size() || otherId == self) return;
    LineGroup& b = Group(otherId);
    // Links b to this group's id for RootOf, and the records of b's segments get the same id; b
    // keeps its own lists.
    b.id = id;
    for (int s : b.segments) Info(s).groupId = id;
    // Lists the part nearer the head first and skips values already in it: at the head, mine {4,
    // 7} and theirs {2, 4} give {2, 4, 7}.
    auto mergeSides = [atHead](std::vector<int>& mine, const std::vector<int>& theirs) {
        std::vector<int> merged;
        const std::vector<int>& first = atHead ? theirs : mine;
        const std::vector<int>& second = atHead ? mine : theirs;
        merged = first;
        for (int v : second)
            if (std::find(first.begin(), first.end(), v) == first.end()) merged.push_back(v);
        mine.swap(merged);
    };
    if (atHead) {
        std::vector<int> joined = b.segments;
        joined.insert(joined.end(), segments.begin(), segments.end());
        segments.swap(joined);
        // b now forms the outer end, so its end lists replace this group's; its lists at the
        // joint, here the tail ones, are not taken over.
        headPoints = b.headPoints;
        headBlockers = b.headBlockers;
        headNeighbours = b.headNeighbours;
    } else {
        segments.insert(segments.end(), b.segments.begin(), b.segments.end());
        tailPoints = b.tailPoints;
        tailBlockers = b.tailBlockers;
        tailNeighbours = b.tailNeighbours;
    }
    mergeSides(side3Neighbours, b.side3Neighbours);
    mergeSides(side1Neighbours, b.side1Neighbours);
    relatedGroups.insert(relatedGroups.end(), b.relatedGroups.begin(), b.relatedGroups.end());
    std::sort(relatedGroups.begin(), relatedGroups.end());
    relatedGroups.erase(std::unique(relatedGroups.begin(), relatedGroups.end()), relatedGroups.end());
}

bool LineGroup::IsShortSingle() const {
    return segments.size() == 1 && FirstSegment().GetLength() < 0.7f * context->moduleSize;
}

int LineGroup::WalkCap(int step) const {
    const int w = context->image ? context->image->Cols() : 0, h = context->image ? context->image->Rows() : 0;
    // A 640 by 480 image and step 8 give 1120 / 8 + 1 = 141. The max keeps a zero step from
    // dividing, and without an image the cap is 1.
    return (w + h) / std::max(1, step) + 1;
}

}  // namespace qtx
}  // namespace velorin
