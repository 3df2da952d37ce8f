/*
 * Finds peaks, clusters and dominant values in integer histograms, both on a circle, where the
 * last bin borders the first, and on a line. The cluster entry points build a histogram, call
 * FindNextCluster until it finds nothing more and then sum the counts. The dominant-value
 * functions for histograms start from a list of peaks, measure the run of tall bins around a peak
 * with SumCircularRun and turn the mass and width of the runs into a score. FindDominantColour
 * does this for three channels and compares the results. No state is kept between calls.
 */
#include "imaging/CircularHistogram.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/VLObject.h"
#include "imaging/ProfileAnalyzer.h"

namespace velorin {

namespace {

// The % operator keeps the sign of the dividend, so -1 % 256 is -1; adding the period turns it
// into bin 255.
inline int Mod(int v, int period) {
    v %= period;
    return v < 0 ? v + period : v;
}

// Scores travel as signed bytes.
inline int AsScore(int v) { return static_cast<int>(static_cast<signed char>(v)); }

}  // namespace

// Appends the peaks to out in bin order without clearing it and returns the highest one, the first
// of equals, or -1 if there is none. With five bins or fewer the comparison window wraps onto the
// bin itself, the strict test fails and no peak is found.
int FindCircularPeaks(std::vector<int>* out, const int* h, int last, int minHeight) {
    if (!out || !h || last < 0) return -1;
    const int n = last + 1;
    int best = -1, bestHeight = 0;
    for (int i = 0; i <= last; ++i) {
        const int v = h[i];
        if (v < minHeight) continue;
        bool ok = true;
        // The test is loose on the left and strict on the right, so of several equal neighbours
        // only the last can pass and a flat top yields one peak.
        for (int k = 1; k <= 5 && ok; ++k)
            ok = v >= h[Mod(i - k, n)] && v > h[Mod(i + k, n)];
        if (!ok) continue;
        if (v == h[Mod(i - 1, n)]) {
            // A plateau counts only when the value before it is lower.
            int j = Mod(i - 2, n);
            int steps = 0;
            // The window sees just five bins back. In a 9 followed by seven 7s, the last 7 passes
            // the window test, and only this walk reaches the 9 and rejects it. The step bound
            // ends the walk on a circle of equal values.
            while (h[j] == v && steps < n) {
                j = Mod(j - 1, n);
                ++steps;
            }
            if (h[j] >= v) continue;
        }
        out->push_back(i);
        if (v > bestHeight) {
            bestHeight = v;
            best = i;
        }
    }
    return best;
}

// Sums the bins at or above threshold around centre in a 256-bin histogram: first upwards from
// centre itself, then downwards from the bin below it. Without wrap, a walk that runs off the end
// leaves its output bound untouched, so callers preset the bounds to 0 and 255. A centre of 256
// means the place past the last bin, which is bin 0 on a circle.
int SumCircularRun(const int* h, int* firstBin, int* lastBin, int centre, int threshold, bool wrap) {
    if (!h) return 0;
    int sum = 0;
    int visited = 0;  // a wrapping walk covers the circle at most once
    if (!(centre == 256 && !wrap)) {
        int p = centre == 256 ? 0 : centre;
        bool ended = false;
        while (visited < 256) {
            if (h[p] < threshold) {
                // The run ends one bin before the failing one. If centre itself fails, this gives
                // the bin below centre, and the downward walk still runs.
                if (lastBin) *lastBin = p == 0 ? 255 : p - 1;
                ended = true;
                break;
            }
            sum += h[p];
            ++visited;
            if (++p == 256) {
                if (!wrap) break;
                p = 0;
            }
        }
        // No bin failed on the whole circle, so the run ends just below its start: centre 10 gives
        // last bin 9 and, at the end of the function, first bin 10.
        if (!ended && wrap && lastBin) *lastBin = Mod((centre == 256 ? 0 : centre) - 1, 256);
    }
    if (centre == 0 && !wrap) return sum;
    int p = centre == 0 ? 255 : centre - 1;
    // The count carries on from the upward walk, so a full circle is not summed a second time.
    while (visited < 256) {
        if (h[p] < threshold) {
            if (firstBin) *firstBin = p == 255 ? 0 : p + 1;
            return sum;
        }
        sum += h[p];
        ++visited;
        if (--p < 0) {
            if (!wrap) return sum;
            p = 255;
        }
    }
    if (firstBin) *firstBin = centre == 256 ? 0 : centre;
    return sum;
}

// Returns the middle value of the largest group found within tolerance of a seed, or -1 for an
// empty list or a bad period. The caller's list is sorted in place and, when the group spans the
// seam and takes in every value, it also keeps values shifted below zero.
int FindDominantCircularValue(std::vector<int>* valuesPtr, int period, int tolerance, int* clusterSize) {
    if (!valuesPtr || valuesPtr->empty() || period <= 0) return -1;
    std::vector<int>& values = *valuesPtr;
    std::sort(values.begin(), values.end());
    const int n = static_cast<int>(values.size());

    struct Pass {
        int centre, count, lower, upper, lo, hi;
    };
    auto run = [&](int c) {
        Pass p{c, 1, -1, -1, 0, 0};
        const int v = values[c];
        // With period 360 and tolerance 10, the value 5 gets lo 355 and hi 15; lo above hi marks a
        // window that crosses zero.
        p.lo = v - tolerance;
        if (p.lo < 0) p.lo += period;
        p.hi = v + tolerance;
        if (p.hi >= period) p.hi -= period;
        auto inside = [&](int x) { return p.lo < p.hi ? (x >= p.lo && x <= p.hi) : (x >= p.lo || x <= p.hi); };
        int i = Mod(c - 1, n);
        while (i != c) {
            if (!inside(values[i])) {
                p.lower = Mod(i + 1, n);
                break;
            }
            ++p.count;
            i = Mod(i - 1, n);
        }
        // No value lay outside the window, so the downward walk has already counted the whole list
        // and an upward walk would count it twice. A negative lower therefore means that the group
        // has no edges.
        if (p.lower < 0) return p;
        i = Mod(c + 1, n);
        while (i != c) {
            if (!inside(values[i])) {
                p.upper = Mod(i - 1, n);
                break;
            }
            ++p.count;
            i = Mod(i + 1, n);
        }
        return p;
    };

    Pass taken = run(n / 2);
    // The median is the first seed. If its group holds at most about 70 percent of the values, the
    // smallest value is tried too, and it wins only with a strictly larger group.
    if (taken.count <= 0.7 * n) {
        Pass second = run(0);
        if (second.count > taken.count) taken = second;
    }
    if (clusterSize) *clusterSize = taken.count;

    if (taken.lower >= 0 && taken.upper >= 0) {
        // The group is contiguous in the sorted list, so the middle index is its median, the lower
        // one for an even count.
        if (taken.lower <= taken.upper) return values[(taken.lower + taken.upper) / 2];
        std::vector<int> collected;
        for (int i = taken.lower;; i = Mod(i + 1, n)) {
            int x = values[i];
            // The upper half of the circle moves below zero so that the group sorts in one piece:
            // 350, 355, 2, 4 and 6 with period 360 become -10, -5, 2, 4 and 6, with median 2.
            if (x > period / 2) x -= period;
            collected.push_back(x);
            if (i == taken.upper) break;
        }
        std::sort(collected.begin(), collected.end());
        int r = collected[collected.size() / 2];
        return r < 0 ? r + period : r;
    }
    if (taken.lo > taken.hi) {
        for (int& x : values)
            if (x > period / 2) x -= period;
        std::sort(values.begin(), values.end());
        int& r = values[taken.centre];
        if (r < 0) r += period;
        return r;
    }
    return values[taken.centre];
}

// Takes the tallest bin outside the existing clusters and either widens a cluster whose peak is
// near or appends a new one. Returns false once no free bin reaches minCount. Each success must
// cover the chosen bin, or the caller's loop would pick the same bin again.
bool FindNextCluster(int* h, std::vector<VLAngleCluster>* clusters, int period, bool wrap, int window, int minCount) {
    if (!h || !clusters || period <= 0) return false;
    std::vector<VLAngleCluster>& cl = *clusters;

    int cand = -1, c = 0;
    for (int b = 0; b < period;) {
        bool jumped = false, stop = false;
        for (const VLAngleCluster& k : cl) {
            if (k.first <= k.last) {
                if (b >= k.first && b <= k.last) {
                    b = k.last + 1;
                    jumped = true;
                    break;
                }
            } else if (wrap) {
                if (b <= k.last) {
                    b = k.last + 1;
                    jumped = true;
                    break;
                }
                // A cluster across the seam owns everything from its first bin to the end of the
                // circle, so no free bin can follow.
                if (b >= k.first) {
                    stop = true;
                    break;
                }
            }
        }
        if (stop) break;
        // The scan restarts at the new bin because another cluster may begin right there.
        if (jumped) continue;
        // Among equal bins the last one wins.
        if (h[b] >= c) {
            c = h[b];
            cand = b;
        }
        ++b;
    }
    if (cand < 0 || c < minCount) return false;

    int right = period - 1, left = 0;
    // The limits are the nearest edges of existing clusters on either side of the candidate. On a
    // circle nearness is measured by walking in one direction, so a cluster at bin 5 is 15 ahead
    // of bin 350 when the period is 360.
    if (!wrap) {
        bool haveRight = false;
        for (const VLAngleCluster& k : cl) {
            if (k.first > cand && (!haveRight || k.first < right)) {
                right = k.first;
                haveRight = true;
            }
            if (k.last < cand && k.last > left) left = k.last;
        }
    } else if (!cl.empty()) {
        int bestUp = INT_MAX, bestDown = INT_MAX;
        for (const VLAngleCluster& k : cl) {
            int up = Mod(k.first - cand, period);
            if (up < bestUp) {
                bestUp = up;
                right = k.first;
            }
            int down = Mod(cand - k.last, period);
            if (down < bestDown) {
                bestDown = down;
                left = k.last;
            }
        }
    }

    auto grow = [&](int dir, int limit) {
        int e = cand;
        for (int steps = 0; steps < period && e != limit; ++steps) {
            const int cur = h[e];
            int nextBin = e + dir;
            if (wrap) nextBin = Mod(nextBin, period);
            else if (nextBin < 0 || nextBin >= period) break;
            const int next = h[nextBin];
            // Growth follows falling counts down to half of minCount. After the first step it may
            // also climb again while the current bin is above half the peak: with a peak of 20,
            // going from 12 to 15 is allowed, from 8 to 9 is not.
            const bool step = (next >= minCount / 2 && next <= cur) || (e != cand && cur > c / 2);
            if (!step) break;
            e = nextBin;
        }
        return e;
    };
    const int grownLast = grow(+1, right);
    const int grownFirst = grow(-1, left);

    if (window > 0) {
        for (VLAngleCluster& k : cl) {
            // The plain distance misses neighbours across the seam: bins 355 and 2 are 353 apart,
            // but 360 - 355 + 2 = 7, which is within a window of 10.
            const int d = std::abs(cand - k.peak);
            const bool near = d <= window ||
                              (wrap && (cand + period - k.peak <= window || period - cand + k.peak <= window));
            if (!near) continue;
            if (!wrap) {
                k.first = std::min(k.first, grownFirst);
                k.last = std::max(k.last, grownLast);
                return true;
            }
            const int p2 = period / 2;
            VLAngleCluster merged = k;
            // An edge moves only if the grown edge lies outside it by the shorter way round. With
            // period 360, first 5 and grown first 350, the difference is -345, beyond half the
            // circle, so 350 is taken.
            const int df = merged.first - grownFirst;
            if ((df > 0 && df < p2) || -df > p2) merged.first = grownFirst;
            const int dl = grownLast - merged.last;
            if ((dl > 0 && dl < p2) || -dl > p2) merged.last = grownLast;
            const bool covers = merged.first <= merged.last ? (cand >= merged.first && cand <= merged.last)
                                                            : (cand >= merged.first || cand <= merged.last);
            if (covers) {
                k = merged;
                return true;
            }
            // A merge that cannot take the candidate in would find it again forever: keep it apart.
            break;
        }
    }
    // The count stays 0 here, since the bounds can still widen in later calls; SumClusterCounts
    // fills it in at the end.
    cl.push_back({cand, grownFirst, grownLast, 0});
    return true;
}

namespace {

// Starts at from so that clusters the caller already had in the list are not counted again. Both
// edge bins are included, and the step bound ends the walk after one full circle.
void SumClusterCounts(const int* h, int period, std::vector<VLAngleCluster>* out, size_t from) {
    for (size_t i = from; i < out->size(); ++i) {
        VLAngleCluster& k = (*out)[i];
        int sum = 0;
        for (int b = k.first, steps = 0; steps < period; b = Mod(b + 1, period), ++steps) {
            sum += h[b];
            if (b == k.last) break;
        }
        k.count += sum;
    }
}

void Cluster(int* h, int period, bool wrap, std::vector<VLAngleCluster>* out, int window, int minCount) {
    const size_t from = out->size();
    // Every step either appends a cluster or widens one over new bins; the bound is a safety net.
    for (int guard = 0; guard <= 2 * period; ++guard)
        if (!FindNextCluster(h, out, period, wrap, window, std::max(minCount, 1))) break;
    // The sums are taken only after the last widening, when the bounds are final. Raising minCount
    // to at least 1 above keeps empty bins from forming clusters.
    SumClusterCounts(h, period, out, from);
}

}  // namespace

void FindCircularClusters(const std::vector<int>* angles, std::vector<VLAngleCluster>* out, int period, int window,
                          int minCount) {
    // Angles outside 0 to period - 1 are dropped below, not wrapped.
    if (!angles || !out || period <= 0) return;
    VLRef<VLArray<int>> hist(new VLArray<int>(period));
    for (int a : *angles)
        if (a >= 0 && a < period) ++(*hist)[a];
    Cluster(hist->Data(), period, true, out, window, minCount);
}

void FindLinearClusters(const std::vector<int>* values, std::vector<VLAngleCluster>* out, int window, int minCount) {
    if (!values || !out) return;
    // Starting from 0 gives an empty or all-negative list one empty bin, which yields no cluster.
    // The histogram grows with the largest value.
    int largest = 0;
    for (int v : *values) largest = std::max(largest, v);
    const int bins = largest + 1;
    std::vector<int> hist(bins, 0);
    for (int v : *values)
        if (v >= 0) ++hist[v];
    Cluster(hist.data(), bins, false, out, window, minCount);
}

// Scores how well a 256-bin histogram splits into two or more separate peaks, and leaves the
// surviving peaks in peaksOut in bin order. A return of 0 means that no such split was found, even
// if a single dominant peak was recorded.
int FindDominantHistogramValue(const int* h, std::vector<int>* peaksOut, int maxPeaks, int minHeight,
                               VLColourRecord* record) {
    if (!h) return 0;
    if (record) {
        // Lower 255 with upper 0 is an inverted range that stands for no pair of peaks.
        record->lower = 255;
        record->upper = 0;
    }
    std::vector<int> own;
    std::vector<int>& list = peaksOut ? *peaksOut : own;
    const int best = FindHistogramPeaks(&list, h, minHeight);
    const int n = static_cast<int>(list.size());
    // Peaks spread over fewer than 30 bins count as one. With no peak at all the list ends up
    // holding -1, which FindDominantColour checks for.
    if (n <= 1 || list.back() - list.front() < 30) {
        list.assign(1, best);
        if (n == 1 && record) {
            record->dominant = static_cast<uint8_t>(best);
            record->share = 100;
        }
        return 0;
    }

    // The occupied range runs outwards from the outermost peaks to the first bin at or below 1/64
    // of the tallest peak, for example 100 for a peak of 6400.
    const int level0 = h[best] >> 6;
    int left = 0;
    for (int b = list.front(); b >= 0; --b)
        if (h[b] <= level0) {
            left = b + 1;
            break;
        }
    int right = 255;
    for (int b = list.back(); b <= 255; ++b)
        if (h[b] <= level0) {
            right = b - 1;
            break;
        }
    long long S = 0;
    for (int b = left; b <= right; ++b) S += h[b];
    const int W = right - left + 1;
    if (S <= 0 || W <= 0) return 0;

    std::vector<std::pair<int, int>> ranked;  // {count, bin}
    for (int p : list) ranked.push_back({h[p], p});
    std::sort(ranked.begin(), ranked.end(), [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
        return a.first > b.first;
    });
    std::vector<bool> struck(256, false);
    long long R = S;
    int V = W;
    // A run consists of bins at or above the average count per bin. Peaks are handled from the
    // tallest down, and each accepted run lowers the mass and width from which the next average is
    // taken.
    int L = static_cast<int>(S / V);
    int E = 0;
    long long M = 0;

    for (size_t r = 0; r < ranked.size(); ++r) {
        const int p = ranked[r].second;
        if (struck[p]) continue;
        int f = 0, l = 255;
        const int run = SumCircularRun(h, &f, &l, p, L, false);
        const size_t pos = static_cast<size_t>(std::find(list.begin(), list.end(), p) - list.begin());
        // Peaks inside the same run compete: a taller one strikes p, while equal or lower ones are
        // struck by it. The second loop does the same towards lower bins.
        for (size_t q = pos + 1; q < list.size() && list[q] <= l && !struck[p]; ++q) {
            if (struck[list[q]]) continue;
            if (h[list[q]] > h[p]) struck[p] = true;
            else struck[list[q]] = true;
        }
        for (size_t q = pos; q-- > 0 && list[q] >= f && !struck[p];) {
            if (struck[list[q]]) continue;
            if (h[list[q]] > h[p]) struck[p] = true;
            else struck[list[q]] = true;
        }
        if (struck[p]) continue;
        // A run with less than 1/24 of the total mass, about 4 percent, is too small to keep its
        // peak.
        if (S > 24LL * run) {
            struck[p] = true;
            continue;
        }
        if (r == 0 && record) {
            record->dominant = static_cast<uint8_t>(p);
            record->share = static_cast<uint8_t>(static_cast<int>(100.0f * run / S + 0.5f));
        }
        const int w = l - f + 1;
        // The run is as wide as all the width left, so nothing separates it from other peaks and
        // the histogram is treated as having one.
        if (w == V) {
            list.assign(1, best);
            if (record) {
                record->dominant = static_cast<uint8_t>(best);
                record->share = 100;
            }
            return 0;
        }
        // The first 12 bins of a run are free; only the excess lowers the score.
        E += std::max(0, w - 12);
        M += run;
        R -= run;
        V -= w;
        // Nothing is left to share out once the width is used up.
        L = V > 0 ? static_cast<int>(R / V) : INT_MAX;
    }

    list.erase(std::remove_if(list.begin(), list.end(), [&](int b) { return struck[b]; }), list.end());
    const int k = static_cast<int>(list.size());
    if (k < 2) return 0;

    std::vector<std::pair<int, int>> pairs;
    for (int p : list) pairs.push_back({h[p], p});
    std::sort(pairs.begin(), pairs.end(), [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
        return a.first > b.first;
    });
    if (k >= 3) {
        // With a second-highest count of 100 the cut is 75, so a third peak of 75 goes and one of
        // 76 stays. This affects only the recorded bounds; the list keeps its peaks.
        const int cut = static_cast<int>(0.75 * pairs[1].first + 0.5);
        while (pairs.size() > 2 && pairs.back().first <= cut) pairs.pop_back();
    }
    if (record) {
        const int a = pairs.front().second, b = pairs.back().second;
        record->lower = static_cast<uint8_t>(std::min(a, b));
        record->upper = static_cast<uint8_t>(std::max(a, b));
    }
    // The tallest maxPeaks are kept in bin order; a negative maxPeaks means no limit.
    if (k > maxPeaks && maxPeaks >= 0) {
        std::vector<std::pair<int, int>> byCount;
        for (int p : list) byCount.push_back({h[p], p});
        std::sort(byCount.begin(), byCount.end(), [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
            return a.first > b.first;
        });
        std::vector<bool> keep(256, false);
        for (int i = 0; i < maxPeaks; ++i) keep[byCount[i].second] = true;
        list.erase(std::remove_if(list.begin(), list.end(), [&](int b) { return !keep[b]; }), list.end());
    }
    // Mass in the accepted runs weighs 60 percent and narrowness 40. With 90 percent of the mass
    // in runs and a tenth of the width in excess, the score is 54 + 36 = 90.
    const float score = (0.6f * static_cast<float>(M) / static_cast<float>(S) +
                         0.4f * (1.0f - static_cast<float>(E) / static_cast<float>(W))) * 100.0f + 0.5f;
    return AsScore(static_cast<int>(score));
}

// Expects three 256-bin histograms starting at 256, 768 and 1280 in hist, and accepts a result
// only when the channels agree. bestScore receives the best channel score even when the function
// then returns 0.
int FindDominantColour(const int* hist, signed char* bestScore, int minHeight, VLColourRecord* record) {
    if (!hist) return 0;
    std::vector<int> lists[3];
    VLColourRecord recs[3] = {};
    int scores[3];
    for (int c = 0; c < 3; ++c)
        scores[c] = FindDominantHistogramValue(hist + 256 + 512 * c, &lists[c], 3, minHeight, &recs[c]);

    if (record) {
        const float m = (recs[0].dominant + recs[1].dominant + recs[2].dominant) / 3.0f;
        // Dominant levels of 100, 110 and 120 have mean 110 and average deviation 6.7, so they
        // count as one grey; from 20 on, nothing is recorded as dominant.
        const float dev = (std::fabs(recs[0].dominant - m) + std::fabs(recs[1].dominant - m) +
                           std::fabs(recs[2].dominant - m)) / 3.0f;
        if (dev < 20.0f) {
            record->dominant = static_cast<uint8_t>(m);
            record->share = static_cast<uint8_t>((recs[0].share + recs[1].share + recs[2].share) / 3.0f);
        }
        record->lower = 255;
        record->upper = 0;
    }
    const int best = std::max(scores[0], std::max(scores[1], scores[2]));
    if (bestScore) *bestScore = static_cast<signed char>(best);

    int single = 0;
    for (std::vector<int>& l : lists) {
        // A list holding only "no peak" is as empty as an empty one.
        if (l.empty() || (l.size() == 1 && l[0] < 0)) return 0;
        if (l.size() == 1) ++single;
    }
    auto mean3 = [](int a, int b, int c) { return (a + b + c) / 3.0f; };
    if (single == 0) {
        // Each list has two or three peaks here. If the lengths differ, the longer ones lose their
        // middle peak so that equal positions can be compared.
        if (lists[0].size() != lists[1].size() || lists[1].size() != lists[2].size())
            for (std::vector<int>& l : lists)
                if (l.size() == 3) l.erase(l.begin() + 1);
        const size_t len = std::min(lists[0].size(), std::min(lists[1].size(), lists[2].size()));
        float D = 0.0f;
        for (size_t i = 0; i < len; ++i) {
            const float m = mean3(lists[0][i], lists[1][i], lists[2][i]);
            const float dev = (std::fabs(lists[0][i] - m) + std::fabs(lists[1][i] - m) + std::fabs(lists[2][i] - m)) / 3.0f;
            D = std::max(D, dev);
        }
        if (D > 20.0f) return 0;
        int r = best;
        // Disagreement between 10 and 20 levels scales the score down to as little as half: a
        // deviation of 15 turns 80 into 60.
        if (D > 10.0f) r = static_cast<int>(r * (1.0f - (D - 10.0f) / 20.0f));
        if (record) {
            record->lower = static_cast<uint8_t>(mean3(lists[0].front(), lists[1].front(), lists[2].front()));
            record->upper = static_cast<uint8_t>(mean3(lists[0].back(), lists[1].back(), lists[2].back()));
        }
        return AsScore(r);
    }
    // One channel with a single peak is tolerated only if all three have their last peak at 246 or
    // higher and a share of at least 55. Lower keeps its 255.
    if (single == 1) {
        for (int c = 0; c < 3; ++c)
            if (lists[c].back() < 246 || recs[c].share < 55) return 0;
        if (record) record->upper = static_cast<uint8_t>(mean3(lists[0].back(), lists[1].back(), lists[2].back()));
        return AsScore(best);
    }
    return 0;
}

// Scores one or two hue peaks on a 256-bin circle. With one peak, secondPeak stays -1; with two,
// the outputs are ordered by bin when both pointers are given, so mainPeak need not be the taller.
int FindDominantHue(const int* h, int* mainPeak, int* secondPeak, int minHeight) {
    if (secondPeak) *secondPeak = -1;
    if (mainPeak) *mainPeak = -1;
    if (!h) return 0;
    std::vector<int> list;
    const int best = FindCircularPeaks(&list, h, 255, minHeight);
    if (mainPeak) *mainPeak = best;
    if (best < 0) return 0;

    int second = -1;
    for (int x : list) {
        const int d = std::abs(x - best);
        // Distances above 247 are neighbours across the seam: bins 3 and 252 differ by 249 but lie
        // 7 apart.
        if (d < 10 || d > 247 || h[x] <= 0) continue;
        if (second < 0 || h[x] > h[second]) second = x;
    }
    // A second peak below 1/32 of the main one is ignored.
    if (second >= 0 && h[second] < (h[best] >> 5)) second = -1;

    const int level = h[best] >> 7;
    int W = 256;
    int left = -1;
    for (int b = list.front(), steps = 0; steps < 256; b = Mod(b - 1, 256), ++steps)
        if (h[b] <= level) {
            left = Mod(b + 1, 256);
            break;
        }
    if (left >= 0) {
        int right = Mod(list.back() - 1, 256);
        for (int b = list.back(), steps = 0; steps < 256; b = Mod(b + 1, 256), ++steps)
            if (h[b] <= level) {
                right = Mod(b - 1, 256);
                break;
            }
        W = right - left + 1;
        // A range across the seam gets its width back by adding the circle: left 250 and right 20
        // give 27 bins.
        if (right < left) W += 256;
    }

    long long T = 0;
    for (int b = 0; b < 256; ++b) T += h[b];
    if (T <= 0) return 0;
    auto width = [](int f, int l) { return l < f ? l - f + 1 + 256 : l - f + 1; };
    int f1 = 0, l1 = 255;
    // The threshold is the average count over the occupied width, but at least 3. Taking the width
    // as no less than 30 keeps a narrow range from raising it: 9000 counts over 20 bins give 300,
    // not 450.
    const int run1 = SumCircularRun(h, &f1, &l1, best, std::max<long long>(3, T / std::max(30, W)), true);
    const int w1 = width(f1, l1);
    if (second < 0) {
        const float s = (0.6f * run1 / static_cast<float>(T) +
                         0.4f * (1.0f - static_cast<float>(std::max(0, w1 - 12)) / static_cast<float>(W))) * 100.0f + 0.5f;
        return AsScore(static_cast<int>(s));
    }
    int f2 = 0, l2 = 255;
    // The second run is measured against the average of what the first one left over.
    const int run2 =
        SumCircularRun(h, &f2, &l2, second, std::max<long long>(3, (T - run1) / std::max(30, W - w1)), true);
    const int w2 = width(f2, l2);
    if (secondPeak) *secondPeak = second;
    if (mainPeak && secondPeak && *mainPeak > *secondPeak) std::swap(*mainPeak, *secondPeak);
    const float s = (0.6f * (run1 + run2) / static_cast<float>(T) +
                     0.4f * (1.0f - static_cast<float>(std::max(0, w1 - 12) + std::max(0, w2 - 12)) /
                                        static_cast<float>(W))) * 100.0f + 0.5f;
    return AsScore(static_cast<int>(s));
}

}  // namespace velorin
