// The re-fit of one blurred code: module width, drift along the code, counts per element and
// the decode sequence with its uncertain elements.
#include <algorithm>
#include <cmath>

#include "deblur/OnedDebluring.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

namespace {

int W(const std::vector<DeblurElement>& e, int k) { return e[k].end + 1 - e[k].start; }
int Span(const std::vector<DeblurElement>& e, int a, int b) { return e[b].end + 1 - e[a].start; }

}  // namespace

int OneD_Debluring::VoteDirection() {
    if (!directionVotes) return 0;
    for (const DirectionVote& v : *directionVotes) {
        if (v.format != format) continue;
        if (format == 2) return v.forwardVotes > v.backwardVotes ? 1 : v.forwardVotes < v.backwardVotes ? -1 : 0;
        if (format == 4 || format == 1) {
            if (v.forwardVotes > 20 || v.backwardVotes > 20) {
                patternFlag = false;
                return v.forwardVotes > v.backwardVotes ? 1 : v.forwardVotes < v.backwardVotes ? -1 : 0;
            }
        }
    }
    return 0;
}

float OneD_Debluring::EstimateModuleFromPatterns(std::vector<DeblurElement>& e) {
    const int N = static_cast<int>(e.size()), n = N - 1;
    bool fits = false;
    switch (format) {
    case 2:
    case 4: fits = N > 14 && n % 6 == 1; break;
    case 160: fits = n == 59; break;
    case 1: fits = N > 19 && N % 10 == 0; break;
    case 256: fits = n == 33; break;
    default: return -1;
    }
    if (!fits) {
        format = 0;
        return -1;
    }
    if (format == 1) {
        float spaces = 0, bars = 0;
        for (int k : {1, 3, 5, 7}) spaces += W(e, k);
        for (int k : {9, 7, 5, 3}) spaces += W(e, N - k);
        for (int k : {0, 2, 4, 6, 8}) bars += W(e, k);
        for (int k : {10, 8, 6, 4, 2}) bars += W(e, N - k);
        barSpaceBias = spaces / 12 - bars / 18;
        return static_cast<float>(Span(e, 0, 8) + Span(e, N - 10, N - 2)) / 30;
    }
    if (format == 2) {
        const int dir = VoteDirection();
        float g, h;
        if (dir > 0) {
            g = static_cast<float>(Span(e, 0, 5) / 11.0);
            h = static_cast<float>(Span(e, N - 8, N - 2) / 13.0);
            float m = 0, l = 0;
            for (int k : {0, 2, 4}) m += W(e, k);
            for (int k : {8, 6, 4, 2}) m += W(e, N - k);
            for (int k : {1, 3, 5}) l += W(e, k);
            for (int k : {7, 5, 3}) l += W(e, N - k);
            m /= 12;
            l /= 12;
            barSpaceBias = 0;
            if (g > 0 && h > 0) barSpaceBias = l - m;
        } else if (dir < 0) {
            g = static_cast<float>(Span(e, 0, 6) / 13.0);
            h = static_cast<float>(Span(e, N - 7, N - 2) / 11.0);
            barSpaceBias = 0;
        } else {
            g = static_cast<float>(Span(e, 0, 5) / 11.0);
            h = static_cast<float>(Span(e, N - 7, N - 2) / 11.0);
            if (h > 2 * g || g > 2 * h) return -1;
            barSpaceBias = 0;
        }
        return g > 0 && h > 0 ? (g + h) / 2 : -1;
    }
    if (format == 4) {
        float h, l;
        if (direction > 0) {
            h = static_cast<float>(Span(e, 0, 5) / 9.0);
            l = static_cast<float>(Span(e, N - 8, N - 2) / 10.0);
        } else if (direction < 0) {
            h = static_cast<float>(Span(e, 0, 6) / 10.0);
            l = static_cast<float>(Span(e, N - 7, N - 2) / 9.0);
        } else {
            return -1;
        }
        return h > 0 && l > 0 ? (h + l) / 2 : -1;
    }
    if (format == 160) {
        float t = 0, v = 0;
        for (int k : {0, 2, 28, 30, 56, 58}) t += W(e, k);
        for (int k : {1, 27, 29, 31, 57}) v += W(e, k);
        t /= 6;
        v /= 5;
        barSpaceBias = (3 * v < t || 3 * t < v) ? 0 : v - t;
        return static_cast<float>(Span(e, 0, 2) + Span(e, 27, 31) + Span(e, 56, 58)) / 11;
    }
    return -1;  // UPC-E has no pattern estimate
}

