/*
 * Builds code areas from a group of contour lines around one seed line, treating the lines as the
 * edges of bars. The group is sorted by position, its positions are turned into gaps, and groups
 * with too regular gaps or too wide spaces are dropped. The rest is split into runs at large gaps,
 * and a run's outer edges are cut with two cross lines to get the four corners; with fromPdf an
 * area carries widths and line indices instead. The helpers rely on this order, since they expect
 * gaps, not positions, and bars sorted by width. Line flags carry the progress between calls.
 */
#include "locate/OneDLineLocator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "core/VLLogger.h"
#include "geometry/LineIntersection.h"
#include "imaging/DebugDraw.h"
#include "imaging/PixelFilters.h"
#include "locate/OneDRunHelpers.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kLinesMode = 8;

VLPoint_<int> Mid(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return VLPoint_<int>((a.x + b.x) >> 1, (a.y + b.y) >> 1);
}

// Direction from the midpoint of side 3 to the midpoint of side 1.
int AcrossAngle(const VLPoint_<int> c[4]) {
    const VLPoint_<int> a = Mid(c[3], c[0]), b = Mid(c[1], c[2]);
    return DirectionAngleOf(b.x - a.x, b.y - a.y);
}

// Compares two corner lists with b rotated by shift places, the index wrapping at 4. With shift 2,
// a[0] is held against b[2] and a[3] against b[1], so the same quad started from the opposite
// corner also matches.
bool SameCorners(const VLPoint_<int> a[4], const VLPoint_<int> b[4], int shift) {
    for (int i = 0; i < 4; ++i)
        if (!(a[i] == b[(i + shift) & 3])) return false;
    return true;
}

}  // namespace

// Expects the group sorted, with each position already replaced by the gap to the next line.
// Starting at the middle gap it counts outwards both ways and stops at the first gap that is off
// by 10 % or more. With 20 lines, 14 neighbouring gaps must agree; with 10 or fewer, 4 are enough.
bool IsRegularlySpaced(const std::vector<BarLineRecord>& g) {
    const int n = static_cast<int>(g.size());
    if (n == 0) return false;
    const int m = (n - 1) / 2;
    const float gap = g[static_cast<size_t>(m)].position;
    auto near = [gap](float v) { return v > gap - 0.1f * gap && v < gap + 0.1f * gap; };
    int count = near(gap) ? 1 : 0;
    // A middle gap of zero fails its own strict comparison, so lines lying on top of each other
    // end here as not regular.
    if (count == 0) return false;
    for (int k = m + 1; k < n && near(g[static_cast<size_t>(k)].position); ++k) ++count;
    for (int k = m - 1; k >= 0 && near(g[static_cast<size_t>(k)].position); --k) ++count;
    return count >= std::max(n - 6, 4);
}

// Bars must be sorted by ascending width, because the last one is left out of the mean as the
// widest. Widths 2, 2, 4 and 30 give a mean bar of 8 / 3 = 2.67, so spaces averaging above about
// 13.3 are too wide. Fewer than two bars, or no space at all, also counts as too wide.
bool AreSpacesTooWide(const std::vector<float>& spaces, const std::vector<BarBetweenLines>& bars) {
    if (bars.size() < 2 || spaces.empty()) return true;
    float barSum = 0.0f;
    for (size_t i = 0; i + 1 < bars.size(); ++i) barSum += bars[i].width;
    const float meanBar = barSum / static_cast<float>(bars.size() - 1);
    float spaceSum = 0.0f;
    for (float s : spaces) spaceSum += s;
    const float meanSpace = spaceSum / static_cast<float>(spaces.size());
    return meanBar <= 0.0f || meanSpace <= 0.0f || meanSpace / meanBar > 5.0f;
}

// A straight digital line needs about as many points as its longer axis extent; the surplus
// measures how much it wiggles. For a span of 100, 120 points are ragged and 105 are not.
bool IsLineRagged(const VL_ContourLine& line) {
    const int span = std::max(std::abs(line.end.x - line.start.x), std::abs(line.end.y - line.start.y)) + 1;
    return static_cast<float>(line.pointCount - span) > 0.12f * static_cast<float>(span);
}

