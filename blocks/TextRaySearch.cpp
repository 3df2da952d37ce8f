// Extending a line of characters beyond its ends: walk the index cells a ray crosses and take
// the evenly spaced, character-sized blocks close to it, re-aiming through the newest one.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "blocks/TextDetection.h"

namespace velorin {

namespace {

// Cell columns and rows are compared below with pixel coordinates divided by this value, so it
// must equal the cell side of the contour spatial index.
constexpr int kCellSize = 64;
// Steps count from 0, so the cap is met on the eleventh step that still moves the anchor.
constexpr int kMaxExtensionSteps = 10;

}  // namespace

// The sort has to come first, because std::unique drops only neighbouring duplicates.
void VLTextDetection::SortUniqueIndices(std::vector<int32_t>& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

// Second opinion on a block too large across the line to be one character, such as several that
// touch. The size ratio is reduced by a tenth for each character length the block spans: with W =
// H = 20, a horizontal block of w1 = 100 and h1 = 30 gives 30 / (20 * 1.5) = 1.0 instead of 1.5. A
// result of -1 means no estimate; 2.5 is returned while the line direction is undecided.
float VLTextDetection::EstimateMergedCharRatio(int w1, int h1, int contour, int W, int H) {
    std::vector<VLContourInfo>& records = m_image->GetContourInfos();
    // Both modes at -1 mean they have not been worked out yet; the estimate is made on first need
    // and kept in the members.
    if (m_modalSideA == -1 && m_modalSideB == -1)
        m_sideSizeMode = EstimateSideLengthModes(records, m_modalSideA, m_modalSideB);
    if (m_isNearHorizontal != 0 && m_isNearHorizontal != 1) return 2.5f;
    // The contour index is checked before it is used on records, and W and H because both serve as
    // divisors below.
    if (contour < 0 || static_cast<size_t>(contour) >= records.size() || W <= 0 || H <= 0) return -1.0f;
    float s = 0, longer = 0;
    records[static_cast<size_t>(contour)].GetSideLengthRange(s, longer);
    if (m_isNearHorizontal == 1) {
        if (s > 2.5f * m_modalSideB) return -1.0f;
        return static_cast<float>(h1 / (H * (1.0 + 0.1 * w1 / W)));
    }
    if (s > 2.5f * m_modalSideA) return -1.0f;
    return static_cast<float>(w1 / (W * (1.0 + 0.1 * h1 / H)));
}

// Repeats SearchCharsAlongRay from the newest character until the anchor stops moving. The anchor,
// point, farPoint and ray are in-out: they are moved on after a successful step, so that the next
// search starts where the last one ended.
void VLTextDetection::ExtendLineAlongRay(std::vector<TextLineRecord>& results, int& anchor, VLPoint_<int>& point,
                                         VLPoint_<int>& farPoint, VL_LineSegmentEnhanced& ray,
                                         const std::vector<uint8_t>& textMarks, TextSearchScratch& scratch,
                                         const TextAnchorSet& anchors, int crossSize, bool horizontal, bool backward,
                                         int W, int H) {
    if (!m_image) return;
    if (m_modalSideA == -1 && m_modalSideB == -1)
        m_sideSizeMode = EstimateSideLengthModes(m_image->GetContourInfos(), m_modalSideA, m_modalSideB);
    const float length = ray.GetLength();
    // A ray that has no length leads nowhere beyond the line's end.
    if (!(length > 0)) return;
    TextRaySearch search;
    search.horizontal = horizontal;
    search.backward = backward;
    const int t = horizontal ? H : W;
    // The reach is measured in character sizes across the line: the height for a horizontal line,
    // the width for a vertical one.
    search.reach = static_cast<int>(t * m_lineGapFactor);
    const float along = static_cast<float>(std::abs(horizontal ? ray.end.x - ray.start.x : ray.end.y - ray.start.y));
    const float across = static_cast<float>(std::abs(horizontal ? ray.end.y - ray.start.y : ray.end.x - ray.start.x));
    // The reach is projected onto the line direction, and slope is the matching cross share. A
    // horizontal ray with differences 400 and 300 and length 500 turns a reach of 50 into a
    // largest gap of 40 and gives a slope of 0.6.
    search.largestGap = static_cast<int>(search.reach * along / length);
    search.crossTolerance = t / 2;
    search.slope = across / length;
    search.sizeJump = 0.7f * static_cast<float>(horizontal ? m_modalSideB : m_modalSideA);
    search.crossSize = crossSize;
    search.charWidth = W;
    search.charHeight = H;
    // The given cross size counts as the first sample of the running mean: 20 followed by blocks
    // of 26 and 23 gives 69 / 3 = 23.
    int64_t crossSum = crossSize, crossCount = 1;
    search.meanCross = crossSize;
    const int border = backward ? 0 : (horizontal ? m_image->m_width - 1 : m_image->m_height - 1);

    std::vector<TextLineRecord> firstResults, found;
    for (int step = 0;; ++step) {
        found.clear();
        VLPoint_<int> next = point;
        const int newAnchor =
            SearchCharsAlongRay(found, anchor, point, ray, search, textMarks, scratch, anchors, next);
        // The search returns the old anchor when it met nothing beyond it, and leaving here keeps
        // results and the ray as they were.
        if (newAnchor == anchor) break;
        // The search lists the anchor again as the start of its spacing chain. It is taken out so
        // that it enters neither results nor the mean a second time.
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](const TextLineRecord& r) { return r.position == anchor; }),
                    found.end());
        for (const TextLineRecord& r : found) {
            const VLRect& b = m_candidateRects[static_cast<size_t>(r.position)];
            crossSum += horizontal ? b.height : b.width;
            ++crossCount;
        }
        search.meanCross = static_cast<int>(crossSum / crossCount);
        results.insert(results.end(), found.begin(), found.end());
        // This copy holds what the caller passed in plus the first step's characters; the step cap
        // falls back to it.
        if (step == 0) firstResults = results;
        if (found.empty()) break;