void OneD_Debluring::MeasureGuardWidths(std::vector<DeblurElement>& e, float guards[3]) {
    const int N = static_cast<int>(e.size());
    if (format == 160 && N >= 59) {
        guards[0] = static_cast<float>(Span(e, 0, 2) / 3.0);
        guards[1] = static_cast<float>(Span(e, 27, 31) / 5.0);
        guards[2] = static_cast<float>(Span(e, 56, 58) / 3.0);
        const int a = W(e, 0) - 1, b = W(e, 2) - 1;
        if (2 * b < a || b > 2 * a) guards[0] = -1;
    } else if (format == 256 && N >= 33) {
        guards[0] = static_cast<float>(Span(e, 0, 2) / 3.0);
        guards[2] = static_cast<float>(Span(e, 30, 32) / 3.0);
        guards[1] = (guards[0] + guards[2]) * 0.5f;
    }
}

// Blur widens narrow bars and narrows narrow spaces alike, but a bar and the space after it
// keep their sum; the narrowest of those sums are two modules.
float OneD_Debluring::EstimateModuleFromEdgePairs() const {
    const int n = static_cast<int>(elements.size()) - 1;
    if (n < 4) return -1;
    std::vector<float> sums;
    for (int k = 0; k + 2 < n; ++k) sums.push_back(static_cast<float>(elements[k + 2].start - elements[k].start));
    sums.push_back(static_cast<float>(elements[n - 1].end - elements[n - 2].start));
    std::sort(sums.begin(), sums.end());
    const float m = QuantileMean(sums, 0.05f, 0.25f).second / 2;
    return m > 0 ? m : -1;
}

// Counts from the sampled edges. Blur moves both edges of a bar (or a space) outward or
// inward, but the distance between two edges of the same kind (bar plus space) stays: those
// pair sums are quantised and the element counts chained from them, the first count chosen
// so that the chain fits the measured widths best. Without a chain that stays within the
// module limits every element is quantised on its own.
void OneD_Debluring::PlaceByQuantizing(const std::vector<double>& moduleWidths) {
    const int n = static_cast<int>(elements.size()) - 1;
    if (n < 1) return;
    std::vector<double> edge(static_cast<size_t>(n) + 1);
    for (int k = 0; k < n; ++k) edge[k] = elements[k].start;
    edge[n] = elements[n - 1].end;
    const int limit = twoWidth ? 3 : std::max(maxBarModules, maxSpaceModules);
    std::vector<int> pairs(static_cast<size_t>(std::max(0, n - 1)));
    for (int k = 0; k + 1 < n; ++k)
        pairs[k] = QuantizeModules(false, 2 * limit, static_cast<float>(edge[k + 2] - edge[k]),
                                   static_cast<float>(moduleWidths[k]))
                       .first;
    std::vector<int> chain(static_cast<size_t>(n)), best;
    double bestCost = 1e30;
    for (int first = 1; first <= limit; ++first) {
        chain[0] = first;
        bool ok = true;
        double cost = 0;
        for (int k = 0; k < n && ok; ++k) {
            if (k > 0) chain[k] = pairs[k - 1] - chain[k - 1];
            ok = chain[k] >= 1 && chain[k] <= limit;
            cost += std::fabs((edge[k + 1] - edge[k]) - chain[k] * moduleWidths[k]) / moduleWidths[k];
        }
        if (ok && cost < bestCost) {
            bestCost = cost;
            best = chain;
        }
    }
    for (int k = 0; k < n; ++k) {
        DeblurElement& e = elements[k];
        const bool bar = k % 2 == 0;
        const float biased = (e.end + 1 - e.start) + (bar ? barSpaceBias / 2 : -barSpaceBias / 2);
        e.moduleWidth = moduleWidths[k];
        if (!best.empty())
            e.fitCount = twoWidth && best[k] >= 2 ? 3 : best[k];
        else
            e.fitCount = QuantizeModules(twoWidth, bar ? maxBarModules : maxSpaceModules, biased,
                                         static_cast<float>(e.moduleWidth))
                             .first;
        e.centre = (edge[k] + edge[k + 1]) / 2.0;
        e.fitStart = e.centre - e.fitCount * e.moduleWidth / 2;
        e.fitEnd = e.centre + e.fitCount * e.moduleWidth / 2;
        e.dirty = false;
    }
}