// The region must not be null, as its m_formatIds2 is read here. The mask is cast to unsigned
// before testing because bit 31 takes part; that bit alone switches on both m_onedWanted and
// m_dataBarWanted.
QTX1DLineLocator::QTX1DLineLocator(VLContourImg* region, uint8_t* lineFlags, int32_t formatMask)
    : QTXBarcodeZoneLocatorBase(region),
      QTXLineSegsLocatorBase(region, lineFlags, formatMask),
      m_pdf417Wanted((static_cast<uint32_t>(formatMask) & 0x2000000u) != 0),
      m_microPdf417Wanted((static_cast<uint32_t>(formatMask) & 0x80000u) != 0),
      m_onedWanted((static_cast<uint32_t>(formatMask) & 0x803007FFu) != 0 || (region->m_formatIds2 & 0x4) != 0),
      m_dataBarWanted((static_cast<uint32_t>(formatMask) & 0x8003F800u) != 0),
      m_columnStructureSeen(false) {}

// Measures along the segment joining the midpoints of the two lines. A missing image or a failed
// measurement yields 0, which callers read as white: a wide bar candidate is then refused, and an
// outsized one may be trimmed.
float QTX1DLineLocator::GetBlackRatioBetweenLines(int a, int b) const {
    const VLMatrix* image = m_region->m_binaryImage.Get();
    if (!image) return 0.0f;
    const std::vector<VL_ContourLine>& lines = Lines();
    const VL_LineSegmentEnhanced seg(lines[static_cast<size_t>(a)].GetMidPoint(),
                                     lines[static_cast<size_t>(b)].GetMidPoint());
    float ratio = 0.0f;
    if (onedruns::GetBlackRatioOnSegment(*image, seg, ratio, 0) < 0) return 0.0f;
    return ratio;
}

