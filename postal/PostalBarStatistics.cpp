/*
 * Proposes groups of parallel, evenly aligned bars, one after another, from either the connected
 * blocks or the contour lines of a region. Init loads the candidates into a spatial index whose
 * cells count them. NextBarGroup then takes a dense cell, keeps the candidates near a common
 * angle, estimates the direction in which the bars follow each other, cuts out the band they share
 * and sorts them along the code. The used flags and the cell counters must change together, which
 * the marking methods take care of. A returned group is not marked, so the caller has to mark it
 * or exclude its area, or it can be found again.
 */
#include "postal/PostalBarStatistics.h"

#include <algorithm>
#include <cmath>

#include "contour/VLContourImgBase.h"
#include "geometry/LineSegment.h"
#include "imaging/CircularHistogram.h"
#include "locate/LineLocatorBase.h"

namespace velorin {
namespace qtx {

namespace {

constexpr double kPi = 3.141592653;
constexpr int kBlockCellLog2 = 4;
constexpr int kLineCellLog2 = 5;
constexpr int kMinBlocksInCell = 15;
constexpr int kMinLinesInCell = 40;

// The second remainder folds negative values in: -3 with 180 bins gives 177.
int ModBins(int v, int n) { return ((v % n) + n) % n; }

// The cells an area covers at the index's base level, without clipping.
void ItemsUnderArea(const VLSpatialIndexOfPolygons& index, const VL_Quad& area, std::vector<int>& out) {
    std::vector<VLPoint_<int>> cells;
    area.GetInnerPixels(cells, 0, index.GetBaseLog2(), -1, -1);
    // The cells are not clipped to the image, so those off the grid have to be skipped here. An id
    // may enter the list more than once; the marking methods ignore repeats.
    for (const VLPoint_<int>& c : cells)
        if (index.IsInside(0, c.y, c.x)) {
            const std::vector<int32_t>& items = index.Cell(0, c.y, c.x).items;
            out.insert(out.end(), items.begin(), items.end());
        }
}

// Histogram bins of the band projection: the projection of a point onto the normal of the
// pitch direction a, over the bounding box of the points.
struct BandProjection {
    // The origin is the box corner that makes projections of points in the box non-negative: the
    // corner (minX, maxY) up to 90 degrees, (minX, minY) above, where the cosine is negative. The
    // angle is expected in 0..179.
    BandProjection(const std::vector<VLPoint_<int>>& points, int a, float binWidth) : angle(a), bin(binWidth) {
        minX = maxX = points.empty() ? 0 : points[0].x;
        minY = maxY = points.empty() ? 0 : points[0].y;
        for (const VLPoint_<int>& p : points) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        const double r = a * kPi / 180.0;
        s = std::sin(r);
        c = std::cos(r);
        // This is the projection of the corner opposite the origin, the largest one in the box.
        // The extra bin below holds that far end: a box 40 high at angle 0 with bins of 2 gets 21
        // bins, and its top row falls into bin 20.
        const double extent = (maxX - minX) * s + (maxY - minY) * std::fabs(c);
        const int whole = a <= 90 ? RoundHalfAway(extent) : static_cast<int>(extent);
        bins = std::max(1, static_cast<int>(whole / bin) + 1);
    }
    double Project(const VLPoint_<int>& p) const {
        if (angle <= 90) return (p.x - minX) * s + (maxY - p.y) * c;
        return (p.x - minX) * s + (p.y - minY) * std::fabs(c);
    }
    // Clamped in both angle branches: a point off the box never indexes past the histogram.
    int Bin(double projection) const {
        // The line statistics project a midpoint plus or minus half the line's length, which can
        // leave the box when the line is not parallel to the normal. The projection is cut to
        // whole pixels before it is divided into bins.
        const int b = static_cast<int>(static_cast<int>(projection) / bin);
        return std::min(std::max(b, 0), bins - 1);
    }

