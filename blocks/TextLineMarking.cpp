// Marking the blocks that lie on lines of text: lines grown from seeds (or the long axis of a
// blob of touching characters) are extended along rays toward the image borders and accepted
// when long enough.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "blocks/TextDetection.h"

namespace velorin {

namespace {

// Rounds of outward extension that TraceTextLine makes at most before it settles for the records
// it has.
constexpr int kMaxTraceSteps = 5;
// Compared after a round's finds are inserted, so a line can end up with more than 16 records;
// passing the limit merely stops further rounds.
constexpr size_t kMaxTraceRecords = 16;

}  // namespace

// Finds where the line crosses the column (atX) or the row at `coordinate`. On false, `out` is
// left untouched, so callers must test the result first. The cast drops the fraction, and the
// bound of 1.0e9 keeps it within the range of int.
bool PointOnLineAt(const VL_LineSegmentEnhanced& line, int coordinate, bool atX, VLPoint_<int>& out) {
    bool ok = false;
    const float v = atX ? line.GetYAtX(coordinate, ok) : line.GetXAtY(coordinate, ok);
    // A line parallel to the border has no such point; a far one is no point of the image.
    if (!ok || !std::isfinite(v) || std::fabs(v) > 1.0e9f) return false;
    out = atX ? VLPoint_<int>(coordinate, static_cast<int>(v)) : VLPoint_<int>(static_cast<int>(v), coordinate);
    return true;
}

// Joins the midpoints of the two shorter edges, which gives the long middle line of the corner
// rectangle: corners (0,0), (10,0), (10,4), (0,4) give (0,2) to (10,2). An index outside the
// records yields a default segment. The ends follow corner order, not reading order; TraceTextLine
// swaps them when needed.
VL_LineSegment VLTextDetection::GetContourAxis(int contour) {
    std::vector<VLContourInfo>& records = m_image->GetContourInfos();
    if (contour < 0 || static_cast<size_t>(contour) >= records.size()) return VL_LineSegment();
    VLContourInfo& r = records[static_cast<size_t>(contour)];
    r.ComputeSideLengths();
    const ContourCorner* c = r.corners;
    auto mid = [](const ContourCorner& a, const ContourCorner& b) {
        return VLPoint_<int>((a.x + b.x) >> 1, (a.y + b.y) >> 1);
    };
    if (r.sideLengths[0] > r.sideLengths[1]) return VL_LineSegment(mid(c[0], c[3]), mid(c[2], c[1]));
    return VL_LineSegment(mid(c[0], c[1]), mid(c[3], c[2]));
}

// Drops the records whose contour has another parent in the hierarchy than the most frequent one,
// so that a line does not mix blocks from different enclosing contours. The order of the remaining
// records is kept, which AcceptTextLine relies on. At least one record of a non-empty line
// survives, since the dominant parent is taken from the line itself.
void VLTextDetection::KeepDominantParent(std::vector<TextLineRecord>& line) {
    if (line.empty()) return;
    m_image->GetContourSet(true);
    const std::vector<ContourHierarchyRecord>& hierarchy = m_image->GetHierarchy();
    const std::vector<int32_t>& blocks = m_image->m_blockIndices;
    // Records without a valid block or contour index get -1 and are counted together as a group of
    // their own, which can win the vote like any other.
    auto parentOf = [&](const TextLineRecord& rec) {
        const int p = rec.position;
        if (p < 0 || static_cast<size_t>(p) >= blocks.size()) return -1;
        const int c = blocks[static_cast<size_t>(p)];
        if (c < 0 || static_cast<size_t>(c) >= hierarchy.size()) return -1;
        return static_cast<int>(hierarchy[static_cast<size_t>(c)][kHierarchyParent]);
    };
    std::map<int, int> counts;
    int dominant = parentOf(line[0]);
    for (const TextLineRecord& rec : line) {
        const int parent = parentOf(rec);
        const int count = ++counts[parent];
        // A parent takes over as soon as its running count exceeds the leader's, so on a tie the
        // one that got there first stays: parents 5, 7, 7, 5 end with 7, because the second 5
        // merely draws level.
        if (parent != dominant && count > counts[dominant]) dominant = parent;
    }
    line.erase(std::remove_if(line.begin(), line.end(),
                              [&](const TextLineRecord& rec) { return parentOf(rec) != dominant; }),
               line.end());
}

// Sets the marks of a whole line or of none. Enough members suffice by themselves; a shorter line
// has to make up for it in length. Positions index the arrays unchecked, so they must be valid
// candidates.
void VLTextDetection::AcceptTextLine(const std::vector<TextLineRecord>& line, std::vector<uint8_t>& textMarks,
                                     bool vertical, int W, int H) const {
    if (line.empty()) return;
    if (static_cast<int>(line.size()) < m_minLineMembers) {
        const VLRect& first = m_candidateRects[static_cast<size_t>(line.front().position)];
        const VLRect& last = m_candidateRects[static_cast<size_t>(line.back().position)];
        // Measured from the near edge of the first box to the far edge of the last, so the records
        // must be sorted along the line; in reverse order the extent would come out too small.
        // With H = 20 and m_minLineMembers = 4, two wide boxes of a horizontal line must cover 80
        // pixels.
        const int64_t extent = vertical ? static_cast<int64_t>(last.y) + last.height - first.y
                                        : static_cast<int64_t>(last.x) + last.width - first.x;
        if (extent < static_cast<int64_t>(m_minLineMembers) * (vertical ? W : H)) return;
    }
    for (const TextLineRecord& rec : line) textMarks[static_cast<size_t>(rec.position)] = 1;
}

// Extends one line both ways in rounds, re-aiming the rays after each, then filters it by parent
// and submits it. In axis mode the seed is the sole member and `axis` gives the direction;
// otherwise the direction runs between the centres of the outer members. `members` is taken by
// value because it may be replaced or reversed here.
void VLTextDetection::TraceTextLine(std::vector<int32_t> members, int seed, const VL_LineSegment& axis,
                                    std::vector<uint8_t>& textMarks, TextSearchScratch& scratch,
                                    const TextAnchorSet& anchors, std::vector<uint8_t>& processed, int W, int H,
                                    bool axisMode) {
    const bool horizontal = m_isNearHorizontal == 1;
    const std::vector<VLPoint_<int>>& centres = anchors.centres;
    VLPoint_<int> start, end;
    int crossSize = horizontal ? H : W;
    if (axisMode) {
        members.assign(1, seed);
        start = axis.start;
        end = axis.end;
    } else {
        if (members.empty()) return;
        const VLPoint_<int>& f = centres[static_cast<size_t>(members.front())];
        const VLPoint_<int>& l = centres[static_cast<size_t>(members.back())];
        // Puts the members in rising x or y, so that the front belongs to the left (or top) ray
        // and the back to the other.
        if (horizontal ? l.x < f.x : l.y < f.y) std::reverse(members.begin(), members.end());
        start = centres[static_cast<size_t>(members.front())];
        end = centres[static_cast<size_t>(members.back())];
        // From six members on, their mean size across the line replaces the page-wide character
        // size, which adapts the search to text larger or smaller than the usual.
        if (members.size() >= 6) {
            int64_t sum = 0;
            for (int32_t m : members) {
                const VLRect& b = m_candidateRects[static_cast<size_t>(m)];
                sum += horizontal ? b.height + 1 : b.width + 1;
            }
            crossSize = static_cast<int>(sum / static_cast<int64_t>(members.size()));
        }
    }
    const int64_t dx = static_cast<int64_t>(end.x) - start.x, dy = static_cast<int64_t>(end.y) - start.y;
    // A line that runs more across the text direction than along it is discarded; an exact
    // diagonal passes.
    if (horizontal ? std::llabs(dx) < std::llabs(dy) : std::llabs(dy) < std::llabs(dx)) return;
    // Matters for the axis of a blob, whose ends come in corner order. dx and dy are not
    // recomputed, since just their absolute values are used below.
    if (horizontal ? start.x > end.x : start.y > end.y) std::swap(start, end);
    // Start and end coincide, so there is no direction to aim along.
    if (std::max(std::llabs(dx), std::llabs(dy)) + 1 < 2) return;

    const int width = m_image->m_width, height = m_image->m_height;
    const int farCoordinate = horizontal ? width - 1 : height - 1;
    VL_LineSegmentEnhanced line(start, end);
    VLPoint_<int> leftEnd, rightEnd;
    if (!PointOnLineAt(line, 0, horizontal, leftEnd) || !PointOnLineAt(line, farCoordinate, horizontal, rightEnd))
        return;
    VL_LineSegmentEnhanced leftRay(start, leftEnd), rightRay(end, rightEnd);

    std::vector<TextLineRecord> records;
    if (axisMode) {
        records.push_back({seed, horizontal ? start.x : start.y, horizontal ? end.x : end.y});
    } else {
        for (int32_t m : members) records.push_back({m, 0, 0});
    }

    // Each side gets the point it grows from and a point further back on the line; at first these
    // are simply the two ends, swapped for the right side.
    VLPoint_<int> leftPoint = start, leftFar = end, rightPoint = end, rightFar = start;
    for (int step = 0; step < kMaxTraceSteps; ++step) {
        std::vector<TextLineRecord> left, right;
        int leftAnchor = records.front().position, rightAnchor = records.back().position;
        ExtendLineAlongRay(left, leftAnchor, leftPoint, leftFar, leftRay, textMarks, scratch, anchors, crossSize,
                           horizontal, true, W, H);
        ExtendLineAlongRay(right, rightAnchor, rightPoint, rightFar, rightRay, textMarks, scratch, anchors, crossSize,
                           horizontal, false, W, H);
        if (left.empty() && right.empty()) break;
        // Reversed so that the first entry of `left` lands next to the old front record and the
        // list stays ordered from one end of the line to the other.
        std::reverse(left.begin(), left.end());
        records.insert(records.begin(), left.begin(), left.end());
        records.insert(records.end(), right.begin(), right.end());
        if (records.size() > kMaxTraceRecords) break;

        const size_t count = records.size();
        auto centreOf = [&](size_t i) { return centres[static_cast<size_t>(records[i].position)]; };
        const VLPoint_<int> first = centreOf(0), last = centreOf(count - 1);
        // Up to five records, both rays are aimed from end to end. From six on, each uses the five
        // records nearest its end, so a slightly curved line is followed locally: with 8 records
        // the left aim spans 0 to 4, the right one 3 to 7.
        const VL_LineSegmentEnhanced aimLeft(first, count < 6 ? last : centreOf(4));
        const VL_LineSegmentEnhanced aimRight(count < 6 ? first : centreOf(count - 5), last);
        auto span = [](const VL_LineSegmentEnhanced& s) {
            return std::max(std::abs(s.end.x - s.start.x), std::abs(s.end.y - s.start.y)) + 1;
        };
        // Coinciding centres give no direction. Unlike the early returns above, leaving the loop
        // here still submits the records gathered so far.
        if (span(aimLeft) < 2 || span(aimRight) < 2) break;
        VLPoint_<int> newLeftEnd, newRightEnd;
        if (!PointOnLineAt(aimLeft, 0, horizontal, newLeftEnd) ||
            !PointOnLineAt(aimRight, farCoordinate, horizontal, newRightEnd))
            break;
        leftRay = VL_LineSegmentEnhanced(first, newLeftEnd);
        rightRay = VL_LineSegmentEnhanced(last, newRightEnd);
        leftPoint = first;
        leftFar = aimLeft.end;
        rightPoint = last;
        rightFar = aimRight.start;
    }

    KeepDominantParent(records);
    if (records.empty()) return;
    // Done before the length test, so members of a rejected line are not used as seeds again.
    // Records removed by KeepDominantParent are not flagged here and may still start a line.
    for (const TextLineRecord& rec : records) processed[static_cast<size_t>(rec.position)] = 1;
    AcceptTextLine(records, textMarks, !horizontal, W, H);
}

// Walks the grid cell by cell and uses each unprocessed candidate of fitting size as a seed. Marks
// already set on entry are respected, and new ones are written line by line, so an early exit
// keeps those made up to then.
void VLTextDetection::MarkTextLines(std::vector<uint8_t>& textMarks) {
    if (!m_image) return;
    const size_t n = m_candidateRects.size();
    const std::vector<int32_t>& blocks = m_image->m_blockIndices;
    const int W = m_charWidth, H = m_charHeight;
    // Without a character size every ratio below is undefined: nothing is text.
    if (textMarks.size() < n || blocks.size() < n || W <= 0 || H <= 0 || m_isNearHorizontal == -1) return;
    TextAnchorSet anchors;
    ComputeAnchorPoints(anchors);
    if (m_gridCellCount == -1) UpdateGridSize();
    VLRef<VLSpatialIndexOfContours> index = GetContourSpatialIndex();
    if (!index || index->IsInvalid() || m_gridCellCount <= 0) return;
    // Directions 1 and 3 from ClassifyTextAngle fix the axis to 0 or 1, and each cell starts with
    // that value. Other directions give 2, and the cells start at 255, as they do in
    // EstimateTextOrientation.
    if (m_lineAxis == -1) m_lineAxis = m_textDirection == 1 ? 0 : (m_textDirection == 3 ? 1 : 2);

    std::vector<uint8_t> processed(n, 0), cellClosed(static_cast<size_t>(m_gridCellCount), 0),
        cellDirection(static_cast<size_t>(m_gridCellCount), m_lineAxis == 0 ? 0 : (m_lineAxis == 1 ? 1 : 255));
    TextSearchScratch scratch;
    scratch.Clear(n);
    for (int row = 0; row < m_gridRows; ++row) {
        // A page of noise holds blocks in every cell: the walk alone can outlast the time limit.
        if (VLContourImgBase::IsNeedExiting(m_image)) return;
        for (int col = 0; col < m_gridCols; ++col) {
            // The ray searches may widen this cell's list while it is walked.
            const std::vector<int32_t> items = index->Cell(row, col).items;
            for (int32_t p : items) {
                if (p < 0 || static_cast<size_t>(p) >= n || processed[static_cast<size_t>(p)]) continue;
                const size_t u = static_cast<size_t>(p);
                if (textMarks[u]) {
                    processed[u] = 1;
                    continue;
                }
                const VLRect& b = m_candidateRects[u];
                const int w1 = b.width + 1, h1 = b.height + 1;
                float ratio = m_isNearHorizontal == 0 ? static_cast<float>(w1) / W : static_cast<float>(h1) / H;
                // A block too large across the line may be several characters merged, so it gets a
                // second estimate before the range test rejects it.
                if (ratio > m_maxSpacingRatio) ratio = EstimateMergedCharRatio(w1, h1, blocks[u], W, H);
                if (ratio < m_minSpacingRatio || ratio > m_maxSpacingRatio) {
                    processed[u] = 1;
                    continue;
                }
                // Length along the line against character size across it: with H = 20, a block 60
                // wide gives 3.0 and is traced by its own axis, while one 50 wide gives 2.5 and
                // needs neighbours to form a line.
                const bool blob = m_isNearHorizontal == 1 ? static_cast<float>(w1) / H > 2.7f
                                                          : static_cast<float>(h1) / W > 2.7f;
                if (blob) {
                    TraceTextLine({}, p, GetContourAxis(blocks[u]), textMarks, scratch, anchors, processed, W, H,
                                  true);
                } else {
                    std::vector<int32_t> line =
                        GrowTextLine(p, anchors, processed, cellClosed, cellDirection, W, H, false);
                    bool marked = false;
                    // One member that is already marked is enough to drop the grown line, so it is
                    // not traced a second time.
                    for (int32_t m : line) marked = marked || textMarks[static_cast<size_t>(m)];
                    if (static_cast<int>(line.size()) >= m_minGroupCount && !marked)
                        TraceTextLine(std::move(line), p, VL_LineSegment(), textMarks, scratch, anchors, processed,
                                      W, H, false);
                }
                processed[u] = 1;
            }
            // Set after the cell's whole list is walked; later GrowTextLine calls receive this
            // state. The index stays in range as long as rows times columns does not exceed
            // m_gridCellCount.
            cellClosed[static_cast<size_t>(row * m_gridCols + col)] = 1;
        }
    }
}

}  // namespace velorin
