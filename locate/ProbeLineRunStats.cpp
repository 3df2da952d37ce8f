/*
 * Four independent measures of what a line across a binary image met, sharing no state between
 * calls. Runs are split by colour and compared with the mean of their group, pixels along a
 * segment are counted against a value, and run widths go through a histogram whose peak leads to
 * the module size. Input that cannot be rated gives false or 0.
 */
#include "locate/ProbeLineRunStats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velorin {

namespace {

// Each length adds the smaller of itself and the mean over the larger, so 1 means all lengths are
// equal: 2 and 4 around a mean of 3 give (2/3 + 3/4) / 2, about 0.71. The mean must be above 0,
// which the callers test first.
float MeanRatio(const std::vector<int>& lengths, float mean) {
    if (lengths.empty()) return 0.0f;
    float total = 0.0f;
    for (int w : lengths) {
        const float fw = static_cast<float>(w);
        total += fw <= mean ? fw / mean : mean / fw;
    }
    return total / static_cast<float>(lengths.size());
}

}  // namespace

bool JudgeRegularBarRuns(const std::vector<ProbeLineRun>& runs, int* darkCount, int* lightCount, float* darkMean,
                         float* lightMean, bool allowFewDark, float* regularity, int mode) {
    if (regularity) *regularity = 0.0f;
    std::vector<int> dark, light;
    dark.reserve(runs.size());
    light.reserve(runs.size());
    long darkSum = 0, lightSum = 0;
    for (const ProbeLineRun& r : runs) {
        if (r.colour == 0) {
            dark.push_back(r.length);
            darkSum += r.length;
        } else if (r.colour == 255) {
            light.push_back(r.length);
            lightSum += r.length;
        } else {
            return false;
        }
    }
    *darkCount = static_cast<int>(dark.size());
    *lightCount = static_cast<int>(light.size());
    if (dark.size() <= 2 && !allowFewDark) return false;
    const float lm = light.empty() ? 0.0f : static_cast<float>(lightSum) / static_cast<float>(light.size());
    const float dm = dark.empty() ? 0.0f : static_cast<float>(darkSum) / static_cast<float>(dark.size());
    *lightMean = lm;
    *darkMean = dm;

    float lightReg = 1.0f;
    int widest = 0, narrowest = 0;
    if (!light.empty() && lm > 0.0f) {
        lightReg = MeanRatio(light, lm);
        widest = *std::max_element(light.begin(), light.end());
        narrowest = *std::min_element(light.begin(), light.end());
    }
    // Spaces are irregular when the widest exceeds 30 times the narrowest or 30 times the mean
    // bar, so widths of 1 and 31 fail the first test and 1 and 30 pass it. Seven or more bars
    // excuse this.
    const bool irregular = light.empty() || static_cast<long>(widest) > 30L * narrowest ||
                           (!dark.empty() && static_cast<float>(widest) > 30.0f * dm);
    if (irregular && dark.size() < 7) return false;
    // The limit rises with the mean width, because one pixel of rounding weighs more on narrow
    // runs: a mean of 2 needs 0.74, a mean of 8 needs 0.86.
    if (mode != 2 && !light.empty() && lm > 0.0f && lightReg < 0.9 - 0.32 / static_cast<double>(lm)) return false;
    float darkReg = 0.0f;
    if (!dark.empty() && dm > 0.0f) darkReg = MeanRatio(dark, dm);
    if (mode != 1 && !dark.empty() && dm > 0.0f && darkReg < 0.9 - 0.32 / static_cast<double>(dm)) return false;
    if (regularity) *regularity = mode == 1 ? lightReg : mode == 0 ? (lightReg + darkReg) * 0.5f : darkReg;
    return true;
}

float GetLinePixelValueRatio(const VLMatrix& binary, const VL_LineSegmentEnhanced& segment, int value, bool shifted,
                             int shift) {
    VL_LineSegmentEnhanced copy = segment;
    int rounds = 1;
    if (shifted) {
        copy.Shift(1, shift);
        rounds = 3;
    }
    const int cols = binary.Cols(), rows = binary.Rows();
    auto inside = [&](const VLPoint_<int>& p) { return p.x >= 0 && p.x < cols && p.y >= 0 && p.y < rows; };
    float best = 0.0f;
    std::vector<VLPoint_<int>> points;
    // With shifted set, the copy starts one shift to one side and every later round moves it one
    // shift back, which covers that side, the segment itself and the other side. A position with
    // an end outside the image is skipped, not clipped.
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) copy.Shift(3, shift);
        if (!inside(copy.start) || !inside(copy.end)) continue;
        points.clear();
        copy.GetPixelPoints(points, 0, 1, -1);
        if (points.empty()) continue;
        int matches = 0;
        for (const VLPoint_<int>& p : points)
            if (binary.Ptr(p.y)[p.x] == value) ++matches;
        best = std::max(best, static_cast<float>(matches) / static_cast<float>(points.size()));
    }
    return best;
}