    int angle;
    float bin;
    int minX, maxX, minY, maxY;
    double s, c;
    int bins;
};

// The band around the first fullest bin; false when its count is below 10.
bool FindBand(const std::vector<int>& histogram, int& low, int& high) {
    if (histogram.empty()) return false;
    const int peak = static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    const int count = histogram[static_cast<size_t>(peak)];
    if (count < 10) return false;
    // Neighbouring bins must hold more than a quarter of the peak, and at least 3. A peak of 20
    // gives t = 5, so the band grows over bins of 6 or more and stops at the first lower one. Both
    // limits are inclusive.
    const int t = std::max(2, static_cast<int>(0.25 * count));
    low = high = peak;
    while (low > 0 && histogram[static_cast<size_t>(low - 1)] > t) --low;
    while (high + 1 < static_cast<int>(histogram.size()) && histogram[static_cast<size_t>(high + 1)] > t) ++high;
    return true;
}

}  // namespace

// Each peak gets the range of window bins to either side and the number of values within it. Near
// zero the range wraps, so start is greater than end: position 3 with window 5 and 180 bins gives
// 178 to 8. Users of the range must test for this case, as SelectByAnglePeaks does.
void FindCircularHistogramPeaks(const std::vector<int>& values, int bins, int window, int minimum,
                                std::vector<CircularPeak>& out) {
    out.clear();
    if (bins <= 0) return;
    std::vector<int> histogram(static_cast<size_t>(bins), 0);
    for (int v : values) ++histogram[static_cast<size_t>(ModBins(v, bins))];
    std::vector<int> positions;
    FindCircularPeaks(&positions, histogram.data(), bins - 1, minimum);
    for (int p : positions) {
        CircularPeak peak{p, ModBins(p - window, bins), ModBins(p + window, bins), 0};
        for (int k = -window; k <= window; ++k) peak.mass += histogram[static_cast<size_t>(ModBins(p + k, bins))];
        out.push_back(peak);
    }
}

bool FindDensestCell(const VLSpatialIndexOfPolygons& index, int minimum, SpatialIndexCellBox& box) {
    return index.FindDenseCell(minimum, box);
}

// Points on one line at barAngle share a key, as it is the negated height at which that line
// crosses x = 0. Sorting by it therefore orders the bars across their own direction. At angle 0
// the points (10, 20) and (50, 20) both get -20. An angle of 90 has no usable tangent, so x itself
// serves as the key.
int KeyAlongCode(const VLPoint_<int>& p, int barAngle) {
    if (barAngle == 90) return p.x;
    return static_cast<int>(p.x * std::tan(barAngle * kPi / 180.0) - p.y);
}

// Angles are compared as undirected: 175 and 3 differ by 172 directly but by 8 across the wrap,
// and 8 is returned.
int AngleDistance180(int a, int b) {
    const int d = std::abs(ModBins(a, 180) - ModBins(b, 180));
    return std::min(d, 180 - d);
}

// The mass counts the angles within 4 degrees of the peak, wrapping at 180, so a peak at 2 also
// takes in 178 and 179. Equal counts go to the smallest angle, and an empty list gives angle 0
// with mass 0.
int FindAnglePeak(const std::vector<int>& angles, int* mass) {
    int histogram[180] = {0};
    for (int a : angles) ++histogram[ModBins(a, 180)];
    const int peak = static_cast<int>(std::max_element(histogram, histogram + 180) - histogram);
    int m = 0;
    for (int k = -4; k <= 4; ++k) m += histogram[ModBins(peak + k, 180)];
    if (mass) *mass = m;
    return peak;
}

// Every pair of centres whose lengths differ by about a tenth at most votes for the direction
// between them, if that lies within 15 degrees of the reference. The most frequent direction wins,
// and without any vote the reference comes back unchanged. The work grows with the square of the
// number of candidates.
int FindPitchDirection(const std::vector<VLPoint_<int>>& centres, const std::vector<float>& lengths, int reference) {
    int histogram[31] = {0};
    bool counted = false;
    const size_t n = std::min(centres.size(), lengths.size());
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            if (lengths[j] <= 0.0f) continue;
            const float ratio = lengths[i] / lengths[j];
            if (ratio < 0.9f || ratio > 1.1f) continue;
            const int direction = DirectionAngleOf(centres[j].x - centres[i].x, centres[j].y - centres[i].y) % 180;
            // Folded into -90..90: a pair seen the other way round counts for the same direction.
            int d = direction - reference;
            // With reference 178 a pair direction of 2 gives -176, which folds to 4 and counts in
            // bin 19. If that bin wins, the result is 178 + 19 - 15, folded to 2.
            if (d > 90) d -= 180;
            else if (d < -90) d += 180;
            if (d < -15 || d > 15) continue;
            ++histogram[d + 15];
            counted = true;
        }
    if (!counted) return reference;
    const int b = static_cast<int>(std::max_element(histogram, histogram + 31) - histogram);
    return ModBins(reference + b - 15 + 180, 180);
}

// ---------------------------------------------------------------------------------------------
// Blocks

void PostalBarBlockStatistics::Init(VLContourImg* r) {
    region = r;
    blocks.clear();
    used.clear();
    index.Reset();
    if (!region || !region->m_binaryImage) return;
    width = region->m_binaryImage->Cols();
    height = region->m_binaryImage->Rows();
    blocks = region->m_oneDBlocks;
    // Ids from the index are used as positions in this joined list, so the one-dimensional blocks
    // must come before the postal ones, in the order in which the index receives them below.
    blocks.insert(blocks.end(), region->m_postalBlocks.begin(), region->m_postalBlocks.end());
    used.assign(blocks.size(), 0);
    index = VLRef<VLSpatialIndexOfPolygons>(new VLSpatialIndexOfPolygons(height, width, kBlockCellLog2));
    InsertBlocksToSpatialIndex(*index, region->m_oneDBlocks, region->GetContourInfos(), 1, &region->m_postalBlocks);
}

// Blocks are excluded by the cells the area covers, not by their own outlines, so a block just
// beside the area can go as well.
void PostalBarBlockStatistics::ExcludeArea(const VL_Quad& area) {
    if (!index || index->IsInvalid()) return;
    std::vector<int> ids;
    ItemsUnderArea(*index, area, ids);
    MarkGroupUsed(ids);
}

void PostalBarBlockStatistics::MarkGroupUsed(const std::vector<int>& ids) {
    if (!index) return;
    for (int id : ids) {
        // The flag guards the counter: a block listed twice must lower its cell's count only once,
        // or the search for dense cells would work on wrong numbers.
        if (id < 0 || static_cast<size_t>(id) >= used.size() || used[static_cast<size_t>(id)] == 1) continue;
        index->DecrementPointCount(Block(id).centre);
        used[static_cast<size_t>(id)] = 1;
    }
}

void PostalBarBlockStatistics::SelectBarBand(const std::vector<int>& ids, int angle, std::vector<int>& out) const {
    out.clear();
    if (ids.empty()) return;
    std::vector<VLPoint_<int>> corners;
    for (int id : ids) corners.insert(corners.end(), Block(id).corners, Block(id).corners + 4);
    const BandProjection band(corners, angle, 2.0f);
    std::vector<int> histogram(static_cast<size_t>(band.bins), 0), centreBins;
    for (int id : ids) {
        const CodeConnBlock& b = Block(id);
        // Only one side of the block is projected, chosen by the flag. OrderAlongCode takes its
        // direction from the same side or the one opposite.
        const VLPoint_<int>& p = b.longSidesFirst ? b.corners[1] : b.corners[0];
        const VLPoint_<int>& q = b.longSidesFirst ? b.corners[2] : b.corners[1];
        const int b1 = band.Bin(band.Project(p)), b2 = band.Bin(band.Project(q));
        // Each block adds one to every bin its side spans, so a bin holds the number of blocks
        // crossing that height. The selection below looks at the middle bin only, which lets bars
        // of different heights stay together.
        for (int k = std::min(b1, b2); k <= std::max(b1, b2); ++k) ++histogram[static_cast<size_t>(k)];
        centreBins.push_back((b1 + b2) >> 1);
    }
    int low, high;
    if (!FindBand(histogram, low, high)) return;
    for (size_t i = 0; i < ids.size(); ++i)
        if (centreBins[i] >= low && centreBins[i] <= high) out.push_back(ids[i]);
}

// Sorts the ids in place and returns the direction of the code in degrees, or -1 for fewer than 10
// ids, which also covers an empty band.
int PostalBarBlockStatistics::OrderAlongCode(std::vector<int>& ids, int barAngle) const {
    if (ids.size() < 10) return -1;
    std::vector<std::pair<int, int>> keyed;
    for (int id : ids) keyed.emplace_back(KeyAlongCode(Block(id).centre, barAngle), id);
    const CodeConnBlock& first = Block(ids[0]);
    const int o = first.longSidesFirst ? 0 : 1;
    const VLPoint_<int> &P0 = first.corners[o], &P1 = first.corners[o + 1], &P2 = first.corners[o + 2];
    // The first block's own corner order decides which end the sequence starts from, so the order
    // of the ids agrees with the returned angle.
    const bool ascending = KeyAlongCode(P0, barAngle) < KeyAlongCode(P1, barAngle);
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const std::pair<int, int>& a, const std::pair<int, int>& b) {
        return ascending ? a.first < b.first : a.first > b.first;
    });
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = keyed[i].second;
    // Adding 270 turns the side's direction back by 90 degrees: 90 becomes 0.
    return (DirectionAngleOf(P2.x - P1.x, P2.y - P1.y) % 360 + 270) % 360;
}

