// Bars and spaces of a blurred strip found in its darkness profile, without binarizing.
#include <algorithm>
#include <cmath>

#include "contour/QuadWarp.h"
#include "databar/DataBarFinderSearch.h"
#include "deblur/OnedDebluring.h"
#include "deblur/DeblurStripShare.h"
#include "deblur/OnedDeblurMemo.h"
#include "imaging/GeometricTransforms.h"
#include "locate/ElementWidthScoring.h"

namespace velorin {
namespace qtx {

// Tracks P, the last accepted peak, C, the candidate, and N, the sample after i. C is accepted
// when it stands out from both P and N in the same direction by at least threshold; a difference
// under 30 also needs minGap samples. While the turn after C is still too small, C is held and N
// moves on.
void FindGradientPeaks(const double* values, int n, std::vector<int>& highs, std::vector<int>& lows, int minGap,
                       bool repairLeading, float threshold, float highFloor, float lowCeiling) {
    int P = 0, C = 0;
    bool held = false;
    for (int i = 1; i < n - 1;) {
        if (!held) C = i;
        const int N = i + 1;
        double d1 = values[C] - values[P];
        if (highs.empty()) d1 += threshold / 3.0;
        const double d2 = values[C] - values[N];
        // On a plateau d2 is 0, so the candidate moves on and the last equal sample wins: in 0,
        // 10, 10, 0, 0 with threshold 3.8 and minGap 2 the high is at index 2.
        if (std::fabs(d1) < threshold || (std::fabs(d1) < 30 && C - P < minGap) || d1 * d2 <= 0) {
            held = false;
            ++i;
            continue;
        }
        if (std::fabs(d2) < threshold || (N - C < minGap && std::fabs(d2) < 30)) {
            held = true;
            ++i;
            continue;
        }
        int idx = C;
        if (d1 > 0) {
            if (values[C] <= highFloor) {
                held = false;
                ++i;
                continue;
            }
            for (int j = C + 1; j < N; ++j)
                if (values[j] > values[idx]) idx = j;
            // Two highs can follow each other when the low between them was turned away by
            // lowCeiling. The new one is then higher by at least threshold, so it replaces the old
            // one.
            if (!highs.empty() && !lows.empty() && highs.back() > lows.back()) highs.pop_back();
            highs.push_back(idx);
        } else {
            if (values[C] >= lowCeiling) {
                held = false;
                ++i;
                continue;
            }
            for (int j = C + 1; j < N; ++j)
                if (values[j] < values[idx]) idx = j;
            if (!highs.empty() && !lows.empty() && lows.back() > highs.back()) lows.pop_back();
            lows.push_back(idx);
        }
        P = idx;
        C = N;
        held = true;
        i = N;
    }
    // A last rise without its fall gets the lowest value after it as its closing fall.
    if (!highs.empty() && (lows.empty() || highs.back() > lows.back())) {
        int runMin = 256, at = -1;
        for (int j = highs.back(); j <= n - 2; ++j)
            if (values[j] < runMin) {
                runMin = static_cast<int>(values[j]);
                at = j;
            }
        if (at >= 0) lows.push_back(at);
    }
    if (!repairLeading || highs.empty() || lows.empty()) return;
    // While a low precedes the first high, the stretch from the last such low back to the one
    // before it (or index 0) is searched for its largest positive value, which becomes the new
    // first high. With lows at 20, 40 and 60 and the first high at 50, indices 39 down to 20 are
    // searched. Without a step up of more than 0.3 of threshold the repair ends.
    for (int guard = 0; guard < n && lows[0] < highs[0]; ++guard) {
        size_t k = 0;
        while (k < lows.size() && lows[k] <= highs[0]) ++k;
        int hi = 0, lo = 0;
        if (k < lows.size()) {
            hi = lows[k - 1];
            lo = k >= 2 ? lows[k - 2] : 0;
        }
        if (hi <= lo) break;
        double best = 0;
        int bestAt = 0;
        bool reachedZero = false, rise = false, positive = false;
        for (int j = hi - 1; j >= lo; --j) {
            if (values[j] < 0 && positive) break;
            if (values[j] > 0) positive = true;
            if (values[j] > best) {
                best = values[j];
                bestAt = j;
            }
            if (j == 0) reachedZero = true;
            if (j > 0 && values[j] - values[j - 1] > 0.3 * threshold) rise = true;
        }
        if (!rise) break;
        highs.insert(highs.begin(), bestAt);
        if (reachedZero) break;
    }
}

namespace {

struct CentreRecord {
    int index;
    int kind;  // 0 maximum, 1 minimum
    int before;
    int after;
};

}  // namespace

// Finds bar centres (maxima) and space centres (minima) of a darkness profile. With prune set,
// shallow ripples are dropped and the rest is reduced to a strictly alternating list. extra1 and
// extra2 come back empty.
void FindProfileExtremes(const double* values, int n, std::vector<int>& maxima, std::vector<int>& minima,
                         std::vector<int>& extra1, std::vector<int>& extra2, bool prune, int minGap) {
    maxima.clear();
    minima.clear();
    extra1.clear();
    extra2.clear();
    FindGradientPeaks(values, n, maxima, minima, minGap, false, 3.8f, -256.0f, 256.0f);
    // Minima before the first maximum lie in the quiet zone.
    size_t drop = 0;
    while (drop < minima.size() && !maxima.empty() && minima[drop] <= maxima[0]) ++drop;
    if (maxima.empty()) drop = minima.size();
    minima.erase(minima.begin(), minima.begin() + drop);
    if (!prune) return;

    std::vector<CentreRecord> records;
    for (size_t i = 0; i < std::max(maxima.size(), minima.size()); ++i) {
        if (i < maxima.size()) records.push_back({maxima[i], 0, 0, 0});
        if (i < minima.size()) records.push_back({minima[i], 1, 0, 0});
    }
    for (size_t r = 0; r < records.size(); ++r) {
        if (r > 0 && records[r - 1].kind != records[r].kind)
            records[r].before = static_cast<int>(std::fabs(values[records[r].index] - values[records[r - 1].index]));
        if (r + 1 < records.size() && records[r + 1].kind != records[r].kind)
            records[r].after = static_cast<int>(std::fabs(values[records[r].index] - values[records[r + 1].index]));
    }
    // The first maximum has no neighbour before it, so its rise is measured from the lowest sample
    // in front; left at 0 it would count as shallow on that side.
    if (!records.empty() && records[0].kind == 0 && records[0].before <= 0) {
        double smallest = 256;
        for (int j = 0; j < records[0].index; ++j) smallest = std::min(smallest, values[j]);
        records[0].before = static_cast<int>(values[records[0].index] - smallest);
    }
    std::vector<int> d;
    for (size_t k = 0; k < std::min(maxima.size(), minima.size()); ++k)
        d.push_back(static_cast<int>(values[maxima[k]] - values[minima[k]]));
    if (maxima.empty() || d.empty()) return;
    std::sort(d.begin(), d.end());
    long sum = 0;
    for (size_t k = d.size() / 2; k < d.size(); ++k) sum += d[k];
    // Only the larger half of the drops sets the scale, so ripples do not pull it down. Drops of
    // 10, 80, 100 and 130 give a mean of 115 and a floor of 34.
    const int meanUpper = static_cast<int>(sum / static_cast<long>(d.size() - d.size() / 2));
    const int floor = static_cast<int>(meanUpper * 0.3);
    // An extreme goes only if it is shallow on both sides. This can leave two of one kind side by
    // side, and the next loop reduces such runs to one.
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const CentreRecord& r) { return r.before < floor && r.after < floor; }),
                  records.end());
    for (size_t r = 0; r + 1 < records.size();) {
        CentreRecord& a = records[r];
        const CentreRecord& b = records[r + 1];
        if (a.kind != b.kind) {
            ++r;
            continue;
        }
        // Of two maxima the larger (later on a tie), of two minima the smaller (earlier on a tie).
        const bool keepLater =
            a.kind == 0 ? values[b.index] >= values[a.index] : values[b.index] < values[a.index];
        records.erase(records.begin() + static_cast<long>(keepLater ? r : r + 1));
    }
    maxima.clear();
    minima.clear();
    for (const CentreRecord& r : records) (r.kind == 0 ? maxima : minima).push_back(r.index);
}

