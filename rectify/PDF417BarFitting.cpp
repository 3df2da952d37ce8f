// Bar records of a codeword: how far each sits from where its module count puts it, and the
// module counts of a codeword's eight elements fitted to 17 modules.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "pdf417/PDF417CodewordTables.h"
#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

namespace {

// Turns the measured boundaries of codeword elements into bar records and fits their module
// counts. A record stands for a dark bar at an even index and a space at an odd one; its positions
// are profile indices plus origin. PlaceBarsByModuleCount rounds widths to counts, finds centres
// in the darkness profile, derives ideal ends from both and rates each record with a misfit.
// FitBarCountsToCodeword then moves counts one module at a time, and depends on those misfits and
// zeroed adjustment counts being in place first.
float PreviousEnd(const PDFBar* bars, int i) { return i > 0 ? bars[i - 1].idealEnd : static_cast<float>(bars[i].start); }
float NextStart(int count, const PDFBar* bars, int i) {
    return i < count - 1 ? bars[i + 1].idealStart : static_cast<float>(bars[i].end);
}

// Rounds to the nearest count and clamps to 1..6: at width 3.0 a span of 7 gives 2 and a span of 8
// gives 3. A width that is zero, negative or NaN gives 1, which also avoids the division.
int ModulesOfSpan(int start, int end, float moduleWidth) {
    if (!(moduleWidth > 0.0f)) return 1;
    const double m = std::trunc((end - start) / static_cast<double>(moduleWidth) + 0.5);
    return static_cast<int>(std::min(6.0, std::max(1.0, m)));
}

// Cluster 0, 3 or 6 of the codeword the module counts spell; -1 when they spell none.
int CountsCluster(const PDFBar* bars) {
    // Exactly eight records are read, so callers must check the length first.
    std::vector<int32_t> widths(8);
    for (int i = 0; i < 8; ++i) widths[static_cast<size_t>(i)] = bars[i].modules;
    const int32_t symbol = zxing::pdf417::DecodeCodewordFromWidths(widths);
    if (symbol < 0 || zxing::pdf417::LookupCodewordBySymbol(symbol).first < 0) return -1;
    return zxing::pdf417::SymbolCluster(symbol);
}

}  // namespace

// Needs the ideal ends of bar i and of both neighbours. The outer bars have no neighbour on one
// side and use their own measured end there.
void PDF417_Deblur::ComputeBarMisfit(int count, PDFBar* bars, int i) {
    PDFBar& b = bars[i];
    const double prev = PreviousEnd(bars, i), next = NextStart(count, bars, i);
    const double own = 0.5 * (std::fabs(b.idealEnd - static_cast<double>(b.end)) +
                              std::fabs(b.idealStart - static_cast<double>(b.start)));
    // Overlaps count positive and gaps negative, so one module of overlap on the left and one of
    // gap on the right cancel out. A pure shift is charged through the measured ends in own
    // instead.
    const double between = 0.5 * std::fabs((prev - b.idealStart) + (b.idealEnd - next));
    b.misfit = b.moduleWidth > 0.0f ? static_cast<float>((own + between) / b.moduleWidth) : FLT_MAX;
}