int EstimateModuleSizeFromRunWidths(const std::vector<int>& widths, int first, int last, int minCount,
                                    float* moduleSize, bool dampShort, float tolerance) {
    if (first < 0 || last < 0) {
        first = 0;
        last = static_cast<int>(widths.size()) - 1;
    }
    if (last >= static_cast<int>(widths.size())) return 0;
    const int n = last - first + 1;
    if (n < minCount || last < first || n <= 0) return 0;
    long sum = 0;
    int largest = 0;
    for (int i = first; i <= last; ++i) {
        // Negative widths are refused because the widths serve as histogram indices below.
        if (widths[i] < 0) return 0;
        sum += widths[i];
        largest = std::max(largest, widths[i]);
    }
    if (sum == 0) return 0;
    std::vector<int> hist(static_cast<size_t>(largest) + 1, 0);
    for (int i = first; i <= last; ++i) ++hist[widths[i]];

    const int bins = static_cast<int>(hist.size());
    int peak = 0, best = 0, ties = 0;
    // The first pass looks for a single most common width; if several tie, the second adds the
    // neighbouring bins. Widths 2, 2, 3, 3, 4 tie at 2 and 3, then the window around 3 holds all
    // five and wins.
    for (int h = 0; h <= 1; ++h) {
        ties = 0;
        for (int i = 0; i < bins; ++i) {
            int s = 0;
            for (int k = std::max(0, i - h); k <= std::min(bins - 1, i + h); ++k) s += hist[k];
            if (s > best) {
                best = s;
                peak = i;
                ties = 1;
            } else if (hist[i] == best) {
                ++ties;
            }
        }
        if (ties == 1) break;
    }
    // The average is taken over half the peak to either side, or over 2 bins for peaks of 1 to 3.
    // The five widths above average 2.8.
    const int r = peak > 3 ? static_cast<int>(std::lround(peak / 2.0)) : (peak == 0 ? 0 : 2);
    long weighted = 0, count = 0;
    for (int k = std::max(0, peak - r); k <= std::min(bins - 1, peak + r); ++k) {
        weighted += static_cast<long>(k) * hist[k];
        count += hist[k];
    }
    if (count == 0) return 0;
    const float m = static_cast<float>(weighted) / static_cast<float>(count);
    if (m < 0.1f) return 0;
    if (moduleSize) *moduleSize = m;
    const float tol = tolerance > 0.0f ? m * tolerance : 0.3f * m + 0.5f;
    float devTotal = 0.0f;
    long outliers = 0;
    for (int i = first; i <= last; ++i) {
        const float d = std::fabs(static_cast<float>(widths[i]) - m);
        devTotal += d;
        if (d > tol) outliers += widths[i];
    }
    if (static_cast<float>(outliers) > 0.3f * static_cast<float>(sum)) return 0;
    const int u = static_cast<int>((1.0f - devTotal / static_cast<float>(n) / m) * 100.0f + 0.5f);
    if (n >= 10 || !dampShort) return u;
    // Fewer than ten widths lower the score by the square of n / 10: the five widths above score
    // 77, damped to 19.
    const float f = static_cast<float>(n) / 10.0f;
    return static_cast<int>(static_cast<float>(u) * f * f);
}

int GetRunColourPercentage(const std::vector<int>& widths, bool fromFirst) {
    long total = 0;
    for (int w : widths) total += w;
    if (total <= 0) return 0;  // nothing to share
    long part = 0;
    bool dominant = false;
    for (size_t i = fromFirst ? 0 : 1; i < widths.size(); i += 2) {
        part += widths[i];
        // One width of at least half the total is enough: 6, 1, 1, 2 from the first gives 70,
        // while 3, 2, 3, 2 covers 60 percent with no such width and gives 0.
        if (2L * widths[i] >= total) dominant = true;
    }
    const double share = static_cast<double>(part) / static_cast<double>(total);
    if (dominant || share > 0.9) return static_cast<int>(share * 100.0 + 0.5);
    return 0;
}

}  // namespace velorin