// A result of -1 has two meanings: with exhausted set there is nothing left to search, otherwise
// just this attempt failed and the next call goes on with what remains free.
int PostalBarBlockStatistics::NextBarGroup(ContourBlockZone& group) {
    group.blocks.clear();
    if (!index || index->IsInvalid()) {
        exhausted = true;
        return -1;
    }
    SpatialIndexCellBox box{0, 0, 0, 0, 0};
    if (!FindDensestCell(*index, kMinBlocksInCell, box)) {
        exhausted = true;
        return -1;
    }
    std::vector<int> cell, ids;
    index->CollectCellItems(box.level, box.rowMin, box.colMin, cell);
    for (int id : cell)
        if (id >= 0 && static_cast<size_t>(id) < used.size() && !used[static_cast<size_t>(id)]) ids.push_back(id);
    if (ids.empty()) {
        // Counts without free blocks behind them: the cell is never chosen again.
        index->Cell(box.level, box.rowMin, box.colMin).counter = -1;
        return -1;
    }

    std::vector<int> angles;
    for (int id : ids) angles.push_back(Block(id).angle);
    int mass = 0;
    const int peak = FindAnglePeak(angles, &mass);
    // At least 60 % of the free blocks must lie near the peak: of 20 blocks, 11 are too few. All
    // of them are then marked, so that the next call does not meet the same cell with the same
    // count.
    if (0.6 * static_cast<double>(ids.size()) > mass) {
        MarkGroupUsed(ids);
        return -1;
    }
    std::vector<int> kept;
    for (int id : ids)
        if (AngleDistance180(Block(id).angle, peak) <= 10) kept.push_back(id);

    std::vector<VLPoint_<int>> centres;
    std::vector<float> lengths;
    for (int id : kept) {
        centres.push_back(Block(id).centre);
        lengths.push_back(static_cast<float>(Block(id).length));
    }
    // The blocks' angle is taken as the direction of the pitch, so the bars themselves stand at
    // peak + 90, which is what the ordering gets below.
    const int pitch = FindPitchDirection(centres, lengths, peak);
    std::vector<int> selected;
    SelectBarBand(kept, pitch, selected);
    const int angle = OrderAlongCode(selected, (peak + 90) % 180);
    // Ten blocks are enough for OrderAlongCode but not here, where at least 11 are needed. Only
    // the kept blocks are marked on failure; those at other angles stay free for a later group.
    if (angle < 0 || selected.size() <= 10) {
        MarkGroupUsed(kept);
        return -1;
    }
    group.blocks.assign(selected.begin(), selected.end());
    return angle;
}

