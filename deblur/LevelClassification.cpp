// Single-module or wide: the darkness an element reaches against the levels of its
// neighbours of the same colour whose counts are known, and room beside it to grow.
#include <algorithm>
#include <cmath>

#include "deblur/OnedDebluring.h"
#include "geometry/CodeArea.h"

namespace velorin {
namespace qtx {

namespace {

// The final record is left out of the count, so a list of 60 records has 59 elements to classify,
// and an empty list gives -1, which the index checks and loops below treat as nothing to do. Even
// indices are bars and odd ones spaces throughout.
int CodeCount(const std::vector<DeblurElement>& e) { return static_cast<int>(e.size()) - 1; }

}  // namespace

// Both ends are inclusive, hence the + 1. The bias is split between the colours: an element from
// 10 to 14 with a bias of 1 measures 5.5 as a bar and 4.5 as a space.
float BiasedWidth(const DeblurElement& e, bool bar, float barSpaceBias) {
    return static_cast<float>(e.end - e.start + 1) + (bar ? barSpaceBias / 2 : -barSpaceBias / 2);
}

// Call this after changing fitCount, or the fitted edges keep describing the old count. Centre 50,
// count 3 and module 4 give 44 to 56. The measured start and end stay as they are.
void Recentre(DeblurElement& e) {
    e.fitStart = e.centre - e.fitCount * e.moduleWidth / 2;
    e.fitEnd = e.centre + e.fitCount * e.moduleWidth / 2;
}

// True means the level falls short of `factor` of the local range, as a blurred single module
// would; false means it goes deeper. With the darkest bar at 200, the lightest space at 40 and a
// factor of 0.7, the allowance is 112: a bar up to 152 or a space down to 88 returns true.
bool IsLevelInLocalRange(const std::vector<DeblurElement>& elements, int index, float factor) {
    const int n = CodeCount(elements);
    if (index < 0 || index >= n) return true;
    // The window spans up to 20 elements and slides instead of shrinking near either end: index 30
    // looks at 21 to 40, index 3 at 0 to 19.
    const int hi = std::min(n - 1, index < 9 ? 19 : index + 10);
    const int lo = std::max(0, hi - 19);
    float dark = 0, light = 255;
    for (int i = lo; i <= hi; ++i) {
        if (i % 2 == 0)
            dark = std::max(dark, elements[i].level);
        else
            light = std::min(light, elements[i].level);
    }
    // Six or fewer elements give too little contrast evidence, so the answer defaults to true.
    if (hi - lo <= 5) return true;
    const float g = (dark - light) * factor;
    const float t = elements[index].level;
    return index % 2 == 0 ? !(t - light > g) : !(dark - t > g);
}

// Returns 1 for single-module, 2 for wider and 0 for no verdict, by comparing the element's level
// with the two groups of same-coloured neighbours. `factor` is the largest tolerated distance from
// the nearer group mean, as a fraction of the distance between the means, so a smaller value asks
// for stronger evidence.
int LocalClassCount(const std::vector<DeblurElement>& elements, int index, float factor) {
    const int n = CodeCount(elements);
    if (index < 0 || index >= n) return 0;
    const int colour = index % 2;
    int hi = std::min(n - 1, index < 15 ? 30 : index + 15);
    int lo = std::max(0, hi - 30);
    std::vector<float> narrow, looseNarrow, wide;
    for (int i = lo; i <= hi; ++i) {
        const DeblurElement& e = elements[i];
        if (i == index || i % 2 != colour || e.splitPiece) continue;
        const int c = e.EffectiveCount();
        // Singles already locked by `excluded` are the preferred evidence; the others are held
        // back and join in only when fewer than three locked ones turn up. Wide elements count
        // whether locked or not.
        if (c == 1)
            (e.excluded ? narrow : looseNarrow).push_back(e.level);
        else if (c > 1)
            wide.push_back(e.level);
    }
    if (narrow.size() < 3) narrow.insert(narrow.end(), looseNarrow.begin(), looseNarrow.end());
    // Widens the window one element per side, at most 15 times, until both groups have three
    // samples. The narrow group fills first: a wide element met while it is still short is passed
    // over, not saved for later.
    for (int step = 0; step < 15 && (narrow.size() < 3 || wide.size() < 3); ++step) {
        --lo;
        ++hi;
        for (int i : {lo, hi}) {
            if (i < 0 || i >= n || i % 2 != colour || elements[i].splitPiece) continue;
            const int c = elements[i].EffectiveCount();
            if (narrow.size() < 3) {
                if (c == 1) narrow.push_back(elements[i].level);
            } else if (c > 1) {
                wide.push_back(elements[i].level);
            }
        }
    }
    if (narrow.size() < 3 || wide.size() < 3) return 0;
    std::sort(narrow.begin(), narrow.end());
    std::sort(wide.begin(), wide.end());
    float nm, dn, wm, dw;
    QuantileMeanAndDeviation(narrow, nm, dn, -1.0f, -1.0f);
    QuantileMeanAndDeviation(wide, wm, dw, -1.0f, -1.0f);
    const float t = elements[index].level;
    const float m = std::fabs(nm - wm);
    const bool bar = colour == 0;
    // When both means sit near the top of the scale, a level above the narrow mean can't tell the
    // groups apart. The next two tests likewise give up on bar groups bunched in one part of the
    // scale and on means no more than 5 apart.
    if (wm >= 250 && nm >= 210 && nm < t) return 0;
    if (bar && nm > 100 && wm > 100 && m < 15 && ((nm < 150 && wm < 150) || (nm > 190 && wm > 190))) return 0;
    if (m <= 5) return 0;
    // A level beyond the narrow mean, on the side away from full depth, settles for 1 whatever the
    // factor; one past the wide mean by half its deviation settles for 2. Depth means darker for
    // bars and lighter for spaces, so the comparisons are mirrored.
    if (bar) {
        if (t < nm) return 1;
        if (t > wm + dw / 2) return 2;
    } else {
        if (t > nm) return 1;
        if (t < wm - dw / 2) return 2;
    }
    // Levels in between count only if the groups are clearly separated: means 40 apart need
    // deviations summing to less than 24. With means 120 and 200, a level of 150 lies 30/80 =
    // 0.375 of the way, so a factor of 0.5 accepts it as single and 0.35 returns 0.
    if (m * 0.6f > dw + dn) {
        if (std::fabs(t - nm) < std::fabs(t - wm)) return std::fabs(t - nm) / m > factor ? 0 : 1;
        return std::fabs(wm - t) / m > factor ? 0 : 2;
    }
    return 0;
}

// Tests whether the element could be wider than one module without colliding with its neighbours.
// `extra` lengthens both centre distances. The index must be valid, since only the neighbours are
// range-checked.
bool HasRoomToGrow(const std::vector<DeblurElement>& elements, int index, int extra) {
    const int n = CodeCount(elements);
    const DeblurElement& e = elements[index];
    const float module = static_cast<float>(e.moduleWidth);
    for (int nb : {index - 1, index + 1}) {
        if (nb < 0 || nb >= n) continue;
        const DeblurElement& o = elements[nb];
        const float d = static_cast<float>(std::fabs(o.centre - e.centre)) + extra;
        // Two adjoining single modules have centres one module apart, so a distance below 1.3
        // modules leaves no space for a second one.
        if (d < 1.3f * module) return false;
        // A locked neighbour has a known extent, so the distance from its edge to this centre must
        // be at least half a module. With module 4 and a locked double, a distance of 5.5 leaves
        // 1.5 and fails, while 6 leaves 2 and passes.
        if (o.excluded && d - o.EffectiveCount() * static_cast<float>(o.moduleWidth) / 2 < module / 2) return false;
    }
    return true;
}

// Measures in samples how far this element's edges seem to reach into its neighbours, halved per
// side and summed. MarkWideElements passes the result to HasRoomToGrow as `extra`. Without a slope
// array it is 0.
int OneD_Debluring::NeighbourShoulder(int index) const {
    const int n = CodeCount(elements);
    if (!slope || index < 0 || index >= n) return 0;
    // Slope sign of the edge shared with the right neighbour (a bar's right edge falls).
    const int rightSign = index % 2 == 0 ? -1 : 1;
    int total = 0;
    if (index + 1 < n) {
        const DeblurElement& r = elements[index + 1];
        const int from = r.sampledStart + 1, last = std::min(r.sampledEnd - 1, slopeLength - 1);
        if (from >= 0 && from < last) {
            double prevChange = 0;
            for (int g = 1; from + g <= last; ++g) {
                const double v = slope[from + g], change = v - slope[from + g - 1];
                if (v * rightSign < 0) break;
                // The walk ends where the slope turns back towards zero or its growth drops below
                // a fifth of the previous step; stopping at g = 5 adds 2. A sign change before
                // that adds nothing.
                if (change * rightSign < 0 || (g > 1 && std::fabs(change) < 0.2 * std::fabs(prevChange))) {
                    total += g / 2;
                    break;
                }
                prevChange = change;
            }
        }
    }
    if (index >= 1) {
        const DeblurElement& l = elements[index - 1];
        const int leftSign = -rightSign;
        const int from = std::min(l.sampledEnd - 1, slopeLength - 1), first = std::max(l.sampledStart + 1, 0);
        if (l.sampledStart + 1 < l.sampledEnd - 1 && from >= 1) {
            double prevChange = 0;
            for (int g = 1; from - g >= first; ++g) {
                const double v = slope[from - g], change = v - slope[from - g + 1];
                if (v * leftSign < 0) break;
                if (change * leftSign > 0 || (g > 1 && std::fabs(change) < 0.2 * std::fabs(prevChange))) {
                    if (std::fabs(prevChange) > 1) {
                        total += g / 2;
                        break;
                    }
                    continue;
                }
                prevChange = change;
            }
        }
    }
    return total;
}

// False when a locked neighbour leaves a larger gap up to this centre than a narrow element would
// fill. With module 4, a locked single and centres 6 apart, the gap is 4: over the 3.2 allowed
// normally, but within the 4 allowed for two-width codes. MarkWideElements takes false as a hint
// to promote.
bool OneD_Debluring::FitsBesideLockedNeighbours(int index) const {
    const int n = CodeCount(elements);
    const double module = elements[index].moduleWidth;
    const double r = twoWidth ? 1.0 : 0.8;
    for (int nb : {index - 1, index + 1}) {
        if (nb < 0 || nb >= n || !elements[nb].excluded) continue;
        const DeblurElement& o = elements[nb];
        if (std::fabs(o.centre - elements[index].centre) - o.EffectiveCount() * module / 2 > r * module) return false;
    }
    return true;
}

// Scans the slope inside the element for its first two significant extrema. Both outputs stay -1
// when fewer than two are found, or when the two share a sign and both exceed `factor` in
// magnitude, so callers must test them before use.
double OneD_Debluring::FindInnerEdges(const DeblurElement& e, int& first, int& second, float minStep,
                                      float factor) const {
    first = second = -1;
    if (!slope || slopeLength < 3) return 0;
    const double threshold = std::max(edgeSteepness * 0.5 - 30.0, static_cast<double>(minStep));
    // Keeps x - 1 and x + 1 inside the slope array for the peak test.
    const int lo = std::max(1, e.start + 1), hi = std::min(e.end, slopeLength - 2);
    std::vector<int> found;
    double last = 0;
    for (int x = lo; x <= hi && found.size() < 2; ++x) {
        const double v = slope[x];
        last = v;
        const bool peak = (v > 0 && v >= slope[x - 1] && v >= slope[x + 1]) ||
                          (v < 0 && v <= slope[x - 1] && v <= slope[x + 1]);
        if (!peak) continue;
        if (std::fabs(v) - std::min(std::fabs(slope[x - 1]), std::fabs(slope[x + 1])) < threshold &&
            std::fabs(v) < threshold)
            continue;
        bool opposite = false;
        // A peak counts only if the slope takes the opposite sign somewhere after it, up to one
        // sample past the element's end. This drops the extremum of the closing edge itself.
        for (int y = x + 1; y <= std::min(e.end + 1, slopeLength - 1) && !opposite; ++y) opposite = slope[y] * v < 0;
        if (!opposite) continue;
        // Neighbouring samples with nearly equal slope belong to one flat-topped peak and are
        // counted once.
        if (!found.empty() && x - found.back() == 1 && std::fabs(slope[found.back()] - v) < 30) continue;
        found.push_back(x);
    }
    if (found.size() < 2) return last;
    const double a = slope[found[0]], b = slope[found[1]];
    if (!(a * b > 0 && std::fabs(a) > factor && std::fabs(b) > factor)) {
        first = found[0];
        second = found[1];
    }
    return a;
}

// Moves one border of an element whose count was just changed, when the slope shows a second edge
// of similar strength inside it. Set fitCount before calling, as it decides which candidate is
// chosen. The neighbour's border moves too, but the centre and fitted edges don't, so the caller
// still runs Recentre.
void OneD_Debluring::ReanchorSingleModuleEdge(int index) {
    const int n = CodeCount(elements);
    if (!slope || index < 0 || index >= n) return;
    DeblurElement& e = elements[index];
    int first, second;
    FindInnerEdges(e, first, second, 0.2f, 4.0f);
    if (first > 0 && second > 0) return;
    const int k = e.fitCount > 3 ? 3 : 2;
    // Stays -1 when the interior is too short to sample, which fails the strength test below and
    // leaves the element alone.
    double b = -1;
    for (int x = std::max(0, e.start + k); x <= std::min(e.end - k - 1, slopeLength - 1); ++x)
        b = std::max(b, std::fabs(slope[x]));
    if (e.start < 0 || e.end >= slopeLength || e.sampledStart < 0 || e.sampledEnd >= slopeLength) return;
    const double c = std::fabs(slope[e.start] - slope[e.end]) * 0.28;
    if (b < std::min(12.0, c)) return;
    const double es = slope[e.sampledStart], fs = slope[e.sampledEnd];
    if ((es > 0) == (fs > 0)) return;
    std::vector<int> candidates;
    // Phase 1 covers samples with the sign of the starting edge, phase 2 those after the sign
    // flips. A candidate has a slope magnitude within 1 of the matching edge. Candidates before a
    // flip, or a second flip, make the profile ambiguous and end the attempt.
    int phase = 1;
    int x = e.sampledStart + 1;
    for (; x <= e.sampledEnd - 1; ++x) {
        const double v = slope[x];
        if (phase == 1) {
            if ((v > 0) == (es > 0)) {
                if (std::fabs(std::fabs(v) - std::fabs(es)) <= 1) candidates.push_back(x);
                continue;
            }
            if (!candidates.empty()) return;
            phase = 2;
        }
        if ((v > 0) == (es > 0)) return;
        if (std::fabs(std::fabs(v) - std::fabs(fs)) <= 1) candidates.push_back(x);
    }
    if (candidates.empty()) return;
    // The border on the other side serves as the anchor, and the candidate whose distance from it
    // comes closest to fitCount modules wins. On a tie the earliest stays.
    const int reference = phase == 1 ? e.sampledEnd : e.sampledStart;
    int t = candidates[0];
    double bestError = 1e30;
    for (int cand : candidates) {
        const double err = std::fabs(std::abs(cand - reference) / e.moduleWidth - e.fitCount);
        if (err < bestError) {
            bestError = err;
            t = cand;
        }
    }
    if (t == 0) return;
    if (phase == 1) {
        // Only a shift of more than one module is applied, and both elements sharing the border
        // are updated together so that they stay adjacent without overlap.
        if (index > 0 && std::abs(t - e.start + 1) > e.moduleWidth) {
            e.start = t + 1;
            elements[index - 1].end = t;
        }
    } else if (index + 1 < n && std::abs(e.end - t) > e.moduleWidth) {
        e.end = t;
        elements[index + 1].start = t + 1;
    }
}

// Alternates two sweeps: the first locks or shrinks elements, the second promotes unlocked
// singles. `excluded` marks a settled element, which then serves as firmer evidence for its
// neighbours, so the sweeps repeat until nothing changes, at most three times.
void OneD_Debluring::MarkWideElements() {
    const int n = CodeCount(elements);
    const int records = static_cast<int>(elements.size());
    bool changed = true;
    for (int pass = 0; pass < 3 && changed; ++pass) {
        changed = false;
        for (int j = 0; j < n; ++j) {
            DeblurElement& e = elements[j];
            if (e.excluded || e.fixed) continue;
            const bool bar = j % 2 == 0;
            const float biased = BiasedWidth(e, bar, barSpaceBias);
            const float module = static_cast<float>(e.moduleWidth);
            const int c = e.EffectiveCount();
            if (c == 1) {
                // A single is locked unless its level is too deep for one and, in addition, there
                // is room beside it or the neighbour levels fail to confirm it. Those left open go
                // to the promotion sweep.
                if (!IsLevelInLocalRange(elements, j, 0.7f) &&
                    (HasRoomToGrow(elements, j, 0) || LocalClassCount(elements, j, 0.5f) != 1))
                    continue;
                e.excluded = true;
            } else if (c == 3) {
                if (2.8f * module <= biased && !twoWidth) continue;
                if (format == 2 && ((direction > 0 && j < 6) || (direction < 0 && j > records - 7))) continue;
                if (LocalClassCount(elements, j, 0.5f) != 1) continue;
                // In a two-width code the reduced element stays unlocked, so the promotion sweep
                // can still return it to 3. Otherwise a factor of 0 demands a level at or beyond
                // the narrow mean before going straight to 1; anything less certain becomes 2.
                if (twoWidth) {
                    e.fitCount = 1;
                    ReanchorSingleModuleEdge(j);
                } else if (LocalClassCount(elements, j, 0.0f) == 1) {
                    e.excluded = true;
                    e.fitCount = 1;
                    ReanchorSingleModuleEdge(j);
                } else {
                    e.fitCount = 2;
                }
                Recentre(elements[j]);
            } else if (c == 2) {
                bool grow = HasRoomToGrow(elements, j, 0);
                if (!grow)
                    grow = 2 * module <= biased ||
                           (!IsLevelInLocalRange(elements, j, 0.7f) && LocalClassCount(elements, j, 0.6f) != 1);
                // Room or width alone isn't enough to keep two modules: a level within 60% of the
                // local range overrules them and the element shrinks to a locked single.
                if (grow) grow = !IsLevelInLocalRange(elements, j, 0.6f);
                if (grow) {
                    // A wide verdict keeps the count and sets keepAboveOne. Without a verdict, or
                    // at 2.3 modules and more, the element is left undecided; only a narrow
                    // verdict on a smaller width falls through to the reduction.
                    const int cls = LocalClassCount(elements, j, 0.35f);
                    if (cls == 2) {
                        e.keepAboveOne = true;
                        continue;
                    }
                    if (cls != 1 || 2.3f * module <= biased) continue;
                }
                e.fitCount = 1;
                Recentre(e);
                e.excluded = true;
            } else {
                continue;
            }
            changed = true;
        }
        for (int j = 0; j < n; ++j) {
            DeblurElement& e = elements[j];
            if (e.EffectiveCount() != 1 || e.excluded) continue;
            const bool bar = j % 2 == 0;
            const float biased = BiasedWidth(e, bar, barSpaceBias);
            const float module = static_cast<float>(e.moduleWidth);
            // A wide verdict is needed on either route. With a gap beside a locked neighbour, a
            // measured width under 1.1 modules tightens the factor from 0.5 to 0.35. Without such
            // a gap, the stricter 0.3 must hold and there must be room, and a space on an
            // equalised strip must also measure over 1.1 modules.
            bool promote =
                (!FitsBesideLockedNeighbours(j) &&
                 LocalClassCount(elements, j, 1.1f * module > biased ? 0.35f : 0.5f) == 2) ||
                (LocalClassCount(elements, j, 0.3f) == 2 && HasRoomToGrow(elements, j, NeighbourShoulder(j)) &&
                 (bar || biased > 1.1f * module || !equalisedStrip));
            if (!promote && retryKind != 0 && mode == 3 && !twoWidth) promote = LocalClassCount(elements, j, 0.15f) == 2;
            if (!promote) continue;
            e.fitCount = twoWidth ? 3 : 2;
            Recentre(e);
            e.excluded = true;
            changed = true;
        }
    }
}

// Raises unlocked two-module bars to three when they are clearly wider than the other two-module
// bars nearby. Spaces are never changed here, and nothing happens without a slope array.
void OneD_Debluring::AdjustElementCounts() {
    const int n = CodeCount(elements);
    if (!slope) return;
    for (int i = 0; i < n; ++i) {
        DeblurElement& e = elements[i];
        if (e.EffectiveCount() != 2 || e.fixed) continue;
        const bool bar = i % 2 == 0;
        if (retryKind != 3) {
            if (e.start < 0 || e.end >= slopeLength) continue;
            bool inside = true;
            // A bar's slope should peak at its start and bottom out at its end, the reverse for a
            // space. An interior sample outside those limits hints at another edge, so the width
            // isn't relied on. Retry kind 3 skips this test.
            for (int x = e.start + 1; x <= e.end - 1 && inside; ++x)
                inside = bar ? slope[x] <= slope[e.start] && slope[x] >= slope[e.end]
                             : slope[x] >= slope[e.start] && slope[x] <= slope[e.end];
            if (!inside) continue;
        }
        if (!bar || e.excluded) continue;
        const int w = retryKind == 3 ? 16 : 8;
        const int hi = std::min(n - 1, i >= w ? i + w : 2 * w), lo = std::max(0, hi - 2 * w);
        std::vector<std::pair<int, int>> bars;  // (width, index)
        for (int k = lo + (lo % 2); k <= hi; k += 2)
            if (k != i && elements[k].EffectiveCount() == 2) bars.push_back({elements[k].end - elements[k].start + 1, k});
        // At least three reference bars are needed, which also guarantees two differences and
        // keeps diffs[d - 2] in range.
        if (bars.size() <= 2) continue;
        std::sort(bars.begin(), bars.end());
        double S = 0, M = 0;
        for (const auto& b : bars) {
            S += b.first;
            M += elements[b.second].moduleWidth;
        }
        const int d = static_cast<int>(bars.size()) - 1;  // number of differences
        std::vector<int> diffs(static_cast<size_t>(d));
        for (int k = 0; k < d; ++k) diffs[k] = bars[k + 1].first - bars[k].first;
        int cut = 0;
        bool useCut = true;
        // Looks for a jump in the sorted widths so that much wider bars don't raise the average.
        // Widths 8, 8, 9, 22 give differences 0, 1, 13 and a cut at 2, so only the first three are
        // averaged. A cut below 2 would leave too few bars, and the full average stands.
        if (diffs[d - 2] != 0) {
            for (int k = 0; k < d; ++k)
                if (diffs[k] > 10) cut = k;
        } else if (diffs[d - 1] != 0) {
            cut = d - 1;
        } else {
            useCut = false;
        }
        int count = static_cast<int>(bars.size());
        if (useCut && cut >= 2) {
            S = M = 0;
            for (int k = 0; k <= cut; ++k) {
                S += bars[k].first;
                M += elements[bars[k].second].moduleWidth;
            }
            count = cut + 1;
        }
        // Very dark bars need a little less excess width. With a mean width of 8.3 and a mean
        // module of 4, the limit is about 11.1 at 0.7 and 10.7 at 0.6, so a bar of 11 passes only
        // at the lower factor.
        const double F = e.level > 250 ? 0.6 : 0.7;
        if (e.end - e.start + 1 > S / count + (M / count) * F) {
            e.fitCount = 3;
            Recentre(e);
            e.excluded = true;
        }
    }
}

// Decides by vote whether the elements fit a code with just a narrow and a wide width: counts
// above 2 speak for it, counts of 2 against. The optional level test can veto this early or turn
// some twos into wide votes.
bool OneD_Debluring::IsTwoWidthCode(bool levelTest) {
    if (dataBarContext && (dataBarContext->formatContainer.locatedFormatGroup & LFG_GS1_DATABAR)) return false;
    const int n = CodeCount(elements);
    if (n < 1) return false;
    bool levelPassed = false;
    float wideMean[2] = {-1, -1};
    if (levelTest) {
        if (!barLevels.empty()) {
            std::vector<float> sorted;
            for (const auto& b : barLevels) sorted.push_back(b.second);
            std::sort(sorted.begin(), sorted.end());
            const float middle = sorted.front() + (sorted.back() - sorted.front()) / 2;
            bool any = false;
            double lo = 1e30, hi = -1e30;
            for (int i = 0; i < n; ++i) {
                const DeblurElement& e = elements[i];
                if (i % 2 != 0 || !(e.level > middle) || e.count == 1 || e.altCount == 1) continue;
                const double w = e.end - e.start + 1;
                lo = std::min(lo, w);
                hi = std::max(hi, w);
                any = true;
            }
            // Dark bars that can't be singles should share one width in a two-width code. Widths
            // of 8 and 13 with a module of 4 differ by more than a module and rule it out.
            if (any && hi - lo > elements[0].moduleWidth) return false;
        }
        float twoMean[2] = {-1, -1};
        for (int colour = 0; colour < 2; ++colour) {
            double wideSum = 0, twoSum = 0;
            int wides = 0, twos = 0;
            for (int i = colour; i < n; i += 2) {
                const DeblurElement& e = elements[i];
                if (e.count > 2 || e.altCount > 2) {
                    wideSum += e.level;
                    ++wides;
                }
                if (e.count == 2 && e.altCount == 0) {
                    twoSum += e.level;
                    ++twos;
                }
            }
            if (wides) wideMean[colour] = static_cast<float>(wideSum / wides);
            if (twos) twoMean[colour] = static_cast<float>(twoSum / twos);
        }
        // Twos whose mean level lies within 8% of the bar-to-space contrast of the wide mean are
        // probably wide elements measured too small. Levels of 200 and 50 give a limit of 12. A
        // mean of -1 marks an empty group, which `close` rejects.
        const float limit = (barLevel - spaceLevel) * 0.08f;
        auto close = [&](int c) {
            return twoMean[c] >= 0 && wideMean[c] >= 0 && std::fabs(twoMean[c] - wideMean[c]) < limit;
        };
        levelPassed = (twoMean[0] > 0.9f * wideMean[0] && close(0)) || (1.1f * wideMean[1] > twoMean[1] && close(1));
    }
    int twos = 0, wides = 0;
    for (int i = 0; i < n; ++i) {
        const DeblurElement& e = elements[i];
        const bool bar = i % 2 == 0;
        if (levelPassed && e.count == 2 && e.altCount == 0 && i >= 1 && i + 1 < n) {
            const DeblurElement& p = elements[i - 1];
            const DeblurElement& q = elements[i + 1];
            const bool dark = bar ? e.level > 0.9f * wideMean[0] : e.level < 1.1f * wideMean[1];
            if (p.count >= 1 && p.altCount == 0 && q.count >= 1 && q.altCount == 0 && dark) {
                // The space between the neighbours' fitted edges shows how wide the element could
                // really be. If it exceeds the fitted width by over half a module and doesn't
                // quantise to 2, the element casts two wide votes in place of its vote against.
                const double gap = q.fitStart - p.fitEnd, own = e.fitEnd - e.fitStart;
                if (gap > own && gap - own > e.moduleWidth / 2 &&
                    QuantizeModules(false, MaxModulesAt(elements, i), static_cast<float>(gap),
                                    static_cast<float>(e.moduleWidth))
                            .first != 2) {
                    wides += 2;
                    continue;
                }
            }
        }
        // An ambiguous element votes with both of its counts, so the totals are votes, not
        // elements. Counts of 1 and an unset alternative of 0 have no say.
        for (int v : {e.count, e.altCount}) {
            if (v == 2) ++twos;
            if (v > 2) ++wides;
        }
    }
    // Wide votes must outnumber the twos and also exceed a quarter of the records, rounded down:
    // 60 records need at least 16. This keeps a few stray wide readings from deciding.
    return twos < wides && wides > static_cast<int>(elements.size()) / 4;
}

}  // namespace qtx
}  // namespace velorin