// Works on a copy, so bars stay as they are until the caller takes over the result. On success
// tried holds the records from max(0, i - 1) to min(count - 1, i + 1); on failure gain is not
// written.
bool PDF417_Deblur::TryAdjustBarModules(int count, const PDFBar* bars, int i, std::vector<PDFBar>& tried,
                                        float* gain) {
    const PDFBar& b = bars[i];
    const float w = b.moduleWidth;
    if (!(w > 0.0f)) return false;
    // Net free room around the bar in modules. More than 0.2 lets it grow by one, less than -0.2
    // makes it shrink by one, within 1..6.
    const float gaps = (b.idealStart - PreviousEnd(bars, i)) / w + (NextStart(count, bars, i) - b.idealEnd) / w;
    int modules = b.modules;
    if (gaps > 0.2f && modules < 6)
        ++modules;
    else if (gaps < -0.2f && modules > 1)
        --modules;
    else
        return false;
    std::vector<PDFBar> scratch(bars, bars + count);
    PDFBar& c = scratch[static_cast<size_t>(i)];
    c.modules = modules;
    // The centre stays put and both ends move by half a module.
    c.idealStart = c.centre - modules * w * 0.5f;
    c.idealEnd = c.centre + modules * w * 0.5f;
    const int first = std::max(0, i - 1), last = std::min(count - 1, i + 1);
    float drop = 0.0f;
    tried.clear();
    for (int k = first; k <= last; ++k) {
        // The neighbours are rated again too, because their misfit reads this bar's ideal ends;
        // the gain is the drop over all of them.
        ComputeBarMisfit(count, scratch.data(), k);
        drop += bars[k].misfit - scratch[static_cast<size_t>(k)].misfit;
        tried.push_back(scratch[static_cast<size_t>(k)]);
    }
    *gain = drop;
    return true;
}

// Searches greedily and keeps the lowest-misfit state whose counts add up to 17. A negative
// wantedCluster accepts any pattern; otherwise there must be eight bars spelling that cluster. If
// no state qualifies, the bars come back as they went in.
void PDF417_Deblur::FitBarCountsToCodeword(int n, PDFBar* bars, int wantedCluster) {
    if (n < 1) return;
    std::vector<PDFBar> best(bars, bars + n);
    float bestTotal = FLT_MAX;
    int last = 0;
    std::vector<PDFBar> tried, winnerTried;
    // Each pass raises one adjustment count and a bar at 3 is never chosen.
    for (int pass = 0; pass <= 3 * n; ++pass) {
        float total = 0.0f;
        int sum = 0;
        for (int i = 0; i < n; ++i) {
            total += bars[i].misfit;
            sum += bars[i].modules;
        }
        const bool fits = wantedCluster < 0 || (n == 8 && CountsCluster(bars) == wantedCluster);
        if (fits && sum == 17 && total < bestTotal) {
            best.assign(bars, bars + n);
            bestTotal = total;
        }
        // Ten strict passes come first; after that, misfits up to 0.35 modules are tolerated and
        // the search can stop earlier.
        const float threshold = pass < 10 ? 0.0875f : 0.35f;
        int c = -1;
        // Bars with fewer adjustments are looked at first, so one stubborn bar can't take every
        // pass while others still misfit.
        for (int level = 0; level <= 2 && c < 0; ++level) {
            int worst = -1;
            for (int i = 0; i < n; ++i)
                if (bars[i].adjustments == level && (worst < 0 || bars[i].misfit > bars[worst].misfit)) worst = i;
            if (worst >= 0 && bars[worst].misfit > threshold) c = worst;
        }
        if (c < 0) break;
        if (c == last && bars[c].adjustments <= 1) {
            ++bars[c].adjustments;
            continue;
        }
        int winner = -1;
        float winnerGain = 0.0f;
        for (int e = std::max(0, c - 1); e <= std::min(n - 1, c + 1); ++e) {
            float gain = 0.0f;
            if (!TryAdjustBarModules(n, bars, e, tried, &gain)) continue;
            // Each earlier adjustment costs a full module of gain, which steers changes towards
            // untouched bars. The best candidate is taken even if its gain is negative, since the
            // best state is stored separately.
            gain -= static_cast<float>(bars[e].adjustments);
            if (winner < 0 || gain > winnerGain) {
                winner = e;
                winnerGain = gain;
                winnerTried = tried;
            }
        }
        if (winner < 0 || bars[winner].adjustments > bars[c].adjustments) {
            ++bars[c].adjustments;
        } else {
            const int from = std::max(0, winner - 1);
            for (size_t k = 0; k < winnerTried.size(); ++k) bars[from + static_cast<int>(k)] = winnerTried[k];
            // Must follow the copy, because the copied record carries the old count and would
            // overwrite the increase.
            ++bars[winner].adjustments;
        }
        last = c;
    }
    std::copy(best.begin(), best.end(), bars);
}