// ---------------------------------------------------------------------------------------------
// Lines

void PostalBarLineStatistics::Init(VLContourImg* r) {
    region = r;
    angles.clear();
    midpoints.clear();
    used.clear();
    index.Reset();
    if (!region || !region->m_binaryImage) return;
    width = region->m_binaryImage->Cols();
    height = region->m_binaryImage->Rows();
    // The lines are referenced, not copied. The angles, midpoints and used flags run parallel to
    // the region's list, so that list must stay unchanged while this object is in use.
    lines = &RegionLines(region);
    index = VLRef<VLSpatialIndexOfPolygons>(new VLSpatialIndexOfPolygons(height, width, kLineCellLog2));
    index->InsertSegmentsByMidpoint(*lines);
    for (const VL_ContourLine& l : *lines) {
        angles.push_back(l.GetDirectionAngle() % 180);
        midpoints.push_back(l.midPoint);
    }
    used.assign(lines->size(), 0);
}

void PostalBarLineStatistics::ExcludeArea(const VL_Quad& area) {
    if (!index || index->IsInvalid()) return;
    std::vector<int> ids;
    ItemsUnderArea(*index, area, ids);
    MarkLinesUsed(ids);
}

void PostalBarLineStatistics::MarkLinesUsed(const std::vector<int>& ids) {
    if (!index) return;
    for (int id : ids) {
        if (id < 0 || static_cast<size_t>(id) >= used.size() || used[static_cast<size_t>(id)] == 1) continue;
        // The lines were inserted by their midpoints, so the count has to be lowered at the same
        // point.
        index->DecrementPointCount(midpoints[static_cast<size_t>(id)]);
        used[static_cast<size_t>(id)] = 1;
    }
}

