// Side-line search: each flagged side marches inward onto the outermost row of dots, then a fan
// of slightly tilted copies is scored on the grey profile and the best one taken.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dpm/DPMEdgeSteps.h"
#include "dpm/DPMMeasures.h"

namespace velorin {
namespace qtx {

namespace {

// Finds the line of a side in the grey image and supplies the line helpers the other steps use.
// SearchSideLine drives the work on one flagged side at a time: LineCrossesDotRow decides where
// the inward march stops, CollectMarksNearLine picks the marks a good line should be close to,
// MakeTiltedCandidates and ShiftCandidates build and move the fan, and ScoreLineOnGray rates its
// members. Measurements travel inside DPMEdgeLine, so the winning candidate replaces the side as a
// whole. Stop requests are polled along the way, and a false return can leave sides already
// changed.
constexpr float kAcceptScore = 5.0f;
constexpr int kMarchRounds = 100;
constexpr int kScoresPerStopTest = 256;

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return static_cast<float>(std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y));
}

// A second dot row a little further in sees the dots at the same places along the line.
bool SameDotRow(const std::vector<int>& a, const std::vector<int>& b, int pitch) {
    // The longer list is the reference, so dots without a partner raise the mean. For {10, 30, 50}
    // against {11, 31} at pitch 20 the distances are 1, 1 and 19, a mean of 7 below 14, which
    // counts as the same row.
    const std::vector<int>& x = b.size() >= a.size() ? b : a;
    const std::vector<int>& y = b.size() >= a.size() ? a : b;
    if (x.empty()) return 0.7f * static_cast<float>(pitch) > 0.0f;
    double sum = 0.0;
    size_t close = 0;
    for (int p : x) {
        int d = 1000;
        for (int q : y) d = std::min(d, std::abs(p - q));
        sum += d;
        if (d < 2) ++close;
    }
    const double mean = sum / static_cast<double>(x.size());
    return 0.7 * pitch > mean || static_cast<double>(close) > 0.65 * static_cast<double>(x.size());
}

// Directions 178 and 1 differ by 177, which folds to 3.
int FoldedAngleDifference(int a, int b) {
    int d = std::abs(a - b) % 180;
    return d > 90 ? 180 - d : d;
}

}  // namespace

bool InsideImage(const VLMatrix& image, const VLPoint_<int>& p) { return image.IsInside(p.x, p.y); }

bool LineInsideImage(const VLMatrix& image, const VL_LineSegmentEnhanced& line) {
    return image.IsInside(line.start.x, line.start.y) && image.IsInside(line.end.x, line.end.y);
}

// Corner i is the crossing of side i - 1 with side i, so sides must be given in order round the
// quad. On failure corners may be partly filled and must not be used.
bool QuadFromSides(const std::vector<DPMEdgeLine>& sides, VLPoint_<int> corners[4]) {
    if (sides.size() < 4) return false;
    constexpr int kFar = 1 << 20;
    for (int i = 0; i < 4; ++i) {
        VLPoint_<float> p;
        if (!VL_LineSegmentEnhanced::GetIntersection(sides[static_cast<size_t>((i + 3) & 3)].line,
                                                     sides[static_cast<size_t>(i)].line, p))
            return false;
        if (!(std::fabs(p.x) < kFar && std::fabs(p.y) < kFar)) return false;
        corners[i] = VLPoint_<int>(RoundHalfAway(p.x), RoundHalfAway(p.y));
    }
    return true;
}

// Puts the line itself first, then one group of tilts per end flag, 2 * d + 1 entries in all. d is
// the whole-pixel way the farther-moving end travels when the line turns by angle: a level line of
// 200 pixels turned by 3 degrees moves each end about 5 pixels, giving 11 candidates.
void MakeTiltedCandidates(const VL_LineSegmentEnhanced& line, int angle, std::vector<DPMEdgeLine>& out) {
    out.clear();
    out.emplace_back(line);
    if (angle == 0) return;
    VL_LineSegmentEnhanced turned(line);
    turned.Rotate(2, angle);
    const int sdx = turned.start.x - line.start.x, sdy = turned.start.y - line.start.y;
    const int edx = turned.end.x - line.end.x, edy = turned.end.y - line.end.y;
    const bool startMore = std::abs(sdx) + std::abs(sdy) > std::abs(edx) + std::abs(edy);
    const int dx = startMore ? sdx : edx, dy = startMore ? sdy : edy;
    const int d = std::min(1 << 12, static_cast<int>(std::hypot(dx, dy)));
    out.reserve(static_cast<size_t>(2 * d + 1));
    for (int side = 1; side >= 0; --side)
        for (int i = 1; i <= d; ++i) {
            VL_LineSegmentEnhanced c(line);
            c.TiltEnds(i, side == 1, 2);
            out.emplace_back(c);
        }
}