std::pair<int, float> QuantileMean(const std::vector<float>& sorted, float qLow, float qHigh) {
    const int n = static_cast<int>(sorted.size());
    const int hi = std::min(n - 1, static_cast<int>(qHigh * n));
    const int lo = static_cast<int>(qLow * n);
    const int count = hi - lo + 1;
    if (hi < lo || lo < 0) return {count, 0.0f};
    float sum = 0;
    for (int i = lo; i <= hi; ++i) sum += sorted[i];
    return {count, sum / count};
}

// The deviation is the mean absolute distance from the mean, not a standard deviation. A negative
// quantile selects the whole list, and an empty range gives 0 for both results.
void QuantileMeanAndDeviation(const std::vector<float>& sorted, float& mean, float& deviation, float qLow,
                              float qHigh) {
    const int n = static_cast<int>(sorted.size());
    int lo = 0, hi = n - 1;
    if (qLow > -0.0001f && qHigh > -0.0001f) {
        lo = static_cast<int>(qLow * n);
        hi = std::min(n - 1, static_cast<int>(qHigh * n));
    }
    mean = deviation = 0;
    if (hi < lo) return;
    for (int i = lo; i <= hi; ++i) mean += sorted[i];
    mean /= (hi - lo + 1);
    for (int i = lo; i <= hi; ++i) deviation += std::fabs(sorted[i] - mean);
    deviation /= (hi - lo + 1);
}

