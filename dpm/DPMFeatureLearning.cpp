// The symbol calibrates itself: the solid L and the clock tracks of a window tell which sides are
// which, and the border cells with the spread of every feature over the window give each
// feature's dark and light levels, or leave the feature out when its values do not split in two.
#include <algorithm>
#include <cmath>

#include "dpm/DPMMeasures.h"
#include "dpm/DPMModuleSteps.h"

namespace velorin {
namespace qtx {

namespace {

// Share of the value count that a histogram peak has to rise by, as handed to BuildValueHistogram:
// 144 values ask for a rise of about 8. Feature 10 is learned with lower shares of its own.
constexpr float kPeakFraction = 0.05555f;

// Cells of side k of the window: 0 top row, 1 right column, 2 bottom row, 3 left column; the
// columns without their corner cells when withCorners is false.
std::vector<const DPMModuleCell*> SideCells(const DPMCellGrid& grid, const DPMGridWindow& w, int k, bool withCorners) {
    // The returned pointers lead into the grid, which has to outlive them. In a window entry the
    // second member picks the outer index of the grid and the first the inner one.
    std::vector<const DPMModuleCell*> out;
    const size_t R = w.size(), C = w[0].size();
    auto cell = [&](size_t r, size_t c) { return &grid[w[r][c].second][w[r][c].first]; };
    if (k == 0 || k == 2) {
        const size_t r = k == 0 ? 0 : R - 1;
        for (size_t c = 0; c < C; ++c) out.push_back(cell(r, c));
    } else {
        const size_t c = k == 3 ? 0 : C - 1;
        // Without corners the walk covers rows 1 to R - 2, so a window of 10 rows gives 8 cells.
        for (size_t r = withCorners ? 0 : 1; withCorners ? r < R : r + 1 < R; ++r) out.push_back(cell(r, c));
    }
    return out;
}

// Cells without features are skipped, so an index into the result does not tell the position on
// the side. The even and odd split in LearnFeatureReferences depends on positions and therefore
// walks the cells itself.
std::vector<float> FeatureValues(const std::vector<const DPMModuleCell*>& cells, int feature) {
    std::vector<float> v;
    for (const DPMModuleCell* c : cells)
        if (c->HasFeatures()) v.push_back(c->features[feature].value);
    return v;
}

// Sums the absolute steps between neighbours, which separates an even side from an alternating
// one: 40, 42, 41, 40 gives 4, while 40, 200, 40, 200 gives 480.
float TotalVariation(const std::vector<float>& v) {
    float s = 0.0f;
    for (size_t k = 1; k < v.size(); ++k) s += std::fabs(v[k] - v[k - 1]);
    return s;
}

// Sum of the histogram's bins p - w .. p + w, clipped to the histogram.
int PeakMass(const std::vector<int>& h, int p, int w) {
    int m = 0;
    for (int b = std::max(0, p - w); b <= std::min(static_cast<int>(h.size()) - 1, p + w); ++b) m += h[b];
    return m;
}

}  // namespace

// Sorts the values in place, and LearnFeatureThresholds relies on that when it reads front() as
// the minimum. With fewer than three values, or a range that gives no bin width, histogram and
// peaks come back empty.
void BuildValueHistogram(std::vector<float>& values, std::vector<int>& histogram, float& binWidth,
                         std::vector<int>& peaks, float fraction) {
    histogram.clear();
    peaks.clear();
    binWidth = 0.0f;
    const int n = static_cast<int>(values.size());
    if (n < 3) return;
    std::sort(values.begin(), values.end());
    const double lo = values.front(), hi = values.back();
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi - lo > 1e7) return;
    // One bin for about ten values, at most 20: 144 values spread over 200 units ask for 14 bins
    // and a width of 200 / 14, rounded to 14. A range so small that the width rounds to 0 gives no
    // histogram.
    const int bins = n > 209 ? 20 : n / 10;
    binWidth = static_cast<float>(RoundHalfAway((hi - lo) / std::max(2, bins)));
    if (binWidth <= 0.0f) return;
    const int width = static_cast<int>(binWidth);
    const int start = static_cast<int>(lo), last = static_cast<int>(hi + 1.0);
    // Exclusive upper ends of the bins; the last one must lie above the largest value. Values 10.4
    // to 52 with width 14 give start 10, last 53 and the ends 24, 38, 52, 66, so 52 falls into the
    // fourth bin.
    std::vector<int> ends;
    for (int e = start + width;; e += width) {
        if (e == last) {
            ends.push_back(e + 1);
            break;
        }
        ends.push_back(e);
        if (e > last) break;
    }
    // An empty bin is added in front and behind, so that a peak in the first or last real bin
    // still has a lower neighbour on both sides.
    std::vector<int> h(ends.size() + 2, 0);
    for (float v : values) {
        const size_t b = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), static_cast<double>(v),
                                                              [](double x, int e) { return x < e; }) -
                                             ends.begin());
        ++h[std::min(b, ends.size() - 1) + 1];
    }
    auto search = [&](float rise) {
        std::vector<double> f(h.begin(), h.end());
        std::vector<int> valleys;
        peaks.clear();
        FindProfileExtrema(f, peaks, valleys, 1, 0, rise, -1.0f);
    };
    search(std::max(2.0f, fraction * static_cast<float>(n)));
    const int B = static_cast<int>(ends.size());
    // A single peak that gathers more than 43% of the values may hide a small second group, so the
    // search is repeated with a lower rise; its result replaces the first one.
    if (peaks.size() == 1) {
        const int w = RoundHalfAway(0.1f * static_cast<float>(B));
        if (static_cast<double>(PeakMass(h, peaks[0], w)) > 0.43 * n) search(std::max(2.0f, 0.03f * static_cast<float>(n)));
    }
    // Takes the padding off again and shifts the peaks by one to match, clamped so that callers
    // can index the histogram with them.
    histogram.assign(h.begin() + 1, h.end() - 1);
    for (int& p : peaks) p = std::max(0, std::min(B - 1, p - 1));
}