// The first line's end displacements are applied to all the others. Shifting each along its own
// normal could round differently and let the fan lose its shape.
void ShiftCandidates(std::vector<DPMEdgeLine>& candidates, int direction, int distance) {
    if (candidates.empty()) return;
    VL_LineSegmentEnhanced& first = candidates[0].line;
    const VLPoint_<int> s0 = first.start, e0 = first.end;
    first.Shift(direction, distance);
    const int dsx = first.start.x - s0.x, dsy = first.start.y - s0.y;
    const int dex = first.end.x - e0.x, dey = first.end.y - e0.y;
    for (size_t i = 1; i < candidates.size(); ++i) {
        VL_LineSegmentEnhanced& l = candidates[i].line;
        l.SetEndPoints(l.start.x + dsx, l.start.y + dsy, l.end.x + dex, l.end.y + dey);
    }
}

// Prefers marks that lie in one row: from four marks on, only the largest group at similar
// distance survives, while fewer are all returned. Only marks on side 1 of the line count.
void CollectMarksNearLine(const std::vector<VLPoint_<int>>& marks, const VL_LineSegmentEnhanced& line,
                          std::vector<VLPoint_<int>>& out, float maxDistance) {
    out.clear();
    struct Kept {
        float distance;
        VLPoint_<int> point;
    };
    std::vector<Kept> kept;
    for (const VLPoint_<int>& m : marks) {
        if (line.GetPointSide(m, 1) != 1) continue;
        const float d = std::fabs(line.GetSignedDistance(m));
        if (d < maxDistance) kept.push_back({d, m});
    }
    if (kept.size() < 4) {
        for (const Kept& k : kept) out.push_back(k.point);
        return;
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.distance > b.distance; });
    // With maxDistance 14 the tolerance is 2.8: of distances 12, 5, 4 and 3, seed 5 gathers three
    // marks and 12 is left out.
    const float tolerance = 0.2f * maxDistance;
    size_t bestSeed = 0, bestSize = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        size_t size = 0;
        for (const Kept& k : kept)
            if (std::fabs(k.distance - kept[i].distance) <= tolerance) ++size;
        if (size > bestSize) {
            bestSize = size;
            bestSeed = i;
        }
    }
    out.push_back(kept[bestSeed].point);
    for (size_t j = 0; j < kept.size(); ++j)
        if (j != bestSeed && std::fabs(kept[j].distance - kept[bestSeed].distance) <= tolerance)
            out.push_back(kept[j].point);
}

