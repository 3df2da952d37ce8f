// Edge line evaluation: measures one candidate side along its pixels and decides whether it runs
// through the quiet zone (clear of marks) or crosses dots.
#include <algorithm>
#include <cmath>

#include "dpm/DPMEdgeSteps.h"
#include "dpm/DPMMeasures.h"

namespace velorin {
namespace qtx {

namespace {

struct Dip {
    int position;
    float depth;
};

// Dips of the smoothed profile: local minima over +-3 with a rise of at least K on both sides.
std::vector<Dip> FindDips(const std::vector<double>& s, int q, float k) {
    std::vector<Dip> dips;
    const int n = static_cast<int>(s.size());
    // A dip needs three samples on either side, so a profile shorter than 7 cannot hold one.
    if (n < 7) return dips;
    for (int j = 3; j < n - 3; ++j) {
        bool lowest = true;
        // Equal neighbours are allowed, so a flat bottom can yield several adjacent dips.
        // EvaluateEdgeLine thins them out later by distance.
        for (int i = j - 3; i <= j + 3 && lowest; ++i) lowest = s[static_cast<size_t>(j)] <= s[static_cast<size_t>(i)];
        if (!lowest) continue;
        double left = 0.0, right = 0.0;
        // The rise is sought within about q samples but in at least three, so a very small pitch
        // still leaves a window to compare with.
        for (int i = std::min(std::max(0, j - q), j - 3); i <= j - 1; ++i)
            left = std::max(left, s[static_cast<size_t>(i)] - s[static_cast<size_t>(j)]);
        for (int i = j + 1; i <= std::max(std::min(n, j + q) - 1, j + 3); ++i)
            right = std::max(right, s[static_cast<size_t>(i)] - s[static_cast<size_t>(j)]);
        // Both flanks must reach k, while the depth kept is the larger rise. With k at 10, rises
        // of 12 and 30 give a dip of depth 30, and rises of 8 and 30 give none.
        if (left >= k && right >= k) dips.push_back({j, static_cast<float>(std::max(left, right))});
    }
    return dips;
}

// The periodic run of a set of dips (ordered by position), seeded at the second deepest.
void PeriodicRun(const std::vector<Dip>& set, float pitch, std::vector<int>& run, std::vector<float>& depths) {
    run.clear();
    depths.clear();
    if (set.empty()) return;
    // A single dip is its own seed, as there is no second deepest.
    int seed = 0;
    if (set.size() >= 2) {
        std::vector<size_t> order(set.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return set[a].depth > set[b].depth; });
        seed = static_cast<int>(order[1]);
    }
    std::vector<int> positions;
    for (const Dip& d : set) positions.push_back(d.position);
    SelectPeriodicPositions(positions, seed, run, pitch);
    // The run is put in position order because RunSpan and the gap tests take neighbouring entries
    // as neighbours on the line. The depths are then collected in the same order.
    std::sort(run.begin(), run.end());
    for (int p : run)
        for (const Dip& d : set)
            if (d.position == p) {
                depths.push_back(d.depth);
                break;
            }
}

// A run whose gaps wander off whole pitches is no clock track.
bool IrregularRun(const std::vector<int>& run, float pitch) {
    // Fewer than eight positions are too few to judge, so a short run counts as regular.
    if (run.size() < 8) return false;
    const int q = std::max(1, static_cast<int>(pitch));
    std::vector<int> kept;
    for (size_t i = 1; i < run.size(); ++i) {
        // Gaps are reduced to about one pitch so that missed dots do not count as irregular. With
        // a pitch of 10, a gap of 14 stays 14, 19 becomes 9 and 21 becomes 11.
        const int g = run[i] - run[i - 1];
        const float r = static_cast<float>(g) / pitch;
        if (r <= 1.5f)
            kept.push_back(g);
        else if (r - static_cast<float>(static_cast<int>(r)) > 0.5f)
            kept.push_back(g % q);
        else
            kept.push_back(q + g % q);
    }
    std::vector<float> diffs;
    for (size_t i = 1; i < kept.size(); ++i) diffs.push_back(static_cast<float>(std::abs(kept[i] - kept[i - 1])));
    if (diffs.size() < 3) return false;
    float low = 0.0f, mean = 0.0f;
    MeanOfExtremes(diffs, 1.0f, low, mean);
    // The change between successive gaps must exceed both 2.5 px and a fifth of the pitch. The
    // first limit decides for pitches up to 12.5, the second above that.
    return mean > 2.5f && mean > 0.2f * pitch;
}

float RunSpan(const std::vector<int>& run, size_t length) {
    // Positions 5 to 85 in a profile of 100 samples give a span of 0.8, which just misses the
    // callers' test for more than 0.8.
    if (run.size() < 2 || length == 0) return 0.0f;
    return static_cast<float>(run.back() - run.front()) / static_cast<float>(length);
}

}  // namespace

// Returns true if the line is clear of marks, and fills l with its grey levels, side contrasts,
// extremum counts and periodic runs, which the border checks read afterwards. Without an image it
// returns false and leaves l untouched.
bool EvaluateEdgeLine(const DPMCodeAreaUnit& unit, DPMEdgeLine& l, const DPMEdgeLine& reference, float c,
                      float refLow, float p, float d) {
    // The reference values are copied first because a caller may pass the same object as l and
    // reference, and l is overwritten below.
    const float refStrongDepth = reference.strongRunDepth, refMeanGrey = reference.meanGrey;
    if (!unit.grayImage || unit.grayImage->Mat().empty()) return false;
    if (p <= 0.0f) p = 1.0f;
    const bool marksMode = unit.statisticMarksMode != 0;
    std::vector<VLPoint_<int>> points;
    LinePixels(l.line, points);
    std::vector<double> g;
    for (const VLPoint_<int>& q : points)
        if (unit.grayImage->IsInside(q.x, q.y)) g.push_back(unit.grayImage->Mat().at<uint8_t>(q.y, q.x));

    const float w = d / p;
    // The share of pixels averaged for the dark and light levels follows the ratio of dot to
    // pitch. A dot of 6 at a pitch of 12 gives a quarter, or an eighth in marks mode, and the
    // lower limits keep the share from vanishing for tiny dots.
    const float f = marksMode ? std::max(0.1f, 0.25f * w) : std::max(1.0f / 6.0f, 0.5f * w);
    l.lowGrey = l.highGrey = 0.0f;
    {
        // The extremes are taken from a copy, since g must keep its order along the line for the
        // smoothing and the dip search.
        std::vector<double> sorted(g);
        MeanOfExtremes(sorted, f, l.lowGrey, l.highGrey);
    }
    float outer[2], inner[2];
    SampleSideProfiles(unit, l.line, points, static_cast<int>(0.25f * p), marksMode ? 0.25f * w : 0.5f * w,
                       marksMode ? 0.5f * w : w, outer, inner, l.outerLevels, l.innerLevels);
    // Both contrasts are positive when the outside is brighter than the inside, as expected at the
    // border of dark dots.
    l.sideContrast = outer[0] - inner[0];
    l.sideContrast2 = outer[1] - inner[1];
    // A completely white line with nearly white surroundings is clear without a profile. The
    // return comes before the runs and the mean grey are computed, so only the levels, contrasts
    // and counts are renewed here.
    if (marksMode && l.lowGrey == 255.0f && l.highGrey == 255.0f && outer[0] > 250.0f && outer[1] > 250.0f) {
        l.peakCount = l.valleyCount = 0;
        return true;
    }

    std::vector<double> s(g);
    SmoothProfile(s, static_cast<int>(0.5f * d));
    ComputeMeanAndDeviation(s, l.meanGrey, l.greyDeviation);
    const int n = static_cast<int>(s.size());
    // The minimum separation of extrema grows with the profile: 2 for 40 samples, 3 for 80, 8 for
    // 420.
    const int sep = n < 50 ? 2 : (n < 100 ? 3 : static_cast<int>(std::max(3.0f, 0.02f * static_cast<float>(n))));
    std::vector<int> x1, y1, x2, y2;
    // The first pair of lists supplies the peak and valley counts. The second, at 1.5 times the
    // contrast, serves only the last decision below.
    FindAlternatingExtrema(s, x1, y1, sep, 0, c);
    FindAlternatingExtrema(s, x2, y2, sep, 0, 1.5f * c);

    std::vector<Dip> dips = FindDips(s, static_cast<int>(p), std::max(3.0f, 0.2f * c));
    const float length = l.line.GetLength();
    const int m = static_cast<int>(length / p), t = static_cast<int>(0.4f * p), half = static_cast<int>(0.5f * m);
    // Going from the deepest dip down, a dip is dropped if a deeper one already lies within 0.4 of
    // a pitch. A line of 200 px at a pitch of 10 keeps at most 20 dips at least 4 px apart, and
    // the 10 deepest also form the strong set.
    std::stable_sort(dips.begin(), dips.end(), [](const Dip& a, const Dip& b) { return a.depth > b.depth; });
    std::vector<Dip> selected, strong;
    for (const Dip& dip : dips) {
        if (static_cast<int>(selected.size()) >= m) break;
        bool close = false;
        for (const Dip& sd : selected) close = close || std::abs(sd.position - dip.position) < t;
        if (close) continue;
        selected.push_back(dip);
        if (static_cast<int>(strong.size()) < half) strong.push_back(dip);
    }
    auto byPosition = [](const Dip& a, const Dip& b) { return a.position < b.position; };
    // PeriodicRun expects its dips in order of position, so the order by depth has to be undone.
    std::sort(selected.begin(), selected.end(), byPosition);
    std::sort(strong.begin(), strong.end(), byPosition);
    PeriodicRun(selected, p, l.fullRun, l.fullRunDepths);
    if (IrregularRun(l.fullRun, p)) {
        // An irregular run is emptied before its span is computed, which leaves the span at 0, so
        // it cannot support a solid or clock border.
        l.fullRun.clear();
        l.fullRunDepths.clear();
    }
    PeriodicRun(strong, p, l.strongRun, l.strongRunDepths);
    l.strongRunDepth = MeanOfLeadingFraction(l.strongRunDepths, 1.0f);
    l.peakCount = static_cast<int>(x1.size());
    l.valleyCount = static_cast<int>(y1.size());
    l.fullRunSpan = RunSpan(l.fullRun, s.size());
    l.strongRunSpan = RunSpan(l.strongRun, s.size());

    const bool noMarks = unit.codeAreaHasNoMarks != 0;
    // The decisions below are ordered and the first that applies wins. Here the line is clear when
    // its dips are under 45 percent of the reference depth and the side contrast is modest. Code
    // areas without marks skip this test.
    if (refStrongDepth * 0.45f > l.strongRunDepth && std::max(30.0f, 1.5f * c) > l.sideContrast && !noMarks)
        return true;
    if (unit.peakGreyLevel < 200.0f &&
        std::any_of(l.outerLevels.begin(), l.outerLevels.end(), [](float v) { return v > 250.0f; }))
        return true;
    // A much brighter outside means the line still lies on the border of the code, provided its
    // dark level is less than 30 above the reference's. Marks mode drops that proviso.
    if (l.sideContrast > 0.8f * c && (marksMode || l.lowGrey - refLow < 30.0f)) return false;
    if (l.sideContrast < 0.3f * c && l.meanGrey - refMeanGrey > 0.8f * c) return true;
    bool v = true;
    if (x1.size() > 2 || y1.size() >= 3) {
        // With 21 pitches e is 4.25, cut to 4, so five periodic dips mean dots. With fewer, the
        // line is clear if the smaller of the two strong extremum counts is 6 or less, below 0.3
        // of the pitches.
        const float e = std::max(1.0f, (static_cast<float>(m) * 0.5f - 2.0f) * 0.5f);
        if (static_cast<int>(l.fullRun.size()) > static_cast<int>(e))
            v = false;
        else
            v = 0.3f * static_cast<float>(m) > static_cast<float>(std::min(x2.size(), y2.size()));
    }
    // Nearly black on both flanks overrides a clear verdict on a code area without marks, since a
    // quiet zone would be bright there.
    if (inner[0] < 10.0f && outer[0] < 10.0f && noMarks) return false;
    return v;
}

}  // namespace qtx
}  // namespace velorin