int OneD_Debluring::Deblur(QTX_CodeArea* areaRecord, int* twoWidthOut, std::vector<DeblurSequenceEntry>& sequenceOut,
                           std::vector<DeblurCandidateGroup>& groupsOut, std::vector<DeblurElementOutput>& elementsOut,
                           int* moduleSizeOut, const uint32_t* formatMasks, int dataBar) {
    if (!greyStrip || !profile) return -1;
    sequenceOut.clear();
    groupsOut.clear();
    elementsOut.clear();
    if (formatMasks && (formatMasks[0] & 0x3F800u)) {
        maxBarModules = maxSpaceModules = 8;
        dataBarValue = dataBar;
        dataBarContext = areaRecord;
    }
    twoWidth = false;
    if (twoWidthOut) *twoWidthOut = 0;
    if (moduleSizeOut) *moduleSizeOut = 0;
    float guards[3] = {-1, -1, -1};
    if (format >= 1) {
        direction = VoteDirection();
        if (format == 4 && direction == 0) return -1;
        if (format == 2) maxBarModules = maxSpaceModules = 4;
    }
    if (elements.empty() || StopTest()) return -1;
    ComputeElementLevels();
    float module = mode == 3 ? EstimateModuleFromPatterns(elements)
                                   : EstimateModuleWidth(elements, false, false, -1.0f, -1.0f);
    if (format == 256 || format == 160) MeasureGuardWidths(elements, guards);
    if (!(module > 0)) return -1;
    if (mode != 3) {
        const float fromPairs = EstimateModuleFromEdgePairs();
        if (fromPairs > 0) module = fromPairs;
    }
    if (mode == 3) patternFlag = true;

    const int N = static_cast<int>(elements.size());
    std::vector<double> moduleWidths(static_cast<size_t>(N), module);
    const double left = guards[0], middle = guards[1], right = guards[2];
    if (left > 0 && std::fabs(left - right) > 0.1 * std::min(left, right)) {
        int L = 0, M = 0, R = 0;
        if (format == 256 && N >= 33) {
            L = (elements[0].start + elements[2].end) >> 1;
            M = (elements[0].start + elements[32].end) >> 1;
            R = (elements[30].start + elements[32].end) >> 1;
        } else if (format == 160 && N >= 59) {
            L = (elements[0].start + elements[2].end) >> 1;
            M = (elements[27].start + elements[31].end) >> 1;
            R = (elements[56].start + elements[58].end) >> 1;
        }
        double slope1 = 0, slope2 = 0;
        if (L != 0 && M != 0 && R != 0 && M != L && R != M) {
            slope1 = (middle - left) / (M - L);
            slope2 = (right - middle) / (R - M);
        } else {
            L = M = 0;
        }
        for (int i = 0; i < N; ++i) {
            const int c = (elements[i].start + elements[i].end) >> 1;
            moduleWidths[i] = i <= 29 ? (c - L) * slope1 + left : (c - M) * slope2 + middle;
            if (!(moduleWidths[i] > 0)) moduleWidths[i] = module;
        }
    }
    if (format == 16 || format == 1) twoWidth = true;
    if (StopTest()) return -1;
    if (mode != 0 && mode != 3 && mode != 5) barSpaceBias = 0;
    for (DeblurElement& e : elements) {
        e.count = e.altCount = e.fitCount = 0;
        e.altWidth = 0;
        e.dirty = true;
    }
    PlaceByQuantizing(moduleWidths);
    for (int k = 0; k + 1 < N; ++k) {
        DeblurElement& e = elements[k];
        const float h = k % 2 == 0 ? barSpaceBias / 2 : -barSpaceBias / 2;
        e.count = e.fitCount;
        e.width = (e.end + 1 - e.start) + h;
        e.altCount = 0;
        e.altWidth = 0;
        if (twoWidth || e.fixed || e.excluded) continue;
        const double d = ((e.end + 1 - e.start) + h) - e.fitCount * e.moduleWidth;
        if (std::fabs(d) > 0.4 * e.moduleWidth) {
            const int c = e.fitCount + (d > 0 ? 1 : -1);
            if (c > 0 && c <= maxBarModules) {
                e.altCount = c;
                e.altWidth = static_cast<float>(e.end + 1 - e.start);
            }
        }
    }
    if (!twoWidth) RefitCharacterSums();
    BuildCandidateGroups(twoWidth, sequenceOut, groupsOut);
    if (twoWidthOut) *twoWidthOut = twoWidth ? 1 : 0;
    if (elements.size() < 2 || StopTest()) return -1;
    float reported = module;
    if (stripScaleInt >= 2) reported /= stripScaleInt;
    if (moduleSizeOut) *moduleSizeOut = static_cast<int>(std::round(reported));
    for (int k = 0; k + 1 < N; ++k) {
        const DeblurElement& e = elements[k];
        elementsOut.push_back({e.count, e.altCount, static_cast<float>(e.fitStart), static_cast<float>(e.fitEnd)});
    }
    return 0;
}

