// Marks of the work image and their size classes.
#include <algorithm>
#include <climits>

#include "imaging/Contours.h"
#include "scan/StatisticMarksLocator.h"

namespace velorin {
namespace qtx {

// Pulls a far outlier halfway toward the mode: mode 10 with smallest 4 gives 7, while smallest 7
// is above 0.6 * 10 and stays.
int LowSizeBound(int mode, int smallest) {
    return smallest <= 0.6 * mode ? (mode + smallest) >> 1 : smallest;
}

// Counterpart for the upper end, rounding up: mode 10 with largest 15 gives 13, while 14 stays.
int HighSizeBound(int mode, int largest) {
    return largest >= mode + (mode >> 1) ? (largest + mode + 1) >> 1 : largest;
}

// Appends the highest bin outside the known ranges with the range around it, the later bin on a
// tie. Half the peak must reach minCount, so 3 asks for a peak of 6. Repeated calls work down the
// peaks until one returns false.
bool FindHistogramPeakRange(const std::vector<int>& h, std::vector<int>& peaks,
                            std::vector<std::pair<int, int>>& ranges, int binCount, int minCount) {
    binCount = std::min(binCount, static_cast<int>(h.size()));
    if (binCount <= 0) return false;
    int peak = -1;
    for (int b = 0; b < binCount;) {
        bool jumped = false;
        for (const std::pair<int, int>& r : ranges)
            if (b >= r.first && b <= r.second) {
                b = r.second + 1;
                jumped = true;
                break;
            }
        if (jumped) continue;
        if (peak < 0 || h[static_cast<size_t>(b)] >= h[static_cast<size_t>(peak)]) peak = b;
        ++b;
    }
    if (peak < 0) return false;
    const int half = h[static_cast<size_t>(peak)] >> 1;
    if (half < minCount) return false;
    int right = binCount - 1, left = 0;
    for (const std::pair<int, int>& r : ranges) {
        if (r.first > peak) right = std::min(right, r.first);
        if (r.second < peak) left = std::max(left, r.second);
    }
    // A step is taken when the next bin is filled enough and does not rise, or when the current
    // one is above half the peak. Counts 1, 4, 12, 5, 2 with minCount 3 give bins 1 to 3: the 12
    // takes both neighbours, then the outer 1 and 2 fall short of 3.
    auto steps = [&](int from, int to) {
        return (h[static_cast<size_t>(to)] >= minCount && h[static_cast<size_t>(to)] <= h[static_cast<size_t>(from)]) ||
               h[static_cast<size_t>(from)] > half;
    };
    int hi = peak, lo = peak;
    while (hi < right && steps(hi, hi + 1)) ++hi;
    while (lo > left && steps(lo, lo - 1)) --lo;
    peaks.push_back(peak);
    ranges.emplace_back(lo, hi);
    return true;
}

// A later peak joins an earlier one when their ratio lies between 0.8 and 1.2: 10 and 9 merge, 10
// and 8 at 1.25 do not. The earlier value stays, and FindSizePeaks lists peaks by falling count,
// so the more frequent size survives.
void MergeSimilarPeaks(std::vector<std::pair<int, int>>& ranges, std::vector<int>& peaks) {
    for (size_t i = 0; i < peaks.size(); ++i) {
        for (size_t j = i + 1; j < peaks.size();) {
            const float ratio = peaks[j] != 0 ? static_cast<float>(peaks[i]) / static_cast<float>(peaks[j]) : 0.0f;
            if (ratio > 0.8f && ratio < 1.2f) {
                ranges[i].first = std::min(ranges[i].first, ranges[j].first);
                ranges[i].second = std::max(ranges[i].second, ranges[j].second);
                ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(j));
                peaks.erase(peaks.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                ++j;
            }
        }
    }
}

// The size classes of a list of sizes: histogram peaks from the smallest size on, with at least
// three sizes beside each, similar peaks merged.
void FindSizePeaks(const std::vector<int>& sizes, std::vector<int>& peaks, std::vector<std::pair<int, int>>& ranges) {
    if (sizes.empty()) return;
    const int low = *std::min_element(sizes.begin(), sizes.end());
    const int high = *std::max_element(sizes.begin(), sizes.end());
    std::vector<int> hist(static_cast<size_t>(high - low + 1), 0);
    for (int v : sizes) ++hist[static_cast<size_t>(v - low)];
    while (FindHistogramPeakRange(hist, peaks, ranges, static_cast<int>(hist.size()), 3)) {}
    // Bins must become sizes before the merge compares ratios: with low 8, bins 0 and 1 stand for
    // 8 and 9, which merge. The shift covers the whole lists, so both must come in empty.
    for (size_t j = 0; j < peaks.size(); ++j) {
        peaks[j] += low;
        ranges[j].first += low;
        ranges[j].second += low;
    }
    MergeSimilarPeaks(ranges, peaks);
}

// Cells are 32 pixels, so centre (100, 40) falls into row 1, column 3. Centres outside the index
// are ignored.
void QTXStatisticMarksLocator::AddContourToCell(int contour, const VLPoint_<int>& centre) {
    const int row = centre.y >> 5, col = centre.x >> 5;
    if (markIndex->IsInside(0, row, col)) markIndex->Cell(0, row, col).listA.push_back(contour);
}

// markContours and markCentres grow in step because GroupMarksBySize pairs them by position, so
// both must start empty. Returns the smallest accepted width, or INT_MAX when no mark was
// accepted.
int QTXStatisticMarksLocator::DetectMarks(std::vector<int>& markContours) {
    const std::vector<ContourPoints>& set = GetContourSet(false);
    const int shorter = std::min(workImage->Rows(), workImage->Cols());
    int smallest = INT_MAX;
    for (size_t c = 0; c < set.size() && c < contourBoxes.size(); ++c) {
        if (contourDepths[c] & 1) continue;
        const int points = static_cast<int>(set[c].size());
        if (points < 2 || points >= shorter) continue;
        const VLRect& box = contourBoxes[c];
        const int w = box.width, h = box.height;
        const VLPoint_<int> centre(box.x + w / 2, box.y + h / 2);
        // Listed before the shape tests below, so the long bars they refuse are still there for
        // SplitMarkChains.
        AddContourToCell(static_cast<int>(c), centre);
        if (h > 3 * w || w > 3 * h) continue;
        if (points > 4 * std::max(w, h)) continue;
        if (!contoursRebuilt) {
            // The fill test divides by h - 1 and w - 1, so one-pixel boxes leave first. A 10 by 10
            // box needs an area of about 34 out of 81.
            if (w == 1 || h == 1) continue;
            if (ContourArea(set[c], false) / (h - 1) / (w - 1) < 0.42) continue;
        }
        markContours.push_back(static_cast<int>(c));
        markCentres.push_back(centre);
        smallest = std::min(smallest, w);
    }
    return smallest;
}

// Learns size classes from the densest cell alone, sorts the whole list by them, and calls itself
// on marks that fit none. Positions in markContours and centres serve as mark numbers, so the two
// lists must match entry by entry.
void QTXStatisticMarksLocator::GroupMarksBySize(const std::vector<int>& markContours,
                                                const std::vector<VLPoint_<int>>& centres, int depth) {
    const int n = static_cast<int>(std::min(markContours.size(), centres.size()));
    if (n == 0) return;
    markIndex->ResetAndInsertMarks(centres);
    // The wanted count per cell starts at 128, or at a quarter of the marks from 512 on, and
    // halves until a cell meets it. With 600 marks it tries 150, 75 and 37; 18 is under 20 and
    // gives up.
    int t = n < 512 ? 128 : n / 4;
    SpatialIndexCellBox box{0, 0, 0, 0, 0};
    while (t > 0 && markIndex->FindDensestCell(t, box) < 0) t >>= 1;
    if (t < 20) return;

    MarkBlock cell;
    cell.firstRow = cell.lastRow = box.rowMin;
    cell.firstColumn = cell.lastColumn = box.colMin;
    cell.level = box.level;
    std::vector<int> sample;
    CollectBlockMarks(cell, sample);
    auto width = [&](int m) { return contourBoxes[static_cast<size_t>(markContours[static_cast<size_t>(m)])].width; };
    auto height = [&](int m) { return contourBoxes[static_cast<size_t>(markContours[static_cast<size_t>(m)])].height; };
    if (sample.empty()) return;
    std::vector<int> widths;
    for (int m : sample) widths.push_back(width(m));
    std::vector<int> widthPeaks;
    std::vector<std::pair<int, int>> widthRanges;
    FindSizePeaks(widths, widthPeaks, widthRanges);

    std::vector<MarkGroup> built;
    for (const std::pair<int, int>& wr : widthRanges) {
        std::vector<int> inRange, heights;
        for (int m : sample)
            if (width(m) >= wr.first && width(m) <= wr.second) {
                inRange.push_back(m);
                heights.push_back(height(m));
            }
        if (inRange.empty()) continue;
        std::vector<int> heightPeaks;
        std::vector<std::pair<int, int>> heightRanges;
        FindSizePeaks(heights, heightPeaks, heightRanges);

        for (size_t k = 0; k < heightRanges.size(); ++k) {
            const std::pair<int, int>& hr = heightRanges[k];
            // Counted again for this height class alone, so the width mode and limits come from
            // marks that match in both sizes.
            std::vector<int> wh(static_cast<size_t>(wr.second - wr.first + 1), 0);
            for (int m : inRange)
                if (height(m) >= hr.first && height(m) <= hr.second) ++wh[static_cast<size_t>(width(m) - wr.first)];
            int fullest = -1, first = -1, last = -1;
            for (size_t b = 0; b < wh.size(); ++b) {
                if (wh[b] == 0) continue;
                if (first < 0) first = static_cast<int>(b);
                last = static_cast<int>(b);
                if (fullest < 0 || wh[b] >= wh[static_cast<size_t>(fullest)]) fullest = static_cast<int>(b);
            }
            if (fullest < 0) continue;
            MarkGroup g;
            g.widthMode = wr.first + fullest;
            g.widthLow = LowSizeBound(g.widthMode, wr.first + first);
            g.widthHigh = HighSizeBound(g.widthMode, wr.first + last);
            g.heightMode = heightPeaks[k];
            g.heightLow = LowSizeBound(g.heightMode, hr.first);
            g.heightHigh = HighSizeBound(g.heightMode, hr.second);
            built.push_back(g);
        }
    }
    if (built.empty()) return;

    // groups, groupMarks and the two histogram lists are parallel and must have equal length on
    // entry; this level's entries begin at base.
    const size_t base = groups.size();
    for (const MarkGroup& g : built) {
        groupMarks.emplace_back();
        groupWidthHistograms.emplace_back(static_cast<size_t>(g.widthHigh - g.widthLow + 1), 0);
        groupHeightHistograms.emplace_back(static_cast<size_t>(g.heightHigh - g.heightLow + 1), 0);
    }
    std::vector<int> leftoverContours;
    std::vector<VLPoint_<int>> leftoverCentres;
    for (int m = 0; m < n; ++m) {
        const int w = width(m), h = height(m);
        bool joined = false;
        for (size_t k = 0; k < built.size(); ++k) {
            const MarkGroup& g = built[k];
            // Size windows may overlap, and a mark joins each group it fits; only marks that fit
            // none are left over.
            if (w < g.widthLow || w > g.widthHigh || h < g.heightLow || h > g.heightHigh) continue;
            groupMarks[base + k].push_back(centres[static_cast<size_t>(m)]);
            ++groupWidthHistograms[base + k][static_cast<size_t>(w - g.widthLow)];
            ++groupHeightHistograms[base + k][static_cast<size_t>(h - g.heightLow)];
            joined = true;
        }
        if (!joined) {
            leftoverContours.push_back(markContours[static_cast<size_t>(m)]);
            leftoverCentres.push_back(centres[static_cast<size_t>(m)]);
        }
    }
    // Must come before the recursion, because the next level takes its base from groups.size()
    // while groupMarks has already grown.
    groups.insert(groups.end(), built.begin(), built.end());
    // Each level regroups fewer marks, so the recursion stays shallow; the bound only guards
    // against a pathological image.
    const size_t left = leftoverContours.size();
    if (ShouldRegroupLeftovers(left) && depth < 16) GroupMarksBySize(leftoverContours, leftoverCentres, depth + 1);
}

}  // namespace qtx
}  // namespace velorin