// Derives the least contrast to expect near element u from the edge pairs up to 20 on each side,
// without u itself. The floor is the mean of the lower half less 7 deviations: a mean of 30 and a
// deviation of 2 give 16. With fewer than 16 pairs it is -1, which no contrast falls below.
float LocalContrastFloor(const std::vector<DeblurEdge>& edges, int u, const double* slope) {
    const int E = static_cast<int>(edges.size());
    const int hi = u + 20 < E ? u + 20 : E - 1;
    int lo = std::max(0, hi - 40);
    if (lo % 2) ++lo;
    std::vector<float> values;
    for (int i = lo; i <= hi; ++i)
        if (i != u && i + 1 < E)
            values.push_back(static_cast<float>(std::fabs(slope[edges[i].index] - slope[edges[i + 1].index])));
    if (values.size() < 16) return -1;
    std::sort(values.begin(), values.end());
    float mean, deviation;
    QuantileMeanAndDeviation(values, mean, deviation, 0.0f, 0.5f);
    return mean - 7 * deviation;
}

// Rates how steeply the profile climbs from space to bar, from 0 for flat to 100 for a jump
// between two samples. True means a mean rating under 75, which ExtractElements treats as blurred.
// If centres are missing, the mean levels lie too close or no edge is found, edgeSteepness stays
// -1 and the result is false.
bool OneD_Debluring::MeasureEdgeSteepness() {
    edgeSteepness = -1;
    spaceLevel = 0;
    barLevel = 255;
    const int n = profileLength;
    // Extreme and mean of the profile at the centres (single precision, as accumulated).
    auto levels = [&](const std::vector<int32_t>& centres, bool darkest, float start, float& extreme) {
        float sum = 0;
        extreme = start;
        for (int c : centres) {
            const float v = static_cast<float>(profile[c]);
            extreme = darkest ? std::max(extreme, v) : std::min(extreme, v);
            sum += v;
        }
        return sum / centres.size();
    };
    float meanSpace = 0;
    if (!spaceCentres.empty()) meanSpace = levels(spaceCentres, false, 256, spaceLevel);
    if (barCentres.empty()) return false;
    const float meanBar = levels(barCentres, true, 0, barLevel);
    if (spaceCentres.empty()) return false;
    // Steepness is taken over the middle third between the mean levels. Means of 200 and 50 give m
    // = 50 and the levels 150 and 100.
    const int m = static_cast<int>((meanBar - meanSpace) / 3);
    if (m <= 0) return false;
    const int hi = static_cast<int>(meanBar - m), lo = static_cast<int>(meanSpace + m);
    auto crosses = [&](int i, int level) { return profile[i] <= level && level <= profile[i + 1]; };
    long total = 0;
    int counted = 0;
    int s = -1, other = 0;
    for (int i = 0; i + 1 < n;) {
        if (s < 0) {
            if (crosses(i, hi)) {
                s = i;
                other = lo;
            } else if (crosses(i, lo)) {
                s = i;
                other = hi;
            }
        }
        if (s < 0 || !crosses(i, other)) {
            ++i;
            continue;
        }
        const int e = i;
        bool rise = false, fall = false;
        for (int j = s; j + 1 < e; ++j) {
            if (profile[j + 1] > profile[j]) rise = true;
            if (profile[j + 1] < profile[j]) fall = true;
        }
        ++counted;
        if (rise && fall) {
            // An edge that turns back counts as flat; the scan goes on from its end.
            s = -1;
            continue;
        }
        // Maps the angle of the climb from 0 to 90 degrees onto 0 to 100. Six levels over two
        // samples are a slope of 3, about 71.6 degrees, and count 79. If one pair of samples spans
        // both levels, e equals s and the fixed 100 avoids a division by zero.
        total += e == s ? 100
                        : static_cast<int>(std::atan(std::fabs(profile[s] - profile[e]) / (e - s)) * 200 /
                                           3.141592653);
        s = -1;
        i = e + 1;
    }
    if (counted == 0) return false;
    edgeSteepness = static_cast<int>(total / counted);
    return edgeSteepness < 75;
}