// Detects areas filled by compact shapes, such as text, instead of bars. Cheap exits come first:
// more than 19 bars, or over 60 % of the bars longer than seven times their width, settle the
// answer as false before the contour index is built.
bool QTX1DLineLocator::IsAreaCoveredByBlobs(const QTX_CodeArea& area, const std::vector<BarBetweenLines>& bars) {
    const int k = static_cast<int>(bars.size());
    if (k > 19) return false;
    const std::vector<VL_ContourLine>& lines = Lines();
    int longBars = 0;
    for (const BarBetweenLines& b : bars) {
        const float mean = (lines[static_cast<size_t>(b.firstLine)].GetLength() +
                            lines[static_cast<size_t>(b.secondLine)].GetLength()) / 2.0f;
        if (mean > 7.0f * b.width) ++longBars;
    }
    if (static_cast<float>(longBars) > 0.6f * static_cast<float>(k)) return false;

    m_region->BuildContourSpatialIndex();
    const VLSpatialIndexOfContours* index = m_region->m_contourIndex.Get();
    if (!index) return false;
    std::vector<VLPoint_<int>> cells;
    VL_Quad(area.corners).GetInnerPixels(cells, 1, index->GetBaseLog2(), m_region->m_width, m_region->m_height);
    auto side = [&area](int i) {
        const VLPoint_<int>& a = area.corners[i];
        const VLPoint_<int>& b = area.corners[(i + 1) & 3];
        return std::hypot(static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y));
    };
    // Mean length of sides 1 and 3, the scale against which contours are judged below. The
    // shrunken quad is pulled in by a quarter of it, so for m = 40 the amount is 10.
    const float m = (side(1) + side(3)) / 2.0f;
    VLPoint_<int> shrunk[4];
    ExpandQuadCorners(area.corners, -static_cast<int>(0.25f * m + 0.5f), shrunk);
    std::vector<VLContourInfo>& infos = m_region->GetContourInfos();
    const std::vector<ContourPoints>& points = m_region->GetContourSet(false);
    std::vector<int> seen;
    int elongated = 0;
    float blobArea = 0.0f;
    for (const VLPoint_<int>& cell : cells) {
        if (!index->IsInside(0, cell.y, cell.x)) continue;
        for (int item : index->Cell(cell.y, cell.x).items) {
            if (item < 0 || static_cast<size_t>(item) >= m_region->m_blockIndices.size()) continue;
            const int c = m_region->m_blockIndices[static_cast<size_t>(item)];
            if (c < 0 || static_cast<size_t>(c) >= infos.size()) continue;
            // One contour can have blocks in several cells; without this check its area would be
            // added once for each of them.
            if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
            seen.push_back(c);
            VLContourInfo& info = infos[static_cast<size_t>(c)];
            VLPoint_<int> q[4];
            int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
            for (int t = 0; t < 4; ++t) {
                q[t] = VLPoint_<int>(info.corners[t].x, info.corners[t].y);
                minX = std::min(minX, q[t].x);
                maxX = std::max(maxX, q[t].x);
                minY = std::min(minY, q[t].y);
                maxY = std::max(maxY, q[t].y);
            }
            // A contour belongs to the area when the centre of its upright bounding box lies
            // inside; its corners may stick out.
            if (!IsInsideLineQuad(area.corners, VLPoint_<int>((minX + maxX) / 2, (minY + maxY) / 2))) continue;
            float s = 0.0f, l = 0.0f;
            info.GetSideLengthRange(s, l);
            if (!(s > 0.0f)) continue;
            const float ratio = l / s;
            // Elongated contours speak for real bars, so the fourth one ends the search with
            // false, whatever blob area has been summed. Ratios from 2.5 to 3.4 are ambiguous and
            // count for neither side.
            if (ratio > 3.4f || (info.typeFlags & 4u)) {
                if (++elongated > 3) return false;
                continue;
            }
            if (ratio >= 2.5f) continue;
            // A contour longer than 1.2 times the side length counts as a blob only if all four of
            // its corners lie within the shrunken quad.
            if (l > 1.2f * m) {
                bool inside = true;
                for (int t = 0; t < 4 && inside; ++t) inside = IsInsideLineQuad(shrunk, q[t]);
                if (!inside) continue;
            }
            const int half = static_cast<size_t>(c) < points.size() ? static_cast<int>(points[static_cast<size_t>(c)].size()) / 2
                                                                     : 0;
            // Compares half the contour's point count with the diagonal of its box, both squared
            // to save the root. The bounds 0.64 and 1.44 are 0.8 and 1.2 squared: a contour whose
            // half length is within 20 % of the diagonal resembles a thin stroke traced there and
            // back, and is not counted.
            const float cc = static_cast<float>(half) * static_cast<float>(half), r2 = l * l + s * s;
            if (GetWhiteRatioInArea(q) > 0.15f && r2 > 0.0f && (cc / r2 <= 0.64f || cc / r2 >= 1.44f))
                blobArea += l * s;
        }
    }
    return blobArea > 0.4f * static_cast<float>(area.GetArea());
}