void PostalBarLineStatistics::MarkRecordsUsed(const std::vector<PostalBarLineRecord>& records) {
    std::vector<int> ids;
    for (const PostalBarLineRecord& r : records) ids.push_back(r.index);
    MarkLinesUsed(ids);
}

// Works like the block version but with bins of 5 pixels and a stricter choice: the whole span of
// a line must lie in the band. With a band of bins 2 to 6, a line covering 1 to 6 is dropped
// although its middle is inside.
void PostalBarLineStatistics::SelectBarBand(const std::vector<int>& ids, int angle, std::vector<int>& out) const {
    out.clear();
    if (ids.empty() || !lines) return;
    std::vector<VLPoint_<int>> ends;
    for (int id : ids) {
        ends.push_back((*lines)[static_cast<size_t>(id)].start);
        ends.push_back((*lines)[static_cast<size_t>(id)].end);
    }
    const BandProjection band(ends, angle, 5.0f);
    std::vector<int> histogram(static_cast<size_t>(band.bins), 0), lows, highs;
    for (int id : ids) {
        const double centre = band.Project(midpoints[static_cast<size_t>(id)]);
        const double half = 0.5 * (*lines)[static_cast<size_t>(id)].GetLength();
        const int lo = band.Bin(centre - half), hi = band.Bin(centre + half);
        for (int k = lo; k <= hi; ++k) ++histogram[static_cast<size_t>(k)];
        lows.push_back(lo);
        highs.push_back(hi);
    }
    int low, high;
    if (!FindBand(histogram, low, high)) return;
    for (size_t i = 0; i < ids.size(); ++i)
        if (lows[i] >= low && highs[i] <= high) out.push_back(ids[i]);
}

// Tries the angle peaks in turn until one leaves at least 10 lines in a common band. Lines of a
// peak that fails this test are marked used, while peaks with a mass below 10 are passed over and
// their lines stay free.
bool PostalBarLineStatistics::SelectByAnglePeaks(const std::vector<int>& ids, std::vector<int>& out,
                                                 int& peakAngle) {
    std::vector<int> values;
    for (int id : ids) values.push_back(angles[static_cast<size_t>(id)]);
    std::vector<CircularPeak> peaks;
    FindCircularHistogramPeaks(values, 180, 5, 3, peaks);
    for (const CircularPeak& peak : peaks) {
        if (peak.mass < 10) continue;
        std::vector<int> inRange;
        for (int id : ids) {
            const int a = angles[static_cast<size_t>(id)];
            // A range that wraps past 179 consists of two pieces, so one of the two limits is
            // enough there.
            const bool in = peak.end < peak.start ? (a >= peak.start || a <= peak.end)
                                                  : (a >= peak.start && a <= peak.end);
            if (in) inRange.push_back(id);
        }
        std::vector<VLPoint_<int>> centres;
        std::vector<float> lengths;
        for (int id : inRange) {
            centres.push_back(midpoints[static_cast<size_t>(id)]);
            lengths.push_back(static_cast<float>(static_cast<int>((*lines)[static_cast<size_t>(id)].GetLength())));
        }
        // Line angles run along the bars, so the pitch is looked for at right angles to the peak.
        const int pitch = FindPitchDirection(centres, lengths, (peak.position + 90) % 180);
        SelectBarBand(inRange, pitch, out);
        if (out.size() >= 10) {
            peakAngle = peak.position;
            return true;
        }
        MarkLinesUsed(inRange);
    }
    // The last failed peak may have left a few ids behind.
    out.clear();
    return false;
}