// Both edge lists need count + 1 entries, as element i runs from edge i to edge i + 1. Centres and
// ideal ends are not set here; PlaceBarCentres supplies them.
void PDF417_Deblur::InitBarsFromEdges(int origin, float moduleWidth, const int* edgesA, const int* edgesB, int count,
                                      PDFBar* barsA, PDFBar* barsB, int* flag) {
    *flag = 0;
    for (int i = 0; i < count; ++i) {
        PDFBar* lists[2] = {barsA, barsB};
        const int* edges[2] = {edgesA, edgesB};
        for (int k = 0; k < 2; ++k) {
            PDFBar& b = lists[k][i];
            b.start = origin + edges[k][i];
            b.end = origin + edges[k][i + 1];
            b.moduleWidth = moduleWidth;
            b.modules = ModulesOfSpan(b.start, b.end, moduleWidth);
        }
    }
}

// Slides a window of c samples over start offsets d..e, cut to the profile, and returns the centre
// of the best position. If no offset remains, it returns the middle of the range plus half a
// window.
float PDF417_Deblur::FindExtremeWindowCentre(const float* profile, int count, bool dark, int c, int d, int e) {
    const int from = std::max(d, 0);
    const int E = count <= e + 1 + c ? count - c - 1 : e + 1;
    if (c < 1 || from >= E) return c / 2.0f + (from + E) / 2.0f;
    std::vector<float> means;
    for (int o = from; o < E; ++o) {
        float sum = 0.0f;
        // Bars are inverted so that the minimum search below serves both bars and spaces.
        for (int t = o; t < o + c; ++t) sum += dark ? 255.0f - profile[t] : profile[t];
        means.push_back(sum / c);
    }
    const size_t bestAt = static_cast<size_t>(std::min_element(means.begin(), means.end()) - means.begin());
    // Offsets within 3 levels of the best form a plateau whose middle is used, so noise doesn't
    // pull the centre to one side. With from 10, plateau offsets 2..4 and window 4 the result is
    // 10 + 3 + 2 = 15.
    const float limit = means[bestAt] + 3.0f;
    size_t lo = bestAt, hi = bestAt;
    while (lo > 0 && means[lo - 1] < limit) --lo;
    while (hi + 1 < means.size() && means[hi + 1] < limit) ++hi;
    return from + (lo + hi) / 2.0f + c / 2.0f;
}

namespace {

// The window is narrower than the element, to stay off its blurred flanks. Both formulas give 8 at
// a width of 12, so there is no jump.
int WindowFor(float expected) {
    return expected >= 12.0f ? static_cast<int>(expected - 4.0f) : static_cast<int>(2.0f * expected / 3.0f);
}

void SetIdealEnds(PDFBar& b) {
    b.idealStart = b.centre - b.modules * b.moduleWidth / 2.0f;
    b.idealEnd = b.centre + b.modules * b.moduleWidth / 2.0f;
}

}  // namespace

// Reads moduleWidth through SetIdealEnds, so it must be set already. Both lists may be the same
// array: the second visit repeats the same result.
void PDF417_Deblur::PlaceBarCentres(const float* profile, int count, int origin, int n, PDFBar* barsA, float w,
                                    PDFBar* barsB, bool useMidpoints) {
    for (int i = 0; i < n; ++i) {
        for (PDFBar* list : {barsA, barsB}) {
            PDFBar& b = list[i];
            if (useMidpoints) {
                b.centre = (b.start + b.end) / 2.0f;
            } else {
                const float x = b.modules * w;
                const int window = std::max(1, WindowFor(x));
                const int from = static_cast<int>(b.start - w / 2.0f) - origin;
                // The window may leave the counted span by half a module on either side. For start
                // 100, origin 90, w 4 and 2 modules, the window is 5 and the offsets run from 8 to
                // 15.
                const int to = static_cast<int>(b.start + x + w / 2.0f) - window - origin;
                b.centre = origin + FindExtremeWindowCentre(profile, count, i % 2 == 0, window, from, to);
            }
            SetIdealEnds(b);
        }
    }
}