// Sorts the caller's group and overwrites its positions with gaps, so the group can't be passed in
// again as positions. A false result does not prove that out is unchanged: areas pushed before a
// later exit stay in it. *seedHolder becomes -1 on two of the false exits, so it has to be read
// after the call.
bool QTX1DLineLocator::LocateOneDCodeFromLines(std::vector<VLRef<QTX_CodeArea>>& out,
                                               std::vector<BarLineRecord>& group, const VLPoint_<int> groupCorners[4],
                                               int* seedHolder, bool fromPdf, int medianLine) {
    std::vector<VL_ContourLine>& lines = Lines();
    const int seedIndex = *seedHolder;
    const VL_ContourLine& seed = lines[static_cast<size_t>(seedIndex)];
    const float L = seed.GetLength();
    // Leaves without touching any flag, so the lines of a group with a too short seed remain
    // available.
    if (L < 10.0f || (fromPdf && L < 640.0f)) return false;
    const int n = static_cast<int>(group.size());
    if (n == 0) return false;
    auto markAll = [&](uint8_t bit) {
        for (const BarLineRecord& r : group) m_lineFlags[r.index] |= bit;
    };
    if (n < 7 || (fromPdf && n < 16)) {
        // Reached with 5 or 6 lines, since fromPdf is excluded and the outer test then means n <
        // 7. The call runs as part of the condition: if it returns false, the flags below are not
        // set here.
        if (!fromPdf && L > 50.0f && n >= 5 && !LocateMicroPDF417FromFewLines(out, group, seedIndex)) {
            *seedHolder = -1;
            return false;
        }
        for (const BarLineRecord& r : group) {
            m_lineFlags[r.index] |= kLineTried;
            // The seed gets kLineTried but not kLineInFoundArea, which sets it apart from the
            // other lines of its group.
            if (r.index != seedIndex) m_lineFlags[r.index] |= kLineInFoundArea;
        }
        return false;
    }

    std::stable_sort(group.begin(), group.end(),
                     [](const BarLineRecord& a, const BarLineRecord& b) { return a.position < b.position; });
    const float span = group.back().position - group.front().position;
    std::vector<float> gaps;
    for (int i = 0; i + 1 < n; ++i) {
        // From here on position means the distance to the next line. Going upwards is essential,
        // as each step still needs the untouched position of line i + 1. Positions 10, 13, 19
        // become 3, 6 and FLT_MAX.
        group[static_cast<size_t>(i)].position = group[static_cast<size_t>(i + 1)].position - group[static_cast<size_t>(i)].position;
        gaps.push_back(group[static_cast<size_t>(i)].position);
    }
    // The last line has no successor; the huge value cannot pass for a regular gap next to a
    // finite middle gap.
    group.back().position = FLT_MAX;

    if (IsRegularlySpaced(group)) {
        markAll(kLineTried);
        return false;
    }

    float largest = 0.0f, smallest = 0.0f;
    int first = -1, last = -1;
    const int kind = FindPDF417ColumnStructure(group, largest, smallest, first, last, span, L, seed.GetPixelSpan());
    const bool pdf417 = kind == 2 || kind == -2;

    std::vector<float> spaces;
    std::vector<BarBetweenLines> bars;
    for (int i = 0; i + 1 < n; ++i) {
        const BarLineRecord& a = group[static_cast<size_t>(i)];
        const BarLineRecord& b = group[static_cast<size_t>(i + 1)];
        // Two neighbours of equal direction bound neither a bar nor a space. Otherwise direction 0
        // followed by 1 encloses a bar, and 1 followed by 0 a space.
        if (a.sameDirection == b.sameDirection) continue;
        const float w = a.position + 1.0f;
        if (a.sameDirection == 1) {
            spaces.push_back(w);
        } else if (fromPdf || w <= 20.0f || GetBlackRatioBetweenLines(a.index, b.index) > 0.8f) {
            bars.push_back({w, a.index, b.index});
        }
    }
    if (bars.size() >= 2) {
        // Needed by the median lookup and the trimming that follow, and by AreSpacesTooWide, which
        // skips the last entry as the widest.
        std::stable_sort(bars.begin(), bars.end(),
                         [](const BarBetweenLines& x, const BarBetweenLines& y) { return x.width < y.width; });
        // Trims the widest bar while it exceeds ten times the median and is mostly white. Wider
        // bars than 20 have already proved black, so this concerns those accepted unseen: with a
        // median of 1.5, a bar of 18 is above the limit of 15 and gets measured. The median is
        // taken anew after each removal.
        while (!fromPdf && bars.size() >= 2 &&
               bars.back().width > 10.0f * bars[(bars.size() - 1) / 2].width &&
               GetBlackRatioBetweenLines(bars.back().firstLine, bars.back().secondLine) < 0.2f)
            bars.pop_back();
    }
    if (bars.size() < 2 || spaces.empty() || AreSpacesTooWide(spaces, bars)) {
        markAll(kLineTried);
        return false;
    }

    // Largest gap allowed within a run; SplitBarRunsByGap receives it as its limit.
    float v;
    if (pdf417) {
        v = 1.05f * largest;
    } else {
        std::vector<float> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        const int count = static_cast<int>(sorted.size());
        if (fromPdf) {
            int t = 0;
            while (t < count && !(sorted[static_cast<size_t>(t)] > 1.0f)) ++t;
            // Takes the median of only those gaps above 1, with t counting the smaller ones. For
            // 17 lines and t = 4 the index is (4 + 16) / 2 = 10 of 16 gaps. If no gap exceeds 1
            // the index would run past the end, hence the clamp.
            v = 4.5f * sorted[static_cast<size_t>(std::min((t + n - 1) / 2, count - 1))];
        } else {
            v = 4.0f * sorted[static_cast<size_t>(std::min((n - 1) / 2, count - 1))];
        }
        // Without a PDF417 structure these indices must not match any line, or the search for
        // start and end below would stop at them.
        first = last = -1;
    }

    const int reference = medianLine >= 0 ? medianLine : seedIndex;
    std::vector<std::pair<int, int>> runs;
    const int referenceRun = onedruns::SplitBarRunsByGap(group, runs, reference, v);
    if (runs.empty()) return false;

    const int W = m_region->m_width, H = m_region->m_height;
    const std::vector<CodeConnBlock> noBlocks;
    bool appended = false;
    // For PDF417 only the first run is turned into an area.
    const size_t runCount = pdf417 ? 1 : runs.size();
    for (size_t r = 0; r < runCount; ++r) {
        const int rs = runs[r].first, re = runs[r].second;
        int start = -1, end = -1;
        for (int k = rs; k <= re; ++k) {
            // A run has to open with the first edge of a bar (direction 0) and close with the
            // second edge of one (direction 1). Stray lines outside are skipped and, unless
            // fromPdf is set, marked as tried. The PDF417 indices first and last are accepted
            // whatever their direction.
            if (group[static_cast<size_t>(k)].sameDirection == 0 || k == first) {
                start = k;
                break;
            }
            if (!fromPdf) m_lineFlags[group[static_cast<size_t>(k)].index] |= kLineTried;
        }
        for (int k = re; k >= rs; --k) {
            if (group[static_cast<size_t>(k)].sameDirection == 1 || k == last) {
                end = k;
                break;
            }
            if (!fromPdf) m_lineFlags[group[static_cast<size_t>(k)].index] |= kLineTried;
        }
        // At least five lines must remain between start and end, both included.
        if (start < 0 || end < 0 || end - start <= 3) {
            for (int k = std::max(start, rs); start >= 0 && k <= end; ++k)
                m_lineFlags[group[static_cast<size_t>(k)].index] |= kLineTried;
            continue;
        }

        if (fromPdf) {
            VLRef<QTX_CodeArea> area(new QTX_CodeArea(W, H));
            bool abandoned = false;
            for (int k = rs; k <= re && !abandoned; ++k) {
                const BarLineRecord& rec = group[static_cast<size_t>(k)];
                // Tests for equality, not for the bit: a line carrying further flags besides
                // kLineUsedOned does not stop the run. Lines flagged earlier in this loop keep
                // their flag when the run is abandoned.
                if (m_lineFlags[rec.index] == kLineUsedOned) {
                    abandoned = true;
                    break;
                }
                // FLT_MAX does not fit into an int, so the conversion would be undefined; 0 stands
                // in until the entry is removed below.
                area->elementWidths.push_back(rec.position == FLT_MAX ? 0 : static_cast<int>(rec.position));
                area->memberList.push_back(rec.index);
                m_lineFlags[rec.index] |= kLineUsedOned;
            }
            if (abandoned) continue;
            // The last width leads out of the run, to the next run or to nothing. Without it there
            // is one width fewer than there are lines.
            if (!area->elementWidths.empty()) area->elementWidths.pop_back();
            area->formatContainer.locatedFormatGroup |= 1;
            out.push_back(area);
            appended = true;
            continue;
        }

        const VL_ContourLine& firstLine = lines[static_cast<size_t>(group[static_cast<size_t>(start)].index)];
        const VL_ContourLine& lastLine = lines[static_cast<size_t>(group[static_cast<size_t>(end)].index)];
        const VL_LineSegmentEnhanced firstEdge(firstLine.start, firstLine.end), lastEdge(lastLine.start, lastLine.end);
        VL_LineSegmentEnhanced crossSeg;
        onedruns::EstimateRunCrossSegment(crossSeg, firstEdge, lastEdge, group, start, end, &lines, true,
                                          seed.GetMidPoint(), noBlocks);
        VL_LineSegmentEnhanced line1(groupCorners[0], groupCorners[1]), line2(groupCorners[2], groupCorners[3]);
        int refLine = reference;
        // The group's corners belong to the reference line. Another run takes its cross lines from
        // a line of its own, the direction 1 line found first from the middle towards the end,
        // then towards the start.
        if (static_cast<int>(r) != referenceRun) {
            int middle = -1;
            const int from = (start + end) / 2;
            for (int k = from; k <= end && middle < 0; ++k)
                if (group[static_cast<size_t>(k)].sameDirection == 1) middle = k;
            for (int k = from; k >= start && middle < 0; --k)
                if (group[static_cast<size_t>(k)].sameDirection == 1) middle = k;
            if (middle >= 0) {
                refLine = group[static_cast<size_t>(middle)].index;
                VLPoint_<int> q[4];
                lines[static_cast<size_t>(refLine)].GetSweptQuad(-1, q);
                line1 = VL_LineSegmentEnhanced(q[0], q[1]);
                line2 = VL_LineSegmentEnhanced(q[2], q[3]);
            }
        }
        VL_LineSegmentEnhanced axis(lines[static_cast<size_t>(refLine)].start, lines[static_cast<size_t>(refLine)].end);
        // Lines may be traced either way; the axis is turned to agree with the seed before the
        // cross lines are aligned to it.
        if (!IsSameWay(axis.GetDirectionAngle(), seed.GetDirectionAngle())) axis.Reverse();
        onedruns::AlignCrossLinesToRun(axis, line1, line2, firstEdge, lastEdge, crossSeg);

        VLPoint_<int> c[4];
        if (!onedruns::IntersectRunCorners(line1, line2, firstEdge, lastEdge, c, W, H)) return false;
        VLRef<QTX_CodeArea> area(new QTX_CodeArea(W, H));
        // Cross product of the first two sides, in 64 bits against overflow. With y pointing down,
        // a positive value means clockwise. Corners (0,0), (0,10), (20,10), (20,0) give -200, and
        // swapping 0 with 3 and 1 with 2 makes it +200. Zero is handled as reversed too.
        const int64_t turn = static_cast<int64_t>(c[1].x - c[0].x) * (c[2].y - c[1].y) -
                             static_cast<int64_t>(c[1].y - c[0].y) * (c[2].x - c[1].x);
        const bool reversed = turn <= 0;
        if (reversed) {
            std::swap(c[0], c[3]);
            std::swap(c[1], c[2]);
        }
        bool duplicate = false;
        // Shift 2 catches a quad stored half a turn round, as happens to reversed PDF417 areas
        // further down.
        for (const VLRef<QTX_CodeArea>& o : out)
            if (o && (SameCorners(c, o->corners, 0) || SameCorners(c, o->corners, 2))) duplicate = true;
        if (duplicate) continue;
        area->SetCorners(c);

        // The costly blob test is limited to areas below 1/32 of the image, for example under
        // 25000 pixels at 1000 x 800. A hit marks the whole group as tried, yet the remaining runs
        // are still examined.
        if (!pdf417 && static_cast<int64_t>(area->GetArea()) * 32 < static_cast<int64_t>(W) * H &&
            IsAreaCoveredByBlobs(*area, bars)) {
            markAll(kLineTried);
            continue;
        }
        area->barSideMarker = 1;
        area->angle = AcrossAngle(c) % 360;
        area->localisationMode = kLinesMode;

        if (IsLogEnabled(5, VLLogger::kModeDebugFiles) && m_region->m_binaryImage) {
            if (!m_debugImage) {
                m_debugImage = new VLMatrix();
                ConvertColor(m_region->m_binaryImage.Get(), m_debugImage.Get(), 8);
            }
            DrawPolygon(m_debugImage.Get(), c, 4, 0, 255, 0, true);
            VLLogger::GetInstance().Log(5, "LineAssembleResult.png");
            SaveDebugImage(&VLMatrix::SaveToFile, m_debugImage.Get(), 5, "%s", "LineAssembleResult.png");
        }

        BarcodeFormatContainer& formats = area->formatContainer;
        if (pdf417) {
            int counts[2][2] = {{0, 0}, {0, 0}};  // [start, stop][lines of the side's direction, ragged]
            for (int k = start; k <= first && k >= 0; ++k) {
                const BarLineRecord& rec = group[static_cast<size_t>(k)];
                if (rec.sameDirection == 0) ++counts[0][0];
                if (IsLineRagged(lines[static_cast<size_t>(rec.index)])) ++counts[0][1];
            }
            for (int k = std::max(last, 0); k <= end; ++k) {
                const BarLineRecord& rec = group[static_cast<size_t>(k)];
                if (rec.sameDirection == 1) ++counts[1][0];
                if (IsLineRagged(lines[static_cast<size_t>(rec.index)])) ++counts[1][1];
            }
            // Swapping the corners exchanged the start and stop sides, so counts and edges are
            // handed over in exchanged order as well.
            const int a = reversed ? 1 : 0, b = 1 - a;
            onedruns::JudgePDF417StartStop(*area, counts[a][0], counts[b][0], counts[a][1], counts[b][1], nullptr,
                                           nullptr, reversed ? lastEdge : firstEdge, reversed ? firstEdge : lastEdge);
            area->pdf417ColumnStructure = true;
            area->pdf417LowerWidth = smallest;
            area->pdf417UpperWidth = largest;
            area->pdf417ColumnConfidence = m_columnStructureSeen ? 100 : 0;
            // Averages both widths and divides by 17, the number of modules in a PDF417 codeword:
            // 33 and 35 give 68 / 34 = 2.
            area->moduleSize = (smallest + largest) / 34.0f;
            if (reversed) {
                // Turned by half a turn, not mirrored: the corners keep running clockwise.
                VLPoint_<int> e[4] = {c[2], c[3], c[0], c[1]};
                area->SetCorners(e);
            }
        } else {
            formats.locatedFormatGroup |= 0x23;
        }
        // Must come after the groups have been set: it clears the bits of formats that were not
        // requested, so an area can end up with fewer groups than its structure suggested.
        if (!m_microPdf417Wanted) formats.locatedFormatGroup &= ~0x80;
        if (!m_onedWanted) formats.locatedFormatGroup &= ~0x1;
        if (!m_pdf417Wanted) formats.locatedFormatGroup &= ~0x2;
        if (!m_dataBarWanted) formats.locatedFormatGroup &= ~0x20;

        for (int k = start; k <= end; ++k) area->memberList.push_back(group[static_cast<size_t>(k)].index);
        out.push_back(area);
        appended = true;
        // The area is already in out at this point. When marking fails, the seed is given up, the
        // remaining runs are skipped and the result is false.
        if (!MarkLinesInArea(area->corners, kLineUsedOned, end - start < 10)) {
            *seedHolder = -1;
            return false;
        }
    }
    return appended;
}

}  // namespace qtx
}  // namespace velorin