// Handles flagged sides in turn and returns false on missing input, a side with an end outside the
// image, a march without success or a stop; the current side may then rest at any marched
// position. True does not promise an accepted score: a side scoring below kAcceptScore keeps the
// marched line. The unnamed int is ignored.
bool SearchSideLine(DPMCodeAreaUnit& unit, std::vector<DPMEdgeLine>& sides, const VLPoint_<int>& centre, int,
                    const int edgeCounts[2], const uint8_t sideFlags[4], float dotContrast) {
    if (sides.size() < 4 || !unit.grayImage || unit.grayImage->Mat().empty() || !unit.codeArea) return false;
    const VLMatrix& gray = *unit.grayImage;
    const QTX_CodeArea& area = *unit.codeArea;
    const float d02 = Distance(sides[0].line.GetMidPoint(), sides[2].line.GetMidPoint());
    const float d13 = Distance(sides[1].line.GetMidPoint(), sides[3].line.GetMidPoint());
    const int h = static_cast<int>(static_cast<float>(std::min(edgeCounts[0], edgeCounts[1])) * 0.5f);
    const int step = std::max(1, unit.imageScale);
    const bool marksMode = unit.statisticMarksMode != 0;
    const int tiltAngle = marksMode ? 5 : 3;
    const int markCountLimit = marksMode ? 20 : 15;
    for (int k = 0; k < 4; ++k) {
        if (!sideFlags[k]) continue;
        DPMEdgeLine& side = sides[static_cast<size_t>(k)];
        const int p = std::max(1, unit.sidePitch[(k & 1) ? 2 : 0]);
        if (!LineInsideImage(gray, side.line)) return false;
        // Taken once, before the side moves, and reused for every shift, so the direction cannot
        // flip during the march.
        const int inward = side.line.GetPointSide(centre, 1);

        bool found = false;
        std::vector<int> a, b;
        for (int round = 0; round < kMarchRounds && !found; ++round) {
            if (unit.CheapStopRequested()) return false;
            a.clear();
            if (LineCrossesDotRow(unit, side.line, h, p, a, dotContrast)) {
                // Looks ahead on a copy: a crossing counts only if a line further in sees the dots
                // at the same places, so a single noisy line does not stop the march.
                VL_LineSegmentEnhanced l(side.line);
                for (int j = 0; j < p && !found; ++j) {
                    // A large pitch makes this loop long: the time limit ends it.
                    if ((j & 15) == 15 && unit.StopRequested()) return false;
                    l.Shift(inward, step);
                    b.clear();
                    if (LineCrossesDotRow(unit, l, h, p, b, dotContrast)) found = SameDotRow(a, b, p);
                }
            }
            if (!found) side.line.Shift(inward, step);
        }
        if (unit.StopRequested() || !found) return false;

        std::vector<VLPoint_<int>> near;
        const std::vector<VLPoint_<int>>& marks = area.markPoints();
        CollectMarksNearLine(marks, side.line, near, 0.7f * static_cast<float>(p));
        bool tilt = true;
        // Marks spread over more than half the side already fix its direction, so the fan shrinks
        // to the line itself. The next test does the same when the area's own mark angle agrees to
        // within one degree.
        if (!marksMode && near.size() > 4) {
            float widest = 0.0f;
            for (size_t i = 0; i < near.size(); ++i)
                for (size_t j = i + 1; j < near.size(); ++j) widest = std::max(widest, Distance(near[i], near[j]));
            if (widest > side.line.GetLength() / 2.0f) tilt = false;
        }
        if (area.sideMarkCount(k) >= markCountLimit && area.markRegularity() > 94 &&
            FoldedAngleDifference(area.sideMarkAngle(k), side.line.GetDirectionAngle() % 180) < 2)
            tilt = false;

        std::vector<DPMEdgeLine> candidates;
        MakeTiltedCandidates(side.line, tilt ? tiltAngle : 0, candidates);
        DPMEdgeLine best = candidates[0];
        float bestScore = 0.0f;
        int limit = static_cast<int>((k == 0 || k == 3) ? d02 : d13);
        if (marksMode) limit /= 2;
        int window = p, offset = 0, scored = 0;
        const int s = p / 15 + 1;
        // Slides the fan inward one pitch at a time. For p = 20 the step is 2; when offset reaches
        // 20 and the best score is under 5, the window grows to 40 and the search continues, as
        // long as window stays below limit.
        while (offset < window && window < limit) {
            if (unit.CheapStopRequested()) return false;
            for (DPMEdgeLine& c : candidates) {
                if (!LineInsideImage(gray, c.line)) continue;
                if (scored == kScoresPerStopTest) {
                    if (unit.StopRequested()) return false;
                    scored = 0;
                } else {
                    ++scored;
                }
                // The return value must be tested first: a rejected candidate can still hold the
                // score of an earlier offset.
                if (ScoreLineOnGray(unit, c, near, h, dotContrast, static_cast<float>(p)) && c.score > bestScore) {
                    best = c;
                    bestScore = c.score;
                }
            }
            ShiftCandidates(candidates, inward, s);
            offset += s;
            if (offset == window) {
                if (bestScore >= kAcceptScore) break;
                window += p;
                // The penalty in the score measures the distance to these marks, so they are
                // chosen anew for the line's new position.
                CollectMarksNearLine(marks, candidates[0].line, near, 0.7f * static_cast<float>(p));
            }
        }
        if (unit.StopRequested()) return false;
        if (bestScore >= kAcceptScore) {
            side = best;
            side.score = bestScore;
        }
    }
    return true;
}