// Compares opposite sides by feature 0. When their total variations differ by more than 10 the
// steadier side is the solid one, otherwise the one with the lower mean. Variations of 620 on top
// and 45 at the bottom make side 2 solid and side 0 a clock side.
void DetectFinderSides(DPMDataMatrixDecoder& decoder, const DPMCellGrid& grid, const DPMGridWindow& window) {
    if (!decoder.unit || window.empty() || window[0].empty()) return;
    float mean[4] = {0, 0, 0, 0}, variation[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const std::vector<float> v = FeatureValues(SideCells(grid, window, k, true), 0);
        float deviation = 0.0f;
        ComputeMeanAndDeviation(v, mean[k], deviation);
        variation[k] = TotalVariation(v);
    }
    const bool bottom = std::fabs(variation[0] - variation[2]) > 10.0f ? variation[2] <= variation[0] : mean[2] <= mean[0];
    const bool left = std::fabs(variation[1] - variation[3]) > 10.0f ? variation[3] <= variation[1] : mean[3] <= mean[1];
    // One horizontal and one vertical side end up in either list, the horizontal one first.
    decoder.unit->solidSides = {bottom ? 2 : 0, left ? 3 : 1};
    decoder.unit->clockSides = {bottom ? 0 : 2, left ? 1 : 3};
}

