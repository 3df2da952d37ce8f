// The alignment patterns the version places: their expected centres walked out from the timing
// tracks along the orientation field, each searched among the segments, and the lines through
// consecutive patterns merged so that a bent module row becomes one group across the symbol.
#include <algorithm>
#include <cmath>

#include "deblur/PatternSearchInWindow.h"
#include "deform/ResistDeformationQRCode.h"
#include "matrix/QRVersion.h"

namespace velorin {
namespace qtx {

// Takes over the groups of the eight edge segments once the search has found the pattern (state
// 1). The finder corners of the grid have state 0 and keep the groups copied from their finder
// lines. A slot with a negative segment keeps the group it had.
void ResistDeformationQRCode::RefreshAlignmentPatternGroups(AlignPatternWithGroupIndex& record) {
    if (record.state != 1) return;
    for (int i = 0; i < 8; ++i)
        if (record.segments[i] >= 0) record.groups[i] = GroupOfSegment(record.segments[i]);
}

// Lays out a k by k grid of records, k being the number of centre coordinates of the version. The
// expected positions come in three passes: logical row 0 and column 0 from the timing points, then
// y along the rows, then x down the columns. Old results are dropped first, so an early return
// leaves alignmentCount at 0 and MergeAlongAlignmentPatterns does nothing.
void ResistDeformationQRCode::BuildAlignmentPatternGrid() {
    alignmentPatterns.Reset();
    alignmentRows.Reset();
    alignmentCount = 0;
    alignmentFromRight = alignmentFromBottom = false;
    const size_t n = timingPoints[0].size();
    if (n == 0 || timingPoints[1].size() != n || !context.image) return;
    const int ni = static_cast<int>(n);
    // 32 timing points give 45 modules, and (32 - 8) / 4 + 1 is version 7. The dimension is set
    // before the version test, so a symbol of 21 modules, with 8 points and no alignment patterns,
    // still gets it.
    dimension = ni + 13;
    // Keeps versions 2 to 40: 164 points give 156 / 4 + 1 = 40, while 168 points reach the limit
    // and 8 points give a quotient of 0.
    if (ni - 8 >= 160 || (ni - 8) / 4 < 1) return;
    const zxing::qrcode::QRVersion* version = zxing::qrcode::QRVersion::GetVersionForNumber((ni - 8) / 4 + 1, false, false);
    if (!version) return;
    const std::vector<int>& p = version->GetAlignmentPatternCenters();
    const int k = static_cast<int>(p.size());
    if (k < 2) return;
    alignmentCount = k;
    alignmentPatterns = VLRef<VLArray<AlignPatternWithGroupIndex>>(new VLArray<AlignPatternWithGroupIndex>(k * k));
    alignmentRows = VLRef<VLArray<AlignPatternWithGroupIndex*>>(new VLArray<AlignPatternWithGroupIndex*>(k));
    for (int r = 0; r < k; ++r) (*alignmentRows)[static_cast<size_t>(r)] = &(*alignmentPatterns)[static_cast<size_t>(r * k)];
    // The grid is laid out from the finder opposite the missing one.
    for (int c = 0; c < 4; ++c)
        if (!finderFound[c]) {
            // Missing top-left (0) starts the walk at the bottom right, missing top-right (1) at
            // the bottom left, missing bottom-left (3) at the top right. A missing bottom-right
            // corner, the normal QR layout, leaves both flags false.
            alignmentFromRight = c == 0 || c == 3;
            alignmentFromBottom = c == 0 || c == 1;
        }
    auto at = [this](int r, int c) -> AlignPatternWithGroupIndex& { return (*alignmentRows)[static_cast<size_t>(r)][c]; };
    static const int kGridCorner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int c = 0; c < 4; ++c) {
        if (!finderFound[c]) continue;
        AlignPatternWithGroupIndex& rec = at(kGridCorner[c][0] * (k - 1), kGridCorner[c][1] * (k - 1));
        rec.state = 0;
        const bool top = c < 2, left = c == 0 || c == 3;
        for (int s = 0; s < 3; ++s) {
            if (top)
                rec.groups[s] = finderLineGroups[c][0][5 + s];
            else
                rec.groups[1 + s] = finderLineGroups[c][0][s];
            if (left)
                rec.groups[4 + s] = finderLineGroups[c][1][5 + s];
            else
                rec.groups[5 + s] = finderLineGroups[c][1][s];
        }
    }
    // Logical index (the walk's order) to the plain grid index and its coordinate.
    auto rowOf = [this, k](int i) { return alignmentFromBottom ? k - 1 - i : i; };
    auto colOf = [this, k](int j) { return alignmentFromRight ? k - 1 - j : j; };
    auto seed = [&](int axis, int plain) {
        const int fromEnd = axis == 0 ? alignmentFromRight : alignmentFromBottom;
        // The version 7 centres 6, 22 and 38 give offsets 0, 16 and 32; the last is one past the
        // 32 points and is clamped to 31. Counted from the far end they become 31, 15 and -1, and
        // the -1 is clamped to 0.
        int index = p[static_cast<size_t>(plain)] - p[0];
        if (fromEnd) index = (ni - 1) - index;
        index = std::min(std::max(index, 0), ni - 1);
        return timingPoints[axis][static_cast<size_t>(index)];
    };
    for (int j = 0; j < k; ++j) at(rowOf(0), colOf(j)).position = seed(0, colOf(j));
    // Starts at 1 so that the shared corner keeps its point from the horizontal track.
    for (int i = 1; i < k; ++i) at(rowOf(i), colOf(0)).position = seed(1, rowOf(i));
    const int stepLength = static_cast<int>(context.moduleSize);
    // Walks from one record to the next along a row (axis 0) or a column (axis 1), one module a
    // step; false where the field has no direction.
    auto walk = [&](VLPoint_<int>& point, int steps, int axis, bool backward) {
        const int W = context.image->Cols(), H = context.image->Rows();
        for (int s = 0; s < steps; ++s) {
            const int direction = Orientation(point, axis);
            // A point may stray one image size past an edge before the walk gives up, which also
            // keeps the coordinates bounded.
            if (direction < 0 || point.x < -W || point.x > 2 * W || point.y < -H || point.y > 2 * H) return false;
            point = VL_LineSegmentEnhanced(point, backward ? (direction + 180) % 360 : direction, stepLength).end;
        }
        return true;
    };
    for (int i = 1; i < k; ++i) {
        VLPoint_<int> point = at(rowOf(i), colOf(0)).position;
        for (int j = 1; j < k; ++j) {
            if (!walk(point, std::abs(p[static_cast<size_t>(colOf(j))] - p[static_cast<size_t>(colOf(j - 1))]), 0,
                      alignmentFromRight))
                break;
            // A walk along a row tells how high the row runs, so just y is taken; x comes from the
            // column walk below. After a broken walk the rest of the row keeps the y it had.
            at(rowOf(i), colOf(j)).position.y = point.y;
        }
    }
    for (int j = 1; j < k; ++j) {
        VLPoint_<int> point = at(rowOf(0), colOf(j)).position;
        for (int i = 1; i < k; ++i) {
            if (!walk(point, std::abs(p[static_cast<size_t>(rowOf(i))] - p[static_cast<size_t>(rowOf(i - 1))]), 1,
                      alignmentFromBottom))
                break;
            at(rowOf(i), colOf(j)).position.x = point.x;
        }
    }
    for (int r = 0; r < k; ++r)
        for (int c = 0; c < k; ++c) {
            AlignPatternWithGroupIndex& rec = at(r, c);
            if (rec.state == 0 || rec.position.x < 0 || rec.position.y < 0) continue;
            AlignmentPatternSearch search;
            search.expected = rec.position;
            LocatePatternsInWindow(search, context.image, context.binaryImage.Get(), stopContext, nullptr,
                                   &lineIndex, context.moduleSize, context.contourLines);
            if (search.state == 1) {
                rec.state = 1;
                rec.found = search.found;
                std::copy(search.edgeLines, search.edgeLines + 8, rec.segments);
            }
            if (NeedExit()) return;
            RefreshAlignmentPatternGroups(rec);
        }
}

// Joins the line groups of neighbouring patterns in two stages: the two groups of a slot are first
// traced towards each other, then slots still apart are bridged with an already joined slot as
// guide. Root numbers are written back into the records, so the next pair along the line starts
// from the group that grew here.
void ResistDeformationQRCode::MergeAlongAlignmentPatterns() {
    if (!alignmentRows || alignmentCount < 2 || !context.contourLines) return;
    const int k = alignmentCount;
    const std::vector<VL_ContourLine>& lines = *context.contourLines;
    auto at = [this](int r, int c) -> AlignPatternWithGroupIndex& { return (*alignmentRows)[static_cast<size_t>(r)][c]; };
    auto valid = [this](int g) { return g >= 0 && static_cast<size_t>(g) < groups.size(); };
    const size_t limit = groups.size() + lines.size() + 1;
    for (int axis = 0; axis < 2; ++axis)
        for (int line = 0; line < k; ++line) {
            if (NeedExit()) return;
            for (int i = 0; i + 1 < k; ++i) {
                AlignPatternWithGroupIndex& A = axis == 0 ? at(line, i) : at(i, line);
                AlignPatternWithGroupIndex& B = axis == 0 ? at(line, i + 1) : at(i + 1, line);
                int32_t* a = A.groups + 4 * axis;
                int32_t* b = B.groups + 4 * axis;
                for (int s = 0; s < 4; ++s) {
                    if (!valid(a[s]) || !valid(b[s]) || a[s] == b[s]) continue;
                    for (size_t n = 0; n < limit && groups[static_cast<size_t>(a[s])].TraceTailStep(b[s]); ++n) {}
                    b[s] = RootOf(b[s]);
                    if (a[s] == b[s] || !valid(b[s])) continue;
                    for (size_t n = 0; n < limit && groups[static_cast<size_t>(b[s])].TraceHeadStep(a[s]); ++n) {}
                    a[s] = RootOf(a[s]);
                }
                // A slot whose two groups already coincide shows how the lines run between the
                // patterns. Without one there is no guide for a bridge, and the pair is left as it
                // is.
                int j = -1;
                for (int s = 0; s < 4 && j < 0; ++s)
                    if (valid(a[s]) && a[s] == b[s]) j = s;
                if (j < 0) continue;
                int reference = a[j];
                std::vector<int> order;
                // Works outward from j to both sides: j = 2 gives 2, 1, 0, 2, 3. The repeated j
                // sets the reference back to its own group before the higher slots are tried.
                for (int s = j; s >= 0; --s) order.push_back(s);
                for (int s = j; s < 4; ++s) order.push_back(s);
                for (int s : order) {
                    if (!valid(a[s]) || !valid(b[s])) continue;
                    if (a[s] != b[s] && !groups[static_cast<size_t>(b[s])].segments.empty()) {
                        LineGroup& g = groups[static_cast<size_t>(a[s])];
                        if (g.segments.empty()) continue;
                        const VLPoint_<int> start = g.tailPoints.size() >= 2 ? g.tailPoints[g.tailPoints.size() - 2]
                                                                             : lines[static_cast<size_t>(g.segments.back())].end;
                        const VLPoint_<int> end =
                            lines[static_cast<size_t>(groups[static_cast<size_t>(b[s])].segments.front())].start;
                        const int excluded[2] = {-1, -1};
                        int preferred = b[s];
                        g.BridgeTailTo(start, end, preferred, reference, excluded);
                        b[s] = RootOf(preferred);
                    }
                    // The slot just handled guides its neighbour, so a bridge follows the line
                    // next to it rather than one further away.
                    if (valid(a[s]) && valid(b[s])) reference = a[s];
                }
            }
        }
}

}  // namespace qtx
}  // namespace velorin