// Accepts a line either for a strong level difference between its two sides or for enough regular
// valleys along it. positions receives valley indexes for SameDotRow; it must come in empty,
// because FilterValleysByContrast leaves it untouched when there are fewer than two valleys.
bool LineCrossesDotRow(const DPMCodeAreaUnit& unit, const VL_LineSegmentEnhanced& line, int edgeNumber, int pitch,
                       std::vector<int>& positions, float dotContrast) {
    if (!unit.grayImage || pitch <= 0) return false;
    const int n = static_cast<int>(unit.dotSize * 0.5f);
    const float r = unit.dotSize / static_cast<float>(pitch);
    std::vector<VLPoint_<int>> points;
    LinePixels(line, points);
    std::vector<double> g;
    for (const VLPoint_<int>& q : points)
        if (unit.grayImage->IsInside(q.x, q.y)) g.push_back(unit.grayImage->Mat().at<uint8_t>(q.y, q.x));
    if (g.empty()) return false;
    const double mn = *std::min_element(g.begin(), g.end()), mx = *std::max_element(g.begin(), g.end());

    const bool marksMode = unit.statisticMarksMode != 0;
    float outer[2], inner[2];
    std::vector<float> outerProfile, innerProfile;
    SampleSideProfiles(unit, line, points, n, marksMode ? r * 0.25f : r * 0.5f, marksMode ? r * 0.5f : r, outer, inner,
                       outerProfile, innerProfile);
    const float w = std::fabs(outer[0] - inner[0]);

    std::vector<int> maxima, valleys;
    FindAlternatingExtrema(g, maxima, valleys, 1, 0, dotContrast);
    std::vector<int> byGrey(valleys);
    std::stable_sort(byGrey.begin(), byGrey.end(),
                     [&](int x, int y) { return g[static_cast<size_t>(x)] < g[static_cast<size_t>(y)]; });
    std::vector<int> periodic;
    SelectPeriodicPositions(byGrey, byGrey.size() >= 3 ? 1 : 0, periodic, static_cast<float>(pitch));
    std::sort(periodic.begin(), periodic.end());
    const int kept = FilterValleysByContrast(g, periodic, pitch, positions, 0.3f);

    if (0.5f * dotContrast > static_cast<float>(mx - mn)) return false;
    // A line of 200 pixels at pitch 20 gives t = 2, so two or fewer kept valleys fail unless w is
    // large enough. With edgeNumber 8, need is 5, and at least six extrema of one kind are
    // required below.
    const int t = static_cast<int>((line.GetLength() / static_cast<float>(pitch) - 2.0f) * 0.3f);
    if (kept <= t && w < 0.5f * dotContrast) return false;
    if (w > std::max(40.0f, 1.2f * dotContrast)) return true;
    const int need = static_cast<int>(std::max(static_cast<float>(t), 0.7f * static_cast<float>(edgeNumber)));
    return need < static_cast<int>(std::max(maxima.size(), valleys.size())) && kept > 2;
}

// Judges how much a line looks like one running through dots, writing grey levels into candidate
// on the way. Those are already changed when a later test returns false, while score is set only
// on success.
bool ScoreLineOnGray(const DPMCodeAreaUnit& unit, DPMEdgeLine& candidate, const std::vector<VLPoint_<int>>& marks,
                     int edgeNumber, float dotContrast, float pitch) {
    if (!unit.grayImage || pitch <= 0.0f) return false;
    std::vector<double> prof;
    GreyAlongLine(*unit.grayImage, candidate.line, prof);
    const int l = static_cast<int>(prof.size());
    if (l == 0) return false;
    int sum = 0;
    for (double v : prof) sum += static_cast<int>(v);
    SmoothProfile(prof, static_cast<int>(pitch * 0.25f));

    std::vector<double> sorted(prof);
    std::sort(sorted.begin(), sorted.end());
    // Share of pixels averaged at each end of the grey scale: dot size 10 at pitch 20 gives a
    // quarter, so 50 of 200, and the share does not fall below one sixth.
    int n = static_cast<int>(std::max(1.0f / 6.0f, unit.dotSize / pitch * 0.5f) * static_cast<float>(l));
    n = std::max(1, std::min(n, l));
    double dark = 0.0, light = 0.0;
    for (int i = 0; i < n; ++i) {
        dark += sorted[static_cast<size_t>(i)];
        light += sorted[static_cast<size_t>(l - 1 - i)];
    }
    const double meanLevel = static_cast<double>(sum) / l;
    double sq = 0.0;
    for (double v : prof) sq += (v - meanLevel) * (v - meanLevel);
    candidate.lowGrey = static_cast<float>(dark / n);
    candidate.highGrey = static_cast<float>(light / n);
    candidate.meanGrey = static_cast<float>(meanLevel);
    candidate.greyDeviation = static_cast<float>(std::sqrt(sq / l));

    const int separation = l < 50 ? 2 : (l < 100 ? 3 : std::max(3, static_cast<int>(l * 0.02f)));
    std::vector<int> maxima, minima;
    FindAlternatingExtrema(prof, maxima, minima, separation, 0, dotContrast);
    const bool marksMode = unit.statisticMarksMode != 0;
    const size_t f = static_cast<size_t>(std::max(2, static_cast<int>(0.7f * static_cast<float>(edgeNumber))));
    float amplitude = 0.0f;
    std::vector<int> periodicMax, periodicMin;
    if (maxima.size() > f || minima.size() > f) {
        auto meanAt = [&](const std::vector<int>& idx) {
            double s = 0.0;
            for (int i : idx) s += static_cast<int>(prof[static_cast<size_t>(i)]);
            return idx.empty() ? 0.0 : s / static_cast<double>(idx.size());
        };
        amplitude = static_cast<float>(std::fabs(meanAt(maxima) - meanAt(minima)));
        if (amplitude < dotContrast / 3.0f) return false;
        auto extremeIndex = [&](const std::vector<int>& idx, bool largest) {
            size_t best = 0;
            for (size_t i = 1; i < idx.size(); ++i) {
                const double v = prof[static_cast<size_t>(idx[i])], b = prof[static_cast<size_t>(idx[best])];
                if (largest ? v > b : v < b) best = i;
            }
            return static_cast<int>(best);
        };
        SelectPeriodicPositions(maxima, extremeIndex(maxima, true), periodicMax, pitch);
        SelectPeriodicPositions(minima, extremeIndex(minima, false), periodicMin, pitch);
    } else if (!marksMode) {
        return false;
    }

    float penalty = 0.0f;
    if (!marks.empty()) {
        double s = 0.0;
        for (const VLPoint_<int>& m : marks) s += std::fabs(candidate.line.GetSignedDistance(m));
        // Mean distance to the marks, weighted from the sixth mark on: outside marks mode, 10
        // marks at 3 pixels on average cost 6 points, 4 marks cost 3.
        penalty = static_cast<float>(s / static_cast<double>(marks.size())) *
                  std::max(1.0f, static_cast<float>(marks.size()) / 5.0f);
    }
    const float cross = MeasureCrossContrast(unit, candidate.line, RoundHalfAway(pitch / 5.0f), true, 0.1f);
    // Dark lines gain most: a mean level of 200 adds 5, one of 50 adds 20, and 100 is the ceiling
    // of this term.
    float score = 0.125f * candidate.greyDeviation +
                  10.0f * (meanLevel > 0.0 ? std::min(10.0f, static_cast<float>(100.0 / meanLevel)) : 10.0f);
    if (marksMode)
        score += 8.0f;
    else
        score += 0.125f * amplitude + static_cast<float>(std::max(periodicMax.size(), periodicMin.size())) - penalty;
    score -= cross / 10.0f;
    if (marksMode) {
        int first = l, last = -1;
        for (const std::vector<int>* list : {&maxima, &minima})
            for (int i : *list) {
                first = std::min(first, i);
                last = std::max(last, i);
            }
        // Extrema covering less than half the line halve the score; without any, last - first is
        // negative and the score is halved too.
        if (last - first < l / 2) score *= 0.5f;
    }
    candidate.score = score;
    candidate.peakCount = static_cast<int>(maxima.size());
    candidate.amplitude = amplitude;
    return true;
}