// Estimates the dark level d from the solid sides and the light level l from the clock sides, and
// records the range of both in the block. The flag a tells whether the two solid sides agree. The
// caller must have checked the unit, sized block.features and supplied four border lists, since
// none of this is tested here.
void LearnFeatureReferences(DPMDataMatrixDecoder& decoder, const std::vector<std::vector<const DPMModuleCell*>>& borders,
                            int feature, DPMGridBlock& block, float& d, float& l, bool& a) {
    DPMFeature& rec = block.features[static_cast<size_t>(feature)];
    const std::vector<int>& solid = decoder.unit->solidSides;
    const std::vector<int>& clock = decoder.unit->clockSides;
    auto sideValues = [&](int k) { return k >= 0 && k < 4 ? FeatureValues(borders[k], feature) : std::vector<float>(); };

    std::vector<float> clockValues;
    for (int k : clock) {
        const std::vector<float> v = sideValues(k);
        clockValues.insert(clockValues.end(), v.begin(), v.end());
    }
    // Clock sides mix dark and light cells, so the means of their lowest and highest 30% stand for
    // the two levels, without yet saying which is which.
    float L30 = 0.0f, H30 = 0.0f;
    if (clockValues.size() >= 3) MeanOfExtremes(clockValues, 0.3f, L30, H30);

    std::vector<float> s[2];
    float m[2] = {0, 0}, sd[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        if (k < static_cast<int>(solid.size())) s[k] = sideValues(solid[k]);
        ComputeMeanAndDeviation(s[k], m[k], sd[k]);
    }
    const float am0 = std::fabs(m[0]), am1 = std::fabs(m[1]), as0 = std::fabs(sd[0]), as1 = std::fabs(sd[1]);
    // The zero tests guard the divisions and make a side with zero mean or deviation count as
    // disagreeing. Means 50 and 56 are within 20%; deviations 4 and 7 are not, but differ by less
    // than 5, so these sides agree.
    a = am0 != 0.0f && am1 != 0.0f && sd[0] != 0.0f && sd[1] != 0.0f && std::max(am0, am1) / std::min(am0, am1) < 1.2f &&
        (std::max(as0, as1) / std::min(as0, as1) < 1.2f || std::fabs(sd[0] - sd[1]) < 5.0f);
    // Sorted because front() and back() are read below as minimum and maximum.
    std::sort(s[0].begin(), s[0].end());
    std::sort(s[1].begin(), s[1].end());
    rec.darkMinimum = rec.darkMaximum = 0.0f;
    if (a) {
        d = (m[0] + m[1]) / 2.0f;
        bool any = false;
        for (const std::vector<float>& list : s) {
            if (list.empty()) continue;
            rec.darkMinimum = any ? std::min(rec.darkMinimum, list.front()) : list.front();
            rec.darkMaximum = any ? std::max(rec.darkMaximum, list.back()) : list.back();
            any = true;
        }
    } else {
        // The sides disagree, so one has to be chosen. With means 40 and 120 the centre is 80;
        // clock levels 45 and 200 make 45 the nearer one, side 0 lies closest to it, and d becomes
        // 40.
        const float centre = (m[0] + m[1]) / 2.0f;
        const float c = std::fabs(L30 - centre) < std::fabs(H30 - centre) ? L30 : H30;
        const int side = std::fabs(m[0] - c) < std::fabs(m[1] - c) ? 0 : 1;
        d = m[side];
        if (!s[side].empty()) {
            rec.darkMinimum = s[side].front();
            rec.darkMaximum = s[side].back();
        }
    }
    // Light is the clock level farther from dark, whether higher or lower, so features with either
    // polarity work.
    l = std::fabs(L30 - d) > std::fabs(H30 - d) ? L30 : H30;

    // Widens the dark range by 10% outward; the factor depends on the sign, as -10 has to become
    // -11 and not -9.
    const float low = rec.darkMinimum * (rec.darkMinimum < 0.0f ? 1.1f : 0.9f);
    const float high = rec.darkMaximum * (rec.darkMaximum < 0.0f ? 0.9f : 1.1f);
    struct ClockSide {
        bool judged = false;
        bool usable = true;
        std::vector<float> light;
    } sides[2];
    for (size_t k = 0; k < clock.size() && k < 2; ++k) {
        if (clock[k] < 0 || clock[k] > 3) continue;
        std::vector<float> even, odd;
        const std::vector<const DPMModuleCell*>& cells = borders[clock[k]];
        // Parity follows the position on the side, so a cell without features leaves a gap but
        // does not swap the two groups.
        for (size_t p = 0; p < cells.size(); ++p)
            if (cells[p]->HasFeatures()) (p % 2 == 0 ? even : odd).push_back(cells[p]->features[feature].value);
        const float em = MeanOfLeadingFraction(even, 1.0f), om = MeanOfLeadingFraction(odd, 1.0f);
        // Odd cells are light when they differ from the even ones in the same direction as l from
        // d: with d 40 and l 200, means of 50 even and 190 odd pick odd.
        const bool oddLight = (d > l) == (em > om);
        if (feature == 6 && rec.darkMinimum < 10.0f && rec.darkMaximum < 10.0f && em < 10.0f && om < 10.0f) continue;
        sides[k].judged = true;
        sides[k].light = oddLight ? odd : even;
        const float lm = oddLight ? om : em;
        // With disagreeing solid sides, a clock side whose light mean falls inside the widened
        // dark range is rejected: dark 40 to 60 becomes 36 to 66, so a mean of 62 fails.
        sides[k].usable = a || !(lm > low && lm < high);
    }
    // If both sides were rejected, both are taken back rather than leaving the light range without
    // values.
    if (sides[0].judged && sides[1].judged && !sides[0].usable && !sides[1].usable) sides[0].usable = sides[1].usable = true;
    std::vector<float> light;
    for (const ClockSide& c : sides)
        if (c.judged && c.usable) light.insert(light.end(), c.light.begin(), c.light.end());
    std::sort(light.begin(), light.end());
    rec.lightMinimum = light.empty() ? 0.0f : light.front();
    rec.lightMaximum = light.empty() ? 0.0f : light.back();
    // For feature 6 a light minimum of 0 gives way to the last non-zero value among the lowest
    // 15%: of 20 values starting 0, 0, 12 it becomes 12.
    if (feature == 6 && !light.empty() && light.front() == 0.0f)
        for (size_t k = 0; static_cast<float>(k) / static_cast<float>(light.size()) < 0.15f; ++k)
            if (light[k] > 0.0f) rec.lightMinimum = light[k];
}