// Sorts the lines across the bars, rewrites ids in that order and makes one record for each.
// Positions are measured from the first line, whose direction is also the reference for
// sameDirection.
void PostalBarLineStatistics::BuildBarLineRecords(std::vector<int>& ids, int c,
                                                  std::vector<PostalBarLineRecord>& out) const {
    out.clear();
    if (ids.empty() || !lines) return;
    std::vector<std::pair<int, int>> keyed;
    for (int id : ids) {
        const VLPoint_<int>& m = midpoints[static_cast<size_t>(id)];
        const int key = c == 90 ? m.x : static_cast<int>(m.y - m.x * std::tan(c * kPi / 180.0));
        keyed.emplace_back(key, id);
    }
    const bool descending = c < 91;
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const std::pair<int, int>& a, const std::pair<int, int>& b) {
        return descending ? a.first > b.first : a.first < b.first;
    });
    for (size_t i = 0; i < keyed.size(); ++i) ids[i] = keyed[i].second;
    const int d = (*lines)[static_cast<size_t>(ids[0])].GetDirectionAngle() % 360;
    double m = 1.0;
    if (d != 90 && d != 270) {
        // The keys differ by the vertical gap between two parallel lines; the cosine turns it into
        // the perpendicular distance. Lines at 60 degrees whose keys are 20 apart lie about 10
        // pixels apart. The sign tells which way the first line points, so positions run negative
        // for directions below 180 other than 90.
        m = std::fabs(std::cos(d * kPi / 180.0));
        if (d < 180) m = -m;
    }
    for (size_t i = 0; i < keyed.size(); ++i) {
        PostalBarLineRecord r;
        r.index = keyed[i].second;
        r.position = i == 0 ? 0.0f : static_cast<float>(std::abs(keyed[i].first - keyed[0].first) * m);
        const int diff = std::abs((*lines)[static_cast<size_t>(r.index)].GetDirectionAngle() % 360 - d);
        // Both angles lie in 0..359, so a difference above 270 is a small one across the wrap: 350
        // and 10 differ by 340 and count as the same direction.
        r.sameDirection = (diff < 91 || diff > 270) ? 1 : 0;
        // Pairing is left to a later step. FitAreaToBarLines skips records that are still
        // unpaired.
        r.paired = 0;
        r.pairDistance = -1.0f;
        out.push_back(r);
    }
}

// Unlike the block version, this one moves on to the next dense cell by itself, so false means
// that no cell qualifies any more, that Init had no image to work on, or that an exit was
// requested.
bool PostalBarLineStatistics::NextBarGroup(std::vector<PostalBarLineRecord>& records) {
    records.clear();
    if (!index || index->IsInvalid() || !lines) return false;
    SpatialIndexCellBox box{0, 0, 0, 0, 0};
    while (FindDensestCell(*index, kMinLinesInCell, box)) {
        std::vector<int> cell, ids;
        index->CollectCellItems(box.level, box.rowMin, box.colMin, cell);
        for (int id : cell)
            if (id >= 0 && static_cast<size_t>(id) < used.size() && !used[static_cast<size_t>(id)]) ids.push_back(id);
        std::vector<int> selected;
        int peak = 0;
        if (SelectByAnglePeaks(ids, selected, peak)) {
            BuildBarLineRecords(selected, peak, records);
            return true;
        }
        // A cell whose peaks all failed is never chosen again.
        index->Cell(box.level, box.rowMin, box.colMin).counter = -1;
        // The exit request is looked at after each failed cell, once its counter is already
        // blocked.
        if (VLContourImgBase::IsNeedExiting(region)) return false;
    }
    return false;
}

}  // namespace qtx
}  // namespace velorin