// Keeps valleys whose contrast is close to a common reference. out must not be the same vector as
// valleys, since it is cleared before valleys is read again.
int FilterValleysByContrast(const std::vector<double>& profile, const std::vector<int>& valleys, int window,
                            std::vector<int>& out, float fraction) {
    if (valleys.size() < 2) return 1;
    const int n = static_cast<int>(profile.size());
    std::vector<float> contrasts;
    for (int v : valleys) {
        if (v < 0 || v >= n) {
            contrasts.push_back(0.0f);
            continue;
        }
        std::vector<double> left, right;
        for (int k = 1; k <= window; ++k) {
            if (v - k >= 0) left.push_back(profile[static_cast<size_t>(v - k)] - profile[static_cast<size_t>(v)]);
            if (v + k < n) right.push_back(profile[static_cast<size_t>(v + k)] - profile[static_cast<size_t>(v)]);
        }
        const int li = IndexOfMaximum(left), ri = IndexOfMaximum(right);
        const double lc = li >= 0 ? std::fabs(left[static_cast<size_t>(li)]) : 0.0;
        const double rc = ri >= 0 ? std::fabs(right[static_cast<size_t>(ri)]) : 0.0;
        contrasts.push_back(static_cast<float>(std::max(lc, rc)));
    }
    out.clear();
    float low = 0.0f, ref = 0.0f;
    std::vector<float> sorted(contrasts);
    MeanOfExtremes(sorted, fraction, low, ref);
    for (size_t i = 0; i < valleys.size(); ++i) {
        const float c = contrasts[i], lo = std::min(c, ref), hi = std::max(c, ref);
        // Within a factor of 1.25 either way: for ref 100, contrasts of 85 and 120 stay, 75 and
        // 130 go. Zero contrast is caught before the division.
        if (lo > 0.0f && hi / lo < 1.25f) out.push_back(valleys[i]);
    }
    return static_cast<int>(out.size());
}

}  // namespace qtx
}  // namespace velorin