// Characters whose counts do not add up to the format's module sum get single modules moved
// on the elements whose measured width fits the change best; guard and stop patterns take
// their fixed counts.
void OneD_Debluring::RefitCharacterSums() {
    const int n = static_cast<int>(elements.size()) - 1;
    auto shiftTo = [&](int first, int count, int sum) {
        if (first < 0 || first + count > n) return;
        int S = 0;
        for (int k = first; k < first + count; ++k) S += elements[k].count;
        for (int guard = 0; S != sum && guard < 8; ++guard) {
            const int d = S < sum ? 1 : -1;
            int best = -1;
            double bestCost = 1e30;
            for (int k = first; k < first + count; ++k) {
                const DeblurElement& e = elements[k];
                const int c = e.count + d;
                if (e.fixed || c < 1 || c > 4) continue;
                const double cost = std::fabs(e.width - c * e.moduleWidth) - std::fabs(e.width - e.count * e.moduleWidth);
                if (cost < bestCost) {
                    bestCost = cost;
                    best = k;
                }
            }
            if (best < 0) return;
            DeblurElement& e = elements[best];
            e.altCount = e.count;
            e.altWidth = e.width;
            e.count += d;
            e.fitCount = e.count;
            S += d;
        }
    };
    auto fix = [&](int first, const int* counts, int count) {
        if (first < 0 || first + count > n) return;
        for (int k = 0; k < count; ++k) {
            DeblurElement& e = elements[first + k];
            if (e.count != counts[k]) e.altCount = 0;
            e.count = e.fitCount = counts[k];
            e.fixed = 1;
        }
    };
    if ((format == 2 || format == 4) && n % 6 == 1 && n >= 13) {
        const int sum = format == 2 ? 11 : 9;
        const int stop128[7] = {2, 3, 3, 1, 1, 1, 2}, stop93[7] = {1, 1, 1, 1, 4, 1, 1};
        const int* stop = format == 2 ? stop128 : stop93;
        int reversed[7];
        for (int k = 0; k < 7; ++k) reversed[k] = stop[6 - k];
        // The stop pattern lies at the end read forward and at the front read backward.
        int front = 0, back = 0;
        for (int k = 0; k < 7; ++k) {
            front += std::abs(elements[k].count - reversed[k]);
            back += std::abs(elements[n - 7 + k].count - stop[k]);
        }
        const bool forward = direction > 0 || (direction == 0 && back <= front);
        if (forward) {
            fix(n - 7, stop, 7);
            for (int first = 0; first + 6 <= n - 7; first += 6) shiftTo(first, 6, sum);
        } else {
            fix(0, reversed, 7);
            for (int first = 7; first + 6 <= n; first += 6) shiftTo(first, 6, sum);
        }
    } else if (format == 160 && n == 59) {
        const int guard[3] = {1, 1, 1}, middle[5] = {1, 1, 1, 1, 1};
        fix(0, guard, 3);
        fix(27, middle, 5);
        fix(56, guard, 3);
        for (int k = 0; k < 12; ++k) shiftTo(3 + 4 * k + (k >= 6 ? 5 : 0), 4, 7);
    } else if (format == 256 && n == 33) {
        const int guard[3] = {1, 1, 1}, end[6] = {1, 1, 1, 1, 1, 1};
        fix(0, guard, 3);
        fix(27, end, 6);
        for (int k = 0; k < 6; ++k) shiftTo(3 + 4 * k, 4, 7);
    }
}

// Settled elements enter the sequence as values; each element with a second-choice count
// becomes a group of its two counts, the nearer one first.
void OneD_Debluring::BuildCandidateGroups(bool, std::vector<DeblurSequenceEntry>& sequence,
                                          std::vector<DeblurCandidateGroup>& groups) const {
    sequence.clear();
    groups.clear();
    for (size_t k = 0; k + 1 < elements.size(); ++k) {
        const DeblurElement& e = elements[k];
        DeblurSequenceEntry entry;
        entry.value = e.count;
        if (e.altCount > 0 && groups.size() < 16) {
            DeblurCandidateGroup g;
            const double w = e.width;
            const int first = std::fabs(w - e.count * e.moduleWidth) <= std::fabs(w - e.altCount * e.moduleWidth)
                                  ? e.count
                                  : e.altCount;
            const int second = first == e.count ? e.altCount : e.count;
            g.candidates.push_back({{first}, 100});
            g.candidates.push_back({{second}, 50});
            g.numCandidates = 2;
            entry.groupIndex = static_cast<int>(groups.size());
            groups.push_back(g);
        }
        sequence.push_back(entry);
    }
}

}  // namespace qtx
}  // namespace velorin