// Takes the level at the first known centre inside the element; lower_bound needs the centres in
// ascending order. Without a centre, the darkest sample of a bar or the lightest of a space is
// used. ink sums darkness over a bar and 255 less darkness over a space.
void OneD_Debluring::ComputeElementLevel(DeblurElement& element, bool isBar) {
    const std::vector<int32_t>& centres = isBar ? barCentres : spaceCentres;
    auto it = std::lower_bound(centres.begin(), centres.end(), element.start);
    if (it != centres.end() && *it <= element.end) {
        element.level = static_cast<float>(profile[*it]);
        element.levelIndex = *it;
    } else {
        double best = isBar ? -1 : 256;
        int at = -1;
        for (int j = element.start; j <= element.end; ++j)
            if (isBar ? profile[j] > best : profile[j] < best) {
                best = profile[j];
                at = j;
            }
        element.level = static_cast<float>(best);
        element.levelIndex = at;
    }
    double ink = 0;
    for (int j = element.start; j <= element.end; ++j) ink += isBar ? profile[j] : 255 - profile[j];
    element.ink = static_cast<float>(ink);
}

void OneD_Debluring::ComputeElementLevels() {
    for (size_t k = 0; k < elements.size(); ++k) {
        DeblurElement& e = elements[k];
        if (e.end < e.start || e.start < 0 || e.end >= profileLength) continue;
        ComputeElementLevel(e, k % 2 == 0);
    }
}

// Returns the index of the first of the five elements a finder covers, or -1. The finder's ends
// may come in either order and are multiplied by stripScaleInt before the search.
int OneD_Debluring::FinderWindowFirstElement(const std::vector<DeblurElement>& list,
                                              const std::pair<float, float>& finder, bool useFitted) const {
    const int n = static_cast<int>(list.size()) - 1;  // the closing record is no element
    auto find = [&](double x) {
        for (int k = 0; k < n; ++k) {
            const double a = useFitted ? list[k].fitStart : list[k].start;
            const double b = useFitted ? list[k].fitEnd : list[k].end;
            if (a <= x && x <= b) return k;
        }
        return -1;
    };
    const double first = std::min(finder.first, finder.second) * stripScaleInt;
    const double last = std::max(finder.first, finder.second) * stripScaleInt;
    // Half a module inside either end, so that a blurred edge does not shift the window.
    const double inset = (last - first) / 30;
    if (!(first > 0) || !(inset > 0)) return -1;
    const int a = find(first + inset), b = find(last - inset);
    // Five elements, after the first of the row.
    return a >= 1 && b == a + 4 ? a : -1;
}

// Averages width / 15 over the finders whose elements match a pattern with a score above 60, or
// gives -1 if none does. The matcher gets integers in hundredths of a sample, so a finder 45
// samples wide is passed with a module of 300.
float OneD_Debluring::EstimateModuleFromDataBarFinders(const std::vector<DeblurElement>& list, bool useFitted) const {
    double sum = 0;
    int used = 0;
    for (const std::pair<float, float>& f : dataBarFinders) {
        // Five elements that read as a finder.
        const int a = FinderWindowFirstElement(list, f, useFitted);
        if (a < 0) continue;
        const int b = a + 4;
        const double width = useFitted ? list[b].fitEnd - list[a].fitStart : list[b].end + 1 - list[a].start;
        if (!(width > 0)) continue;
        int widths[5];
        for (int k = 0; k < 5; ++k) {
            const DeblurElement& e = list[a + k];
            widths[k] = static_cast<int>(std::lround(100 * (useFitted ? e.fitEnd - e.fitStart : e.end - e.start)));
        }
        FinderPatternMatch match;
        bool reversed = false;
        if (!MatchFinderPatternBothWays(kDataBarFinders, 9, static_cast<int>(std::lround(100 * width / 15)), widths,
                                        &match, a % 2 == 1, &reversed) ||
            match.score <= 60) {
            continue;
        }
        sum += width / 15;
        ++used;
    }
    return used > 0 ? static_cast<float>(sum / used) : -1.0f;
}

