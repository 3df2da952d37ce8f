/*
 * Builds a coarse grid of cells over the image, each with a mean direction per line family, and
 * answers the direction at a point by blending the cells around it. BuildFromSegments fills the
 * cells from nearby segments or from the edges of a quad; BuildInsideQuad and Reweight then refine
 * them, Reweight from the contributions that BuildFromSegments recorded. Directions are signed
 * vectors of length about 100, so segments of one family have to run the same way or they cancel
 * in the sums.
 */
#include "deform/OrientationVectorField.h"

#include <algorithm>
#include <cmath>

#include "deform/LineGroup.h"

namespace velorin {
namespace qtx {

// A null context gives m = -1 and leaves the grid empty; the builders read context only while
// walking cells, so they then do nothing.
OrientationVectorField::OrientationVectorField(const ResistDeformationByLines::GroupingContext* ctx, int width,
                                               int height)
    : context(ctx) {
    const float m = ctx ? ctx->moduleSize : -1.0f;
    if (!(m > 0) || width <= 0 || height <= 0) return;
    // Limits the shorter side to about 40 cells: a 400 x 400 image with m = 5 gives d = 10 and 40
    // cells per side, spaced 400 / 41 = 9.76 pixels, from 10 to 390.
    const float d = std::max(m, std::min(width, height) / 40.0f);
    // Cells far below a pixel would only make the grid huge for a hostile module size.
    rows = std::min(RoundHalfAway(height / d), height);
    columns = std::min(RoundHalfAway(width / d), width);
    if (rows <= 0 || columns <= 0) {
        rows = columns = 0;
        return;
    }
    cellWidth = std::max(1.0f, static_cast<float>(width) / (columns + 1));
    cellHeight = std::max(1.0f, static_cast<float>(height) / (rows + 1));
    cells.resize(static_cast<size_t>(rows) * columns);
    float y = 0.0f;
    for (int i = 0; i < rows; ++i) {
        y += cellHeight;
        float x = 0.0f;
        for (int j = 0; j < columns; ++j) {
            x += cellWidth;
            Cell(i, j).x = RoundHalfAway(x);
            Cell(i, j).y = RoundHalfAway(y);
        }
    }
}

int OrientationVectorField::Orientation(const VLPoint_<int>& p, int f, int& tolerance, int row0, int row1, int col0,
                                        int col1) const {
    // The cells asked for lie at most about two steps away on each axis, so twice the cell
    // diagonal keeps their weights from falling below zero, pixel rounding aside.
    const float R = 2.0f * std::sqrt(cellWidth * cellWidth + cellHeight * cellHeight);
    int64_t sx = 0, sy = 0;
    double st = 0.0, sw = 0.0;
    for (int i = std::max(row0, 0); i <= std::min(row1, rows - 1); ++i)
        for (int j = std::max(col0, 0); j <= std::min(col1, columns - 1); ++j) {
            const PointOrientationInfo& c = Cell(i, j);
            if (c.direction[f][0] == 0 && c.direction[f][1] == 0) continue;
            const double w = R - PointDistance(VLPoint_<int>(c.x, c.y), p);
            sx += RoundHalfAway(c.direction[f][0] * w);
            sy += RoundHalfAway(c.direction[f][1] * w);
            // The tolerance is a plain weighted mean: a field of equal tolerances answers that tolerance.
            st += c.tolerance[f] * w;
            sw += w;
        }
    if (sw == 0.0) return -1;
    const int mx = static_cast<int>(sx / sw), my = static_cast<int>(sy / sw);
    // The small addend keeps a mean of 5 that comes out as 4.9999999 from being truncated to 4.
    tolerance = static_cast<int>(st / sw + 1e-6);
    return DirectionAngleOf(mx, my);
}

namespace {
// Cell i sits at (i + 1) * spacing, so this is the last cell at or before v: with spacing 10, v =
// 34 gives 2, the cell at 30.
int CellIndexOf(int v, float spacing) { return static_cast<int>(std::floor(v / spacing)) - 1; }
}  // namespace

int OrientationVectorField::GetOrientation(const VLPoint_<int>& p, int f, int& tolerance) const {
    if (cells.empty() || f < 0 || f > 1) return -1;
    const int cx = CellIndexOf(p.x, cellWidth), cy = CellIndexOf(p.y, cellHeight);
    return Orientation(p, f, tolerance, cy - 1, cy + 2, cx - 1, cx + 2);
}

int OrientationVectorField::GetOrientationOneSided(const VLPoint_<int>& p, int f, int& tolerance, bool lowSide) const {
    if (cells.empty() || f < 0 || f > 1) return -1;
    const int cx = CellIndexOf(p.x, cellWidth), cy = CellIndexOf(p.y, cellHeight);
    // Row lines separate cells by y and column lines by x, so family 0 narrows the row range and
    // family 1 the column range.
    if (f == 0)
        return lowSide ? Orientation(p, f, tolerance, cy - 1, cy, cx - 1, cx + 2)
                       : Orientation(p, f, tolerance, cy + 1, cy + 2, cx - 1, cx + 2);
    return lowSide ? Orientation(p, f, tolerance, cy - 1, cy + 2, cx - 1, cx)
                   : Orientation(p, f, tolerance, cy - 1, cy + 2, cx + 1, cx + 2);
}

// The weight falls by a factor of base for each module size of distance: tolerance 5 gives base 3,
// so 9 on the segment, 3 at one module and 1 at two. A larger base favours near segments more
// strongly. With groupFactor the weight is also multiplied by the segment count of the root group,
// taken as at least 3.
double OrientationVectorField::SegmentWeight(int tolerance, float distance, int segment, bool groupFactor) const {
    const double base = std::max(tolerance / 2, 3);
    double w = std::pow(base, 2.0 - distance / context->moduleSize);
    if (groupFactor) {
        int count = 0;
        if (context->groups && context->lineInfos && *context->lineInfos) {
            const int g = RootOf(*context->groups, (**context->lineInfos)[static_cast<size_t>(segment)].groupId);
            if (g >= 0) count = static_cast<int>((*context->groups)[static_cast<size_t>(g)].segments.size());
        }
        w *= std::max(count, 3);
    }
    return w;
}

void OrientationVectorField::AddSegments(PointOrientationInfo& cell, bool groupFactor, bool record, double sumX[2],
                                         double sumY[2], double weight[2]) const {
    const float m = context->moduleSize;
    const VLPoint_<int> at(cell.x, cell.y);
    std::vector<int> ids;
    SegmentsUnderQuad(*context, SquareAround(at, RoundHalfAway(2.5f * m)), ids);
    for (int id : ids) {
        const VL_ContourLine& s = (*context->contourLines)[static_cast<size_t>(id)];
        const float length = s.GetLength();
        if (length < 0.6f * m || !(length > 0)) continue;
        bool interior;
        const float d = DistancePointToSegment(at, s, interior);
        if (d > 2.5f * m) continue;
        const int f = AxisOf(s);
        const int dx = RoundHalfAway((s.end.x - s.start.x) * 100.0 / length);
        const int dy = RoundHalfAway((s.end.y - s.start.y) * 100.0 / length);
        const double w = SegmentWeight(cell.tolerance[f], d, id, groupFactor);
        if (record) cell.contributions.push_back({id, f, dx, dy, d});
        sumX[f] = std::trunc(sumX[f] + dx * w);
        sumY[f] = std::trunc(sumY[f] + dy * w);
        weight[f] += w;
    }
}

namespace {

// A family without weight keeps its earlier direction. Widening feeds back into SegmentWeight:
// tolerances 5 and 7 both give base 3, while 9 gives base 4.
void SetMean(OrientationVectorField::PointOrientationInfo& cell, const double sumX[2], const double sumY[2],
             const double weight[2], bool widen) {
    for (int f = 0; f < 2; ++f) {
        if (weight[f] == 0.0) continue;
        cell.direction[f][0] = static_cast<int>(sumX[f] / weight[f]);
        cell.direction[f][1] = static_cast<int>(sumY[f] / weight[f]);
        if (widen) cell.tolerance[f] += 2;
    }
}

// Distance from p to the edge's line measured along y (along x when alongX).
double EdgeGap(const VL_LineSegmentEnhanced& e, const VLPoint_<int>& p, bool alongX) {
    bool ok;
    const float v = alongX ? e.GetXAtY(p.y, ok) : e.GetYAtX(p.x, ok);
    if (!ok) return std::fabs(e.GetSignedDistance(p));
    return std::fabs(v - (alongX ? p.x : p.y));
}

}  // namespace

void OrientationVectorField::BuildFromSegments(bool useQuad, const VL_Quad& quad) {
    if (cells.empty()) return;
    int edgeDir[4][2] = {};
    if (useQuad)
        for (int i = 0; i < 4; ++i) {
            const VL_LineSegmentEnhanced& e = quad.edges[i];
            const float len = e.GetLength();
            // Edges 2 and 3 are negated so that opposite sides of a quad traced in one loop add up
            // within their family instead of cancelling.
            const double sign = i < 2 ? 1.0 : -1.0;
            if (len > 0) {
                edgeDir[i][0] = RoundHalfAway(sign * (e.end.x - e.start.x) * 100.0 / len);
                edgeDir[i][1] = RoundHalfAway(sign * (e.end.y - e.start.y) * 100.0 / len);
            }
        }
    for (PointOrientationInfo& cell : cells) {
        cell.contributions.clear();
        double sumX[2] = {0, 0}, sumY[2] = {0, 0}, weight[2] = {0, 0};
        const VLPoint_<int> at(cell.x, cell.y);
        if (useQuad && quad.LocatePoint(at, 1) == 4) {
            double d[4];
            for (int i = 0; i < 4; ++i) d[i] = EdgeGap(quad.edges[i], at, i % 2 == 1);
            // h is half the span between two opposite edges. Midway both edges weigh 3; on one
            // edge that edge weighs 9 and the opposite one, 2h away, weighs 1.
            const double h[2] = {(d[0] + d[2]) / 2, (d[1] + d[3]) / 2};
            for (int i = 0; i < 4; ++i) {
                const int f = i % 2;
                const double w = h[f] > 0 ? std::pow(3.0, 2.0 - d[i] / h[f]) : 9.0;
                sumX[f] = std::trunc(sumX[f] + edgeDir[i][0] * w);
                sumY[f] = std::trunc(sumY[f] + edgeDir[i][1] * w);
                weight[f] += w;
            }
        } else {
            AddSegments(cell, true, true, sumX, sumY, weight);
        }
        SetMean(cell, sumX, sumY, weight, true);
    }
}

// Tolerances stay as they are and nothing is recorded, so a later Reweight still sums the
// contributions of the last BuildFromSegments.
void OrientationVectorField::BuildInsideQuad(const VL_Quad& quad) {
    for (PointOrientationInfo& cell : cells) {
        if (quad.LocatePoint(VLPoint_<int>(cell.x, cell.y), 1) == 5) continue;
        double sumX[2] = {0, 0}, sumY[2] = {0, 0}, weight[2] = {0, 0};
        AddSegments(cell, false, false, sumX, sumY, weight);
        SetMean(cell, sumX, sumY, weight, false);
    }
}

// Repeats the sums without a new segment search, using the present tolerances and group sizes.
// Cells filled from quad edges have no contributions and are passed over.
void OrientationVectorField::Reweight() {
    for (PointOrientationInfo& cell : cells) {
        if (cell.contributions.empty()) continue;
        double sumX[2] = {0, 0}, sumY[2] = {0, 0}, weight[2] = {0, 0};
        for (const Contribution& c : cell.contributions) {
            const double w = SegmentWeight(cell.tolerance[c.family], c.distance, c.segment, true);
            sumX[c.family] = std::trunc(sumX[c.family] + c.dx * w);
            sumY[c.family] = std::trunc(sumY[c.family] + c.dy * w);
            weight[c.family] += w;
        }
        SetMean(cell, sumX, sumY, weight, true);
    }
}

}  // namespace qtx
}  // namespace velorin