        // One or two new characters give a short, unsteady base for a direction, so the ray is
        // then aimed from the older farPoint. This must be read before the next line overwrites
        // farPoint.
        const VLPoint_<int> reference = found.size() <= 2 ? farPoint : point;
        farPoint = point;
        VLPoint_<int> borderEnd;
        // Through two points that share the coordinate along the line the ray has no end on the
        // border: the extension ends here rather than aim at a non-finite point.
        if (!PointOnLineAt(VL_LineSegmentEnhanced(reference, next), border, horizontal, borderEnd)) {
            point = next;
            anchor = newAnchor;
            break;
        }
        ray = VL_LineSegmentEnhanced(next, borderEnd);
        point = next;
        anchor = newAnchor;
        // A ray still finding characters after this many steps is not believed: what the later
        // steps added is dropped and the first step's result stays.
        if (step == kMaxExtensionSteps) {
            results = firstResults;
            break;
        }
    }
}

// Walks the cells outward and appends accepted blocks to found, nearest first. Returns the last
// block's position and sets newPoint to the middle of its far edge; with nothing found it returns
// the anchor and leaves newPoint equal to point.
int VLTextDetection::SearchCharsAlongRay(std::vector<TextLineRecord>& found, int anchor, const VLPoint_<int>& point,
                                         const VL_LineSegmentEnhanced& ray, const TextRaySearch& search,
                                         const std::vector<uint8_t>& textMarks, TextSearchScratch& scratch,
                                         const TextAnchorSet& anchors, VLPoint_<int>& newPoint) {
    const size_t n = m_candidateRects.size();
    // Marks last for one search. They keep a block that is listed in several cells from being
    // accepted twice.
    scratch.Clear(n);
    newPoint = point;
    VLRef<VLSpatialIndexOfContours> index = GetContourSpatialIndex();
    if (m_gridCellCount == -1) UpdateGridSize();
    if (!index || index->IsInvalid() || m_gridCellCount <= 0) return anchor;
    const std::vector<int32_t>& blocks = m_image->m_blockIndices;
    std::vector<VLContourInfo>& records = m_image->GetContourInfos();
    const std::vector<VLPoint_<int>>& centres = anchors.centres;
    const bool horizontal = search.horizontal, backward = search.backward;
    const int S = search.crossSize, W = search.charWidth, H = search.charHeight;
    const int sign = backward ? -1 : 1;

    std::vector<VLPoint_<int>> cells;
    // The loop over these cells ends at the first break in the line, so it depends on their
    // running outward from the ray's start.
    index->GetCellsOnSegment(cells, ray, 0);
    const int64_t rdx = static_cast<int64_t>(ray.end.x) - ray.start.x;
    const int64_t rdy = static_cast<int64_t>(ray.end.y) - ray.start.y;
    const bool steep = std::llabs(rdx) < std::llabs(rdy);
    // Offset on the minor axis per unit of the major one, between 0 and 1. A steep ray has a
    // nonzero rdy, and the rdx test covers a ray whose two differences are both zero.
    const double qPrime = steep ? static_cast<double>(std::llabs(rdx)) / static_cast<double>(std::llabs(rdy))
                                : (rdx != 0 ? static_cast<double>(std::llabs(rdy)) / static_cast<double>(std::llabs(rdx))
                                            : 0.0);

    // A negative position becomes a huge size_t and fails the bound, so it yields -1 like one past
    // the end.
    auto contourOf = [&](int32_t p) { return static_cast<size_t>(p) < blocks.size() ? blocks[static_cast<size_t>(p)] : -1; };
    auto shorterSide = [&](int32_t p, float& lo, float& hi) {
        lo = hi = 0;
        const int c = contourOf(p);
        if (c >= 0 && static_cast<size_t>(c) < records.size()) records[static_cast<size_t>(c)].GetSideLengthRange(lo, hi);
    };
    // Both the lower sides and the sides nearest the mean cross size must differ. This lets a thin
    // character stand beside a wide one: with mean 30 and limit 14, sides 4..30 and 24..32 differ
    // by 20 in the lower side but only by 2 in the nearest, so there is no jump.
    auto sizeJump = [&](int32_t a, int32_t b) {
        float loA, hiA, loB, hiB;
        shorterSide(a, loA, hiA);
        shorterSide(b, loB, hiB);
        const float e = static_cast<float>(search.meanCross);
        const float nearA = std::fabs(hiA - e) < std::fabs(loA - e) ? hiA : loA;
        const float nearB = std::fabs(hiB - e) < std::fabs(loB - e) ? hiB : loB;
        return std::fabs(loA - loB) > search.sizeJump && std::fabs(nearA - nearB) > search.sizeJump;
    };
    // Gap and deviation between two consecutive characters, the first one nearer the line.
    auto spacing = [&](int32_t a, int32_t b, int64_t& gap, int64_t& deviation) {
        const VLPoint_<int>& ca = centres[static_cast<size_t>(a)];
        const VLPoint_<int>& cb = centres[static_cast<size_t>(b)];
        const VLRect& ba = m_candidateRects[static_cast<size_t>(a)];
        const VLRect& bb = m_candidateRects[static_cast<size_t>(b)];
        const int64_t alongDiff = horizontal ? static_cast<int64_t>(ca.x) - cb.x : static_cast<int64_t>(ca.y) - cb.y;
        const int64_t halves = horizontal ? (ba.width >> 1) + (bb.width >> 1) : (ba.height >> 1) + (bb.height >> 1);
        // Centre distance less both half sizes, with the sign making it work in either direction.
        // Centres 100 and 130 with widths 20 and 24 give |-30 + 22| = 8; walking backward, |30 -
        // 22| = 8.
        gap = std::llabs(alongDiff + sign * halves);
        const int64_t crossDiff =
            std::llabs(horizontal ? static_cast<int64_t>(ca.y) - cb.y : static_cast<int64_t>(ca.x) - cb.x);
        // The ray's own slant is expected and taken off the cross offset: at slope 0.1, characters
        // 30 apart and 8 off across the line deviate by 8 - 3 = 5.
        const double drift = static_cast<double>(std::min<int64_t>(search.reach, std::llabs(alongDiff))) * search.slope;
        deviation = static_cast<int64_t>(std::fabs(static_cast<double>(crossDiff) - drift));
    };

    std::vector<TextLineRecord> candidates;
    std::vector<int32_t> widened;
    for (const VLPoint_<int>& cell : cells) {
        const int col = cell.x, row = cell.y;
        if (col < 0 || row < 0 || col >= m_gridCols || row >= m_gridRows) continue;
        candidates.clear();
        bool hasSide = false;
        int64_t sidePosition = 0;
        std::vector<int32_t>& items = index->Cell(row, col).items;
        if (S >= kCellSize) {
            // Characters at least a cell in size may be listed in cells beside the ray's own, so k
            // cells on either side across the line are read too: two each way for S = 150.
            const int k = S / kCellSize;
            widened = items;
            for (int d = -k; d <= k; ++d) {
                if (d == 0) continue;
                const int r = horizontal ? row + d : row, c = horizontal ? col : col + d;
                if (r < 0 || c < 0 || r >= m_gridRows || c >= m_gridCols) continue;
                const std::vector<int32_t>& more = index->Cell(r, c).items;
                widened.insert(widened.end(), more.begin(), more.end());
            }
            // Neighbouring cells can list the same block, which must be tried once.
            SortUniqueIndices(widened);
            items = widened;
        }
        for (int32_t p : items) {
            if (p < 0 || static_cast<size_t>(p) >= n) continue;
            const size_t u = static_cast<size_t>(p);
            const VLRect& b = m_candidateRects[u];
            // The anchor branch below does not look at marks, so this test is what keeps the
            // anchor from being added again from a widened cell.
            if (S >= kCellSize &&
                std::any_of(found.begin(), found.end(), [p](const TextLineRecord& r) { return r.position == p; }))
                continue;
            const TextLineRecord record = horizontal ? TextLineRecord{p, b.x, b.x + b.width - 1}
                                                     : TextLineRecord{p, b.y, b.y + b.height - 1};
            // The anchor skips the size and distance tests, since the first new character's gap is
            // measured from it.
            if (p == anchor) {
                candidates.push_back(record);
                scratch.Mark(u);
                continue;
            }
            if (textMarks[u] || scratch.IsMarked(u)) continue;
            const int w1 = b.width + 1, h1 = b.height + 1;
            if (horizontal) {
                // Blocks lying wholly behind the point belong to the line already. Forward from x
                // = 200, a block at 150 of width 49 is skipped (150 + 50 = 200), one of width 50
                // is kept.
                if (backward ? b.x > point.x : static_cast<int64_t>(b.x) + w1 <= point.x) continue;
            } else {
                if (backward ? b.y > point.y : static_cast<int64_t>(b.y) + h1 <= point.y) continue;
            }
            if (S <= 0) continue;
            float ratio = static_cast<float>(horizontal ? h1 : w1) / static_cast<float>(S);
            if (ratio > m_maxSpacingRatio) ratio = EstimateMergedCharRatio(w1, h1, contourOf(p), W, H);
            if (ratio < m_minSpacingRatio || ratio > m_maxSpacingRatio) continue;

            const VLPoint_<int>& c = centres[u];
            const int64_t I = std::llabs(static_cast<int64_t>(c.x) - ray.start.x);
            const int64_t J = std::llabs(static_cast<int64_t>(c.y) - ray.start.y);
            if (steep) {
                // On the ray's own side along y.
                if ((static_cast<int64_t>(c.y) - ray.start.y) * rdy < 0) continue;
                // Distance from the centre to the ray along x. With rdx = 10 and rdy = 100 the ray
                // has moved 5 after 50 rows: a centre 7 to the same side is 2 away, one 7 to the
                // other side is 12 away.
                const double raw = rdx * (static_cast<int64_t>(c.x) - ray.start.x) < 0 ? I + J * qPrime : J * qPrime - I;
                const int64_t distance = static_cast<int64_t>(std::fabs(raw));
                if (distance >= W) continue;
                // The ray passes outside the block though it is close. Such a block is not taken,
                // but the first one's position is kept as a sign of another line alongside.
                if (2 * distance > w1) {
                    if (!hasSide) hasSide = true, sidePosition = c.y;
                    continue;
                }
            } else {
                if ((static_cast<int64_t>(c.x) - ray.start.x) * rdx < 0) continue;
                const double raw = rdy * (static_cast<int64_t>(c.y) - ray.start.y) < 0 ? I * qPrime + J : I * qPrime - J;
                const int64_t distance = static_cast<int64_t>(std::fabs(raw));
                if (distance >= H) continue;
                if (2 * distance > h1) {
                    if (!hasSide) hasSide = true, sidePosition = c.x;
                    continue;
                }
            }
            candidates.push_back(record);
            scratch.Mark(u);
        }

        // A block beside the ray ends the walk if the cell offers nothing on the ray, or if the
        // line has already grown past its anchor and a candidate lies level with or beyond that
        // block.
        if (hasSide && !found.empty()) {
            if (candidates.empty()) break;
            const bool beyondAnchor =
                std::any_of(found.begin(), found.end(), [anchor](const TextLineRecord& r) { return r.position != anchor; });
            const bool pastSide = std::any_of(candidates.begin(), candidates.end(), [&](const TextLineRecord& r) {
                const int64_t middle = (static_cast<int64_t>(r.start) + r.end) / 2;
                return backward ? middle <= sidePosition : middle >= sidePosition;
            });
            if (beyondAnchor && pastSide) break;
        }

        if (!candidates.empty()) {
            std::stable_sort(candidates.begin(), candidates.end(),
                             [](const TextLineRecord& a, const TextLineRecord& b) { return a.start < b.start; });
            // Spacing expects the nearer block first, so a backward walk needs descending order.
            if (backward) std::reverse(candidates.begin(), candidates.end());
            int64_t gap = 0, deviation = 0;
            if (!found.empty() && found.back().position != candidates.front().position) {
                const int32_t p0 = found.back().position, p1 = candidates.front().position;
                spacing(p0, p1, gap, deviation);
                if (sizeJump(p0, p1) || gap > search.largestGap || deviation > search.crossTolerance) break;
            }
            // A bad gap or deviation inside the cell discards all its candidates, whereas a size
            // jump keeps them and ends the walk after this cell.
            bool endAfterCell = false, failed = false;
            for (size_t k = 1; k < candidates.size(); ++k) {
                spacing(candidates[k - 1].position, candidates[k].position, gap, deviation);
                if (gap > search.largestGap || deviation > search.crossTolerance) {
                    failed = true;
                    break;
                }
                if (sizeJump(candidates[k - 1].position, candidates[k].position)) endAfterCell = true;
            }
            if (failed) break;
            found.insert(found.end(), candidates.begin(), candidates.end());
            if (endAfterCell) break;
        } else {
            // An empty cell is crossed only while the reach goes past it. With the last end at 200
            // and a reach of 100, 300 / 64 = 4, so the walk goes on from column 3 and stops at
            // column 4.
            const int coordinate = horizontal ? col : row;
            if (!backward) {
                const int64_t end = found.empty() ? (horizontal ? point.x : point.y) : found.back().end;
                if (!(coordinate < (end + search.reach) / kCellSize)) break;
            } else {
                const int64_t start = found.empty() ? (horizontal ? point.x : point.y) : found.back().start;
                if (!(coordinate > std::max<int64_t>(start - search.reach, 0) / kCellSize)) break;
            }
        }
    }

    if (found.empty()) return anchor;
    const int32_t last = found.back().position;
    const VLRect& b = m_candidateRects[static_cast<size_t>(last)];
    newPoint = horizontal ? VLPoint_<int>(backward ? b.x : b.x + b.width, b.y + b.height / 2)
                          : VLPoint_<int>(b.x + b.width / 2, backward ? b.y : b.y + b.height);
    return last;
}

}  // namespace velorin