void PDF417_Deblur::PlaceTwoModuleBar(const float* profile, int count, int origin, int n, PDFBar* bars, float w,
                                      int i) {
    if (i < 0 || i >= n) return;
    PDFBar& b = bars[i];
    b.modules = 2;
    // Widens a narrow measurement by about half a module in total; at w 6 the start moves by 1 and
    // the end by 2.
    if (b.end - b.start < 1.5f * w) {
        b.start -= static_cast<int>(0.25f * w);
        b.end += static_cast<int>(std::lround(0.25f * w));
    }
    const int window = std::max(1, WindowFor(2.0f * w));
    b.centre = origin + FindExtremeWindowCentre(profile, count, i % 2 == 0, window, b.start - origin,
                                                b.end - window - origin);
    b.idealStart = b.centre - w;
    b.idealEnd = b.centre + w;
    // Neighbours take over the moved boundaries, so the elements still join without gaps.
    if (i > 0) bars[i - 1].end = b.start;
    if (i + 1 < n) bars[i + 1].start = b.end;
}

void PDF417_Deblur::PlaceBarsByModuleCount(const float* profile, int count, int origin, int n, PDFBar* bars, float w,
                                           bool useMidpoints) {
    for (int i = 0; i < n; ++i) {
        PDFBar& b = bars[i];
        b.moduleWidth = w;
        b.modules = ModulesOfSpan(b.start, b.end, w);
    }
    PlaceBarCentres(profile, count, origin, n, bars, w, bars, useMidpoints);
    // Shorter lists get counts, centres and ideal ends, but no misfits or adjustment reset.
    if (n < 8) return;
    auto meanDarkness = [&](const PDFBar& b) {
        const int from = std::max(b.start - origin, 0), to = std::min(b.end - origin, count);
        if (to <= from) return from < count ? profile[from] : 0.0f;
        float sum = 0.0f;
        for (int x = from; x < to; ++x) sum += profile[x];
        return sum / static_cast<float>(to - from);
    };
    for (int first = 0; first + 8 <= n; first += 8) {
        // Reference levels come from the one-module elements of the same group of eight, which
        // follows uneven lighting along the row.
        float lightestBar = FLT_MAX, darkestSpace = -FLT_MAX;
        for (int i = first; i < first + 8; ++i) {
            if (bars[i].modules != 1) continue;
            const float m = meanDarkness(bars[i]);
            if (i % 2 == 0)
                lightestBar = std::min(lightestBar, m);
            else
                darkestSpace = std::max(darkestSpace, m);
        }
        // Blur lets a two-module element measure as one; its darkness still tells.
        for (int i = first; i < first + 8; ++i) {
            PDFBar& b = bars[i];
            if (b.modules != 1 || b.end - b.start <= w / 2.0f + 2.0f) continue;
            const float m = meanDarkness(b);
            // With the lightest one-module bar at 110, a bar averaging 190 exceeds 180 and becomes
            // two modules wide.
            if (i % 2 == 0 ? m > lightestBar + 70.0f : m < darkestSpace - 70.0f)
                PlaceTwoModuleBar(profile, count, origin, n, bars, w, i);
        }
    }
    // Runs after all promotions, since each misfit depends on the neighbours' final ideal ends.
    for (int i = 0; i < n; ++i) {
        ComputeBarMisfit(n, bars, i);
        bars[i].adjustments = 0;
    }
}

}  // namespace qtx
}  // namespace velorin