// Tries the sources in order and returns the first usable one: DataBar finders, the row's known
// span in modules, the pattern estimate for modes 0, 3 and 4, then the mean widths of bars and
// spaces. A negative result means that none worked. The list must end with the closing record,
// which is left out of the widths.
float OneD_Debluring::EstimateModuleWidth(std::vector<DeblurElement>& list, bool useFitted, bool onlyFitCountOne,
                                          float qLow, float qHigh) {
    if (list.empty()) return -1;
    float result = -1;
    if (dataBarValue >= 0 && dataBarContext && !dataBarFinders.empty()) {
        const float fromFinders = EstimateModuleFromDataBarFinders(list, useFitted);
        if (fromFinders > 0) return fromFinders;
    }
    if (rowSpanModules > 0 && list.size() >= 3) {
        const DeblurElement &a = list.front(), &b = list[list.size() - 2];  // the last is the closing record
        const double span = useFitted ? b.fitEnd - a.fitStart : b.end + 1 - a.start;
        if (span > 0) return static_cast<float>(span / rowSpanModules);
    }
    if (mode == 0 || mode == 3 || mode == 4) {
        const float fromPatterns = EstimateModuleFromPatterns(list);
        if (fromPatterns >= 0) return fromPatterns;
        result = fromPatterns;
    }
    if (list.size() < 2) return result;
    std::vector<float> bars, spaces;
    for (size_t k = 0; k + 1 < list.size(); ++k) {
        const DeblurElement& e = list[k];
        if (onlyFitCountOne && e.fitCount != 1) continue;
        const float w = useFitted ? static_cast<float>(e.fitEnd - e.fitStart) : static_cast<float>(e.end - e.start + 1);
        if (w > profileLength) continue;
        (k % 2 == 0 ? bars : spaces).push_back(w);
    }
    if (bars.empty() || spaces.empty()) return result;
    std::sort(bars.begin(), bars.end());
    std::sort(spaces.begin(), spaces.end());
    if (qLow < 0 && qHigh < 0) {
        qLow = onlyFitCountOne ? 0.0f : widthQuantileLow;
        qHigh = onlyFitCountOne ? 0.6f : widthQuantileHigh;
    }
    const float bar = QuantileMean(bars, qLow, qHigh).second;
    const float space = QuantileMean(spaces, qLow, qHigh).second;
    // Edges that shift outwards widen bars by what they take from spaces, and averaging cancels
    // this: 3.5 and 2.5 give 3.
    if (bar > 0 && space > 0) return (bar + space) / 2;
    return result;
}