// For features 0 to 10 the border references decide the polarity and the histogram over the window
// decides whether the values split in two; the later features get a dark level alone. The solid
// and clock sides must be on the unit beforehand.
void LearnFeatureThresholds(DPMDataMatrixDecoder& decoder, const DPMCellGrid& grid, const DPMGridWindow& window,
                            DPMGridBlock& block) {
    block.features.assign(kDPMFeatureCount, DPMFeature());
    if (!decoder.unit || window.empty() || window[0].empty()) return;
    std::vector<std::vector<const DPMModuleCell*>> borders(4);
    // Rows keep the corners and columns drop them, so a corner cell enters one list and not two.
    for (int k = 0; k < 4; ++k) borders[k] = SideCells(grid, window, k, k == 0 || k == 2);
    std::vector<const DPMModuleCell*> all;
    for (const auto& row : window)
        for (const auto& p : row) all.push_back(&grid[p.second][p.first]);
    bool a = false;
    std::vector<int> h, peaks;
    float binWidth = 0.0f;
    for (int i = 0; i < 11; ++i) {
        float d = 0.0f, l = 0.0f;
        LearnFeatureReferences(decoder, borders, i, block, d, l, a);
        std::vector<float> v = FeatureValues(all, i);
        const float fraction = i == 10 ? (v.size() < 250 ? 0.05f : 0.04f) : kPeakFraction;
        BuildValueHistogram(v, h, binWidth, peaks, fraction);
        const int n = static_cast<int>(v.size());
        // Moves a peak to the middle of its plateau, the adjoining bins within 1.5% of the value
        // count in height. With 144 values the tolerance is 2, so heights 30, 29, 28 in bins 3 to
        // 5 move the peak from 3 to 4.
        const int T = static_cast<int>(0.015 * n);
        for (int& p : peaks) {
            const int G = h[p];
            int lo = p, hi = p;
            while (lo > 0 && std::abs(h[lo - 1] - G) <= T) --lo;
            while (hi + 1 < static_cast<int>(h.size()) && std::abs(h[hi + 1] - G) <= T) ++hi;
            p = (lo + hi) / 2;
        }
        if (peaks.size() > 2) {
            // Sorting by position first lets the stable sort by height settle ties in favour of
            // the lower bin. The last sort restores the position order that p1 - p0 needs.
            std::stable_sort(peaks.begin(), peaks.end());
            std::stable_sort(peaks.begin(), peaks.end(), [&](int x, int y) { return h[x] > h[y]; });
            peaks.resize(2);
            std::sort(peaks.begin(), peaks.end());
        }
        DPMFeature& rec = block.features[i];
        // One peak means no split. Two special cases still take their levels straight from the
        // border, with a fixed score; other features stay disabled.
        if (peaks.size() == 1) {
            if ((i == 7 && a) || (i == 0 && decoder.unit->codeAreaHasNoMarks)) {
                rec.featureId = i;
                rec.enabled = 1;
                rec.darkLevel = d;
                rec.lightLevel = l;
                rec.score = 0.8f;
            }
        } else if (peaks.size() == 2) {
            const int B = static_cast<int>(h.size());
            const int p0 = peaks[0], p1 = peaks[1];
            const float spread = static_cast<float>(p1 - p0) / static_cast<float>(B);
            const int w = RoundHalfAway(static_cast<float>(B) / 10.0f);
            const float mass = static_cast<float>(PeakMass(h, p0, w) + PeakMass(h, p1, w)) / static_cast<float>(n);
            // The peaks must be at least 3 bins and 20% of the histogram apart, with 55% of the
            // values around them. In 15 bins, peaks at 2 and 11 have a spread of 0.6; with a mass
            // of 0.7 the score is 1.3.
            if (p1 - p0 >= 3 && spread >= 0.2f && mass >= 0.55f) {
                // Centre of bin 0, using the same truncated minimum as the histogram: a minimum of
                // 10.4 and width 14 give 17, so a peak in bin 2 stands for 45.
                const float base = static_cast<float>(static_cast<int>(v.front())) + binWidth / 2.0f;
                const float c0 = static_cast<float>(p0) * binWidth + base, c1 = static_cast<float>(p1) * binWidth + base;
                rec.featureId = i;
                rec.enabled = 1;
                rec.darkLevel = l < d ? std::max(c0, c1) : std::min(c0, c1);
                rec.lightLevel = d < l ? std::max(c0, c1) : std::min(c0, c1);
                rec.score = spread + mass;
            }
        }
    }
    for (int i = 11; i < kDPMFeatureCount; ++i) {
        float d = 0.0f, l = 0.0f;
        LearnFeatureReferences(decoder, borders, i, block, d, l, a);
        std::vector<float> v = FeatureValues(all, i);
        // Negative values of feature 13 stay out of the histogram, although the border references
        // above have already seen them.
        if (i == 13) v.erase(std::remove_if(v.begin(), v.end(), [](float x) { return x < 0.0f; }), v.end());
        BuildValueHistogram(v, h, binWidth, peaks, kPeakFraction);
        DPMFeature& rec = block.features[i];
        rec.featureId = i;
        if (peaks.empty() || peaks.size() > 2) continue;
        const float base = static_cast<float>(static_cast<int>(v.front())) + binWidth / 2.0f;
        std::vector<float> c;
        for (int p : peaks) c.push_back(static_cast<float>(p) * binWidth + base);
        float level = c[0];
        // For feature 11 a lone peak nearer to the light reference is the light group, so the dark
        // reference replaces it. Of two peaks the heavier wins, unless it is the lower one and
        // below 10.
        if (i == 11) {
            if (peaks.size() == 1) {
                if (std::fabs(c[0] - l) < std::fabs(c[0] - d)) level = d;
            } else {
                const int w = static_cast<int>(h.size()) / 10;
                const bool first = PeakMass(h, peaks[0], w) > PeakMass(h, peaks[1], w);
                level = first ? c[0] : c[1];
                if (first && c[0] < 10.0f) level = c[1];
            }
        } else if (i == 12 && peaks.size() == 2) {
            // Here the taller single bin decides, not the mass around it, and a level below 50
            // gives way to the upper peak.
            level = h[peaks[0]] > h[peaks[1]] ? c[0] : c[1];
            if (level < 50.0f) level = c[1];
        }
        rec.darkLevel = level;
    }
}

}  // namespace qtx
}  // namespace velorin