// Finds slope peaks, pairs them into edges, marks doubtful elements, merges those into their
// neighbours and estimates the module. It needs the profile, slope and centres to be set
// beforehand. It returns 0 with moduleWidth set, or 2 with moduleWidth untouched. retryKind 3
// turns on the stricter tests.
int OneD_Debluring::ExtractElements(double& moduleWidth) {
    const bool blurred = MeasureEdgeSteepness();
    const float s = edgeSteepness / 100.0f;
    double largest = 0, smallest = 0;
    for (int i = 0; i < slopeLength; ++i) {
        largest = std::max(largest, slope[i]);
        smallest = std::min(smallest, slope[i]);
    }
    const double maxAbs = std::max(std::fabs(largest), std::fabs(smallest));
    // The threshold grows with the square of the steepness: a largest slope of 60 at steepness 80
    // gives 60 * 0.64 * 0.5 = 19.2. An unmeasured steepness of -1 gives almost 0 and is lifted to
    // 2.7.
    float threshold = static_cast<float>(maxAbs * s * s * 0.5);
    if (threshold <= 2.7f) threshold = 2.7f;
    if (threshold >= 100) threshold = 100;
    std::vector<int> rises, falls;
    const bool strict = retryKind == 3;
    FindGradientPeaks(slope, slopeLength, rises, falls, 2, !strict, threshold, strict ? 0.0f : -256.0f,
                      strict ? 0.0f : 256.0f);
    size_t drop = 0;
    while (drop < falls.size() && !rises.empty() && falls[drop] <= rises[0]) ++drop;
    falls.erase(falls.begin(), falls.begin() + static_cast<long>(std::min(drop, falls.size())));

    if (strict && falls.size() >= 11) {
        // Among nearly equal slope peaks the fall moves right and the next rise left.
        for (size_t k = 0; k + 1 < falls.size() && k + 1 < rises.size(); ++k) {
            // Searches leftwards from the next rise for a local dip less than 3 weaker than the
            // current fall. Against a fall of -12 a dip of -10 qualifies, but one of -8 does not.
            for (int j = rises[k + 1] - 1; j >= falls[k] + 2; --j)
                if (slope[j] < -1 && slope[j] - slope[j + 1] < -0.2 && slope[j] - slope[j - 1] < -0.2 &&
                    slope[falls[k]] - slope[j] > -3) {
                    falls[k] = j;
                    break;
                }
            for (int j = falls[k] + 1; j <= rises[k + 1] - 2; ++j)
                if (j > 0 && slope[j] > 1 && slope[j] - slope[j + 1] > 0 && slope[j] - slope[j - 1] > 0 &&
                    slope[rises[k + 1]] - slope[j] < 3) {
                    rises[k + 1] = j;
                    break;
                }
        }
    }
    std::vector<DeblurEdge> edges;
    // Pairing by position drops an unmatched tail. The falls before the first rise are already
    // gone, so p pairs give 2p - 1 elements, with bars at even positions and at both ends.
    for (size_t i = 0; i < rises.size() && i < falls.size(); ++i) {
        edges.push_back({rises[i], 0});
        edges.push_back({falls[i], 1});
    }
    std::vector<float> contrasts;
    for (size_t i = 0; i + 1 < edges.size(); ++i)
        contrasts.push_back(static_cast<float>(std::fabs(slope[edges[i].index] - slope[edges[i + 1].index])));
    std::sort(contrasts.begin(), contrasts.end());
    // A contrast is the slope difference between neighbouring edges, 35 for a rise of 20 and a
    // fall of -15. The weakest 40 percent are left out of the mean.
    const size_t k0 = static_cast<size_t>(0.4 * contrasts.size());
    float meanUpper = 0;
    if (k0 < contrasts.size()) {
        for (size_t i = k0; i < contrasts.size(); ++i) meanUpper += contrasts[i];
        meanUpper /= (contrasts.size() - k0);
    }
    // The least contrast a valid element may have. On a blurred strip a meanUpper of 45 gives 4.1;
    // on a sharp one it is 30 percent capped at 15, so 40 gives 12 and 60 gives 15.
    const float T = blurred ? (meanUpper < 5 ? 2.0f : (meanUpper - 5) * (meanUpper - 5) * 0.001f + 2.5f)
                            : std::min(meanUpper * 0.3f, 15.0f);

    elements.clear();
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        DeblurElement e;
        e.start = edges[i].index;
        e.end = edges[i + 1].index;
        e.sampledStart = e.start;
        e.sampledEnd = e.end;
        e.fitStart = e.start;
        elements.push_back(e);
    }
    ComputeElementLevels();

    float barMax = 0, barMin = 255, spaceMax = 0, spaceMin = 255;
    int lightSpaces = 0;
    for (size_t k = 0; k < elements.size(); ++k) {
        const float l = elements[k].level;
        if (k % 2 == 0) {
            barMax = std::max(barMax, l);
            barMin = std::min(barMin, l);
        } else {
            spaceMax = std::max(spaceMax, l);
            spaceMin = std::min(spaceMin, l);
            if (l < 80) ++lightSpaces;
        }
    }
    // Outside strict mode the cuts lie at the ends of the scale, so the level tests of the merges
    // pass. In strict mode bar levels from 100 to 200 give a barCut of 125, and space levels from
    // 20 to 70 a spaceCut of 60.
    const float barCut = strict ? barMin + 0.25f * (barMax - barMin) : -255.0f;
    const float spaceCut = strict ? spaceMax - 0.2f * (spaceMax - spaceMin) : 255.0f;
    const bool highContrast = lightSpaces >= 5 && spaceMin < 80 && barMax - spaceMin > 100;

    for (size_t u = 0; u < elements.size(); ++u) {
        DeblurElement& e = elements[u];
        const bool bar = u % 2 == 0;
        const float c = static_cast<float>(std::fabs(slope[e.start] - slope[e.end]));
        bool valid = true;
        if (c < T) {
            valid = false;
        } else if (blurred && c < 0.3f * meanUpper) {
            // Low contrast alone does not rule out an element here: it must also lie below the
            // local floor or have a level unlike its kind. With barMax 200, barMin 100 and
            // spaceMin 50, a bar under 80 or a space over 170 is invalid.
            if (LocalContrastFloor(edges, static_cast<int>(u), slope) > c)
                valid = false;
            else if (bar ? e.level < barMax - 0.8f * (barMax - spaceMin) : e.level > barMin + 0.7f * (barMax - barMin))
                valid = false;
        }
        if (valid) {
            if (bar && highContrast && e.level < 1.2f * spaceMin) valid = false;
            if (!bar && ((highContrast && e.level > 0.78f * barMax) || slope[e.end] < -10)) valid = false;
        }
        if (strict && (std::fabs(slope[e.start]) < 3 || std::fabs(slope[e.end]) < 3)) valid = false;
        e.valid = valid;
    }

    // Invalid elements are merged into their neighbours at the weakest pair of edges.
    auto strength = [&](size_t k) {
        return static_cast<float>(std::fabs(slope[elements[k].start]) + std::fabs(slope[elements[k].end]));
    };
    // True if the slope runs from one edge to the other without a step of more than 0.2 against
    // its general direction. Strict mode asks this of neighbours before a merge.
    auto clean = [&](size_t k) {
        const DeblurElement& e = elements[k];
        if (e.start + 1 > e.end) return true;
        const double sign = slope[std::min(e.start + 1, slopeLength - 1)] - slope[e.end];
        for (int j = e.start + 1; j <= e.end; ++j) {
            const double step = slope[j] - slope[j - 1];
            if (std::fabs(step) > 0.2 && step * sign > 0) return false;
        }
        return true;
    };
    auto levelOf = [&](size_t k) { return elements[k].level; };
    // Each merge removes two adjacent elements, so bars stay at even positions. Only a border of
    // the surviving element moves; its level, ink and valid flag stay as they were.
    for (size_t u = 1; u + 1 < elements.size(); ++u) {
        const DeblurElement& cur = elements[u];
        if (cur.valid) continue;
        const float cPrev = strength(u - 1), cCur = strength(u), cNext = strength(u + 1);
        const size_t last = elements.size() - 1;
        long t = -1;
        // The element with the weakest edges of the three is to vanish: strengths of 30, 12 and 28
        // pick the middle one. The first and last elements have a neighbour on one side only, so
        // if one of them is weakest, the choice falls on the other two. A tie for weakest leaves t
        // at -1 and nothing is merged.
        if (cCur < cPrev && cCur < cNext) {
            t = static_cast<long>(u);
        } else if (cPrev < cCur && cPrev < cNext) {
            t = u - 1 == 0 ? static_cast<long>(cCur < cNext ? u : u + 1) : static_cast<long>(u - 1);
        } else if (cNext < cCur && cNext < cPrev) {
            t = u + 1 == last ? static_cast<long>(cCur < cPrev ? u : u - 1) : static_cast<long>(u + 1);
        }
        if (t < 0) continue;
        const bool bar = u % 2 == 0;
        float L = 255;
        // L limits how strong the edges of a vanishing element may be. Strict mode starts at 5 and
        // allows 8 or 13 only where the typical contrast is high.
        if (strict) {
            L = 5;
            const size_t toward = t == static_cast<long>(u + 1) ? u + 1 : u - 1;
            if (meanUpper > 35 && t != static_cast<long>(u) && !elements[toward].valid) L = 8;
            if (t == static_cast<long>(u) && meanUpper > 60) L = 13;
            const bool neighboursClean =
                t == static_cast<long>(u) ? clean(u - 1) && clean(u + 1) : clean(toward);
            if (!neighboursClean && !(t == static_cast<long>(u) && bar && meanUpper > 60 && cur.level < barCut))
                continue;
        }
        auto weak = [&](size_t k) {
            return std::fabs(slope[elements[k].start]) < L && std::fabs(slope[elements[k].end]) < L;
        };
        if (t == static_cast<long>(u)) {
            if (!weak(u)) continue;
            const float hi = std::max({levelOf(u - 1), levelOf(u), levelOf(u + 1)});
            const float lo = std::min({levelOf(u - 1), levelOf(u), levelOf(u + 1)});
            // Removing a bar turns three elements into one space, so even the darkest must be
            // light enough. Removing a space makes one bar, so even the lightest must be dark
            // enough.
            if (bar ? hi <= spaceCut : lo >= barCut) {
                elements[u - 1].end = elements[u + 1].end;
                elements.erase(elements.begin() + static_cast<long>(u), elements.begin() + static_cast<long>(u) + 2);
            }
        } else if (t == static_cast<long>(u + 1)) {
            if (u + 2 >= elements.size() || !weak(u + 1)) continue;
            const float hi = std::max(levelOf(u), levelOf(u + 1));
            // Here the neighbour vanishes and the joined element keeps the kind of u, so a bar is
            // tested against barCut and a space against spaceCut.
            if (bar ? hi >= barCut : hi <= spaceCut) {
                elements[u + 2].start = elements[u].start;
                elements.erase(elements.begin() + static_cast<long>(u), elements.begin() + static_cast<long>(u) + 2);
            }
        } else {
            if (u < 2 || !weak(u - 1)) continue;
            const float hi = std::max(levelOf(u - 1), levelOf(u));
            if (bar ? hi >= barCut : hi <= spaceCut) {
                elements[u - 2].end = elements[u].end;
                elements.erase(elements.begin() + static_cast<long>(u) - 1, elements.begin() + static_cast<long>(u) + 1);
            }
        }
    }
    if (!elements.empty()) {
        // This record is not an element: its fitStart holds the end of the row, and the width
        // estimators stop one entry before it.
        DeblurElement closing;
        closing.fitStart = elements.back().end;
        closing.level = -1;
        elements.push_back(closing);
    }
    const float m = EstimateModuleWidth(elements, false, false, 0.0f, 0.2f);
    if (m > 0) {
        moduleWidth = m;
        return 0;
    }
    return 2;
}

// Replaces greyStrip with a new matrix, taken from stripShare if there is one. profile and slope
// still describe the old strip until BuildElements computes them again.
void OneD_Debluring::RescaleStrip(double fx, double fy) {
    if (!greyStrip) return;
    if (stripShare) {
        greyStrip = stripShare->Rescaled(*greyStrip, fx, fy);
        return;
    }
    VLRef<VLMatrix> scaled(new VLMatrix());
    scale(greyStrip.Get(), scaled.Get(), greyStrip->IsBinary() ? 0 : 1, fx, fy);
    greyStrip = scaled;
}

// With reset, the elements already found go back to their sampled borders and their counts and
// widths are cleared. Otherwise they are built anew, through memo if it is set.
int OneD_Debluring::PrepareElements(bool reset) {
    if (reset) {
        for (DeblurElement& e : elements) {
            // A slope peak at i lies between samples i and i + 1, so borders 10 and 14 stand for
            // samples 11 to 14. Without the + 1, neighbours would share a sample.
            e.start = e.sampledStart + 1;
            e.end = e.sampledEnd;
            e.count = e.altCount = e.fitCount = 0;
            e.width = e.altWidth = 0;
            e.dirty = true;
            e.fixed = 0;
            e.excluded = e.keepAboveOne = false;
        }
        barSpaceBias = 0;
        return 0;
    }
    return memo ? memo->BuildElements(*this) : BuildElements();
}

// Computes the profile, slope, centres and elements, and rescales the strip at most once to bring
// the module into range. retryKind 3 instead extracts again from the profile and slope already
// held. A return of 2 means no usable strip or profile; a failed extraction still returns 0.
int OneD_Debluring::BuildElements() {
    format = 0;
    double m = 0;
    if (retryKind == 3) {
        elements.clear();
        if (profile && slope) ExtractElements(m);
        if (StopRequested()) return 0;
    } else {
        stripScaleInt = 1;
        bool rescaled = false;
        for (;;) {
            barSpaceBias = 0;
            if (!greyStrip || greyStrip->Cols() < 2) {
                elements.clear();
                return 2;
            }
            const int n = greyStrip->Cols();
            profileArray = stripShare ? stripShare->Profile(*greyStrip)
                                      : ComputeColumnDarknessProfile(greyStrip.Get(), 0, n - 1, 0, greyStrip->Rows() - 1, true);
            if (!profileArray) {
                elements.clear();
                return 2;
            }
            profileLength = n;
            // profile and slope point into profileArray and slopeArray, so the arrays must stay
            // held while the pointers are in use.
            profile = profileArray->Data();
            slopeArray = VLRef<VLArray<double>>(new VLArray<double>(n));
            slope = slopeArray->Data();
            for (int i = 0; i + 1 < n; ++i) slope[i] = profile[i + 1] - profile[i];
            slope[n - 1] = 0;
            slopeLength = profileArray->Length();
            fineCentresReady = false;
            FindProfileExtremes(profile, n, barCentres, spaceCentres, fineBarCentres, fineSpaceCentres, true, 3);
            if (StopRequested()) break;
            if (ExtractElements(m) == 2) break;
            if (!rescaled && m < minModuleWidth) {
                // The factor lifts the module towards minModuleWidth. With a minimum of 4, an m of
                // 1.5 gives 3, while 1.2 gives 3.33, which rounds up to 4 and is cut back to 3. An
                // m below 0.1 gives 2 and skips the division.
                int e = m < 0.1 ? 2 : static_cast<int>(std::ceil(static_cast<float>(minModuleWidth / m)));
                if (e > 3) e = e - 1;
                RescaleStrip(e, e);
                stripScale *= e;
                stripScaleInt *= e;
            } else if (rescaled || m <= 10) {
                break;
            } else {
                RescaleStrip(0.5, 0.5);
                stripScale *= 0.5f;
                stripScaleInt = static_cast<int>(stripScaleInt * 0.5);
            }
            if (StopRequested()) break;
            rescaled = true;
        }
    }
    for (DeblurElement& e : elements) {
        // Merging moved start and end but left the sampled copies behind. They are refreshed here
        // because PrepareElements restores the borders from them on a reset.
        e.sampledStart = e.start;
        e.sampledEnd = e.end;
    }
    return 0;
}

}  // namespace qtx
}  // namespace velorin
