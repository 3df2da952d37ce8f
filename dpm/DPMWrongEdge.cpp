// Wrong-edge correction: a side flagged as wrong is turned about its midpoint in small steps; each
// turn rectifies the area with that side at the bottom, and the grey projection of the half next
// to it scores how well the dot rows run parallel to it.
#include <algorithm>
#include <cmath>

#include "core/VLLogger.h"
#include "dpm/DPMEdgeSteps.h"
#include "dpm/DPMMeasures.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

namespace {

// Searches for the angle at which a side flagged as wrong runs parallel to the dot rows beside it.
// AdjustWrongEdgeByGrayProjection makes the trial turns; ScoreCandidate warps a band of the image
// and averages its rows into a profile, which ScoreProjection rates with the extrema from
// BandExtrema. A turned side then passes through FitInward, SearchSideLine and
// AdjustEdgesByCandidates before its marks are checked. Trials work in crop coordinates and start
// from the sides as they were on entry, while these follow-up steps use image coordinates and the
// caller's vector, so later sides meet corrections made to earlier ones.
constexpr double kMaxWarpFactor = 4.0;

// score and count rank the trial turns of one side, whereas regular ends the trials at once. count
// is the larger of the two extrema lists, not their sum.
struct ProjectionScore {
    float score = 0.0f;
    int count = 0;
    bool regular = false;
};

// A deviation of 0 would divide by zero; such a term adds nothing to the score.
float Quotient(float a, float b) { return b != 0.0f ? a / b : 0.0f; }

// Extrema of the band profile: a first pass, a second from the strongest extremum and a backward
// pass that recovers those before it.
void BandExtrema(const std::vector<double>& p, float v, std::vector<int>& a, std::vector<int>& b) {
    // The low limit of 0.2 * v serves only to find a starting point; the lists kept come from the
    // later passes at 0.5 * v.
    FindAlternatingExtrema(p, a, b, 1, 0, 0.2f * v);
    int s = 0;
    if (!a.empty() && !b.empty()) {
        if (a.size() > b.size()) {
            int best = a[0];
            for (int i : a)
                if (p[static_cast<size_t>(i)] > p[static_cast<size_t>(best)]) best = i;
            s = best;
        } else {
            int best = -1;
            for (int i : b)
                if (p[static_cast<size_t>(i)] < 1000.0 && (best < 0 || p[static_cast<size_t>(i)] < p[static_cast<size_t>(best)]))
                    best = i;
            s = std::max(0, best);
        }
    }
    a.clear();
    b.clear();
    FindAlternatingExtrema(p, a, b, 1, s, 0.5f * v);
    int first = s;
    if (!a.empty() && !b.empty())
        first = std::min(a.front(), b.front());
    else if (!a.empty())
        first = a.front();
    else if (!b.empty())
        first = b.front();
    const int n = static_cast<int>(p.size());
    std::vector<double> reversed(p.rbegin(), p.rend());
    std::vector<int> ra, rb;
    // Index first of p is (n - 1) - first in the reversed copy: with n = 100 and first = 30 the
    // pass starts at 69 and covers the rows before 30. Its hits are mapped back with n - 1 - i,
    // and a position found by both passes must not enter twice.
    FindAlternatingExtrema(reversed, ra, rb, 1, (n - 1) - first, 0.5f * v);
    for (int i : ra)
        if (std::find(a.begin(), a.end(), n - 1 - i) == a.end()) a.push_back(n - 1 - i);
    for (int i : rb)
        if (std::find(b.begin(), b.end(), n - 1 - i) == b.end()) b.push_back(n - 1 - i);
    // The backward hits were appended at the end, and ScoreProjection relies on rising order for
    // gaps, front and back.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
}

ProjectionScore ScoreProjection(const std::vector<double>& p, int pitch, float v) {
    ProjectionScore out;
    std::vector<int> a, b;
    BandExtrema(p, v, a, b);
    const int n = static_cast<int>(p.size());
    float meanGap = 0.0f, stdGap = 0.0f, meanDepth = 0.0f, stdDepth = 0.0f;
    if (b.size() >= 2) {
        std::vector<int> gaps;
        for (size_t i = 1; i < b.size(); ++i) gaps.push_back(b[i] - b[i - 1]);
        ComputeMeanAndDeviation(gaps, meanGap, stdGap);
    }
    std::vector<int> depths;
    for (int i : b) {
        int top = static_cast<int>(p[static_cast<size_t>(i)]);
        for (int k = std::max(0, i - pitch); k <= std::min(n - 1, i + pitch); ++k)
            if (p[static_cast<size_t>(k)] > top) top = static_cast<int>(p[static_cast<size_t>(k)]);
        depths.push_back(static_cast<int>(top - p[static_cast<size_t>(i)]));
    }
    ComputeMeanAndDeviation(depths, meanDepth, stdDepth);
    // Eight minima with mean depth 40 (deviation 5) and mean gap 20 (deviation 2) score 80 + 40 +
    // 2 + 5 + 5 = 132, so the number of rows and their depth dominate.
    out.score = 10.0f * static_cast<float>(b.size()) + meanDepth + Quotient(10.0f, stdDepth) +
                Quotient(100.0f, meanGap) + Quotient(10.0f, stdGap);
    out.count = static_cast<int>(std::max(a.size(), b.size()));
    // The end-contrast term reads both lists: without maxima or minima the band is not regular.
    if (a.empty() || b.empty() || n == 0 || pitch <= 0) return out;
    const float spanA = a.size() >= 2 ? static_cast<float>(a.back() - a.front()) / static_cast<float>(n) : 0.0f;
    const float spanB = b.size() >= 2 ? static_cast<float>(b.back() - b.front()) / static_cast<float>(n) : 0.0f;
    const double ends = (p[static_cast<size_t>(a.front())] - p[static_cast<size_t>(b.front())]) -
                        (p[static_cast<size_t>(a.back())] - p[static_cast<size_t>(b.back())]);
    // All three must hold: one list spans over 80 % of the band, the extrema number about 80 % of
    // the pitches that fit in (at least 8 for 210 rows at pitch 20), and the contrast at the two
    // ends differs by less than 0.8 * v.
    out.regular = (spanA > 0.8f || spanB > 0.8f) &&
                  out.count >= static_cast<int>(static_cast<float>(n) / static_cast<float>(pitch) * 0.8f) &&
                  std::fabs(ends) < 0.8 * v;
    return out;
}

// Scores one candidate side (crop coordinates) by the projection of the half of the code next to
// it; false when the candidate shows no band or its warp would be oversized.
bool ScoreCandidate(const VLMatrix& crop, std::vector<DPMEdgeLine> sides, int j, int pitch, float v,
                    double maxPixels, ProjectionScore& out) {
    VLPoint_<int> corners[4];
    if (!QuadFromSides(sides, corners)) return false;
    const int pair[2] = {(j + 1) & 3, (j + 2) & 3};
    VLRef<VLMatrix> t;
    BuildSideRectifyingTransform(corners, pair, t);
    if (!t || t->Mat().empty()) return false;
    const int cw = crop.Cols(), ch = crop.Rows();
    const VLPoint_<int> cropCorners[4] = {{0, 0}, {cw, 0}, {cw, ch}, {0, ch}};
    int ww = 0, wh = 0;
    for (const VLPoint_<int>& q : cropCorners) {
        VLPoint_<int> m;
        TransformPointPerspective(&q, &m, t.Get());
        ww = std::max(ww, m.x);
        wh = std::max(wh, m.y);
    }
    ww = std::min(5000, std::max(1, ww));
    wh = std::min(5000, std::max(1, wh));
    VLPoint_<int> rc[4];
    TransformPointsPerspective(corners, rc, 4, t.Get());
    int qx0 = rc[0].x, qx1 = qx0, qy0 = rc[0].y;
    int64_t sumY = 0;
    for (const VLPoint_<int>& q : rc) {
        qx0 = std::min(qx0, q.x);
        qx1 = std::max(qx1, q.x);
        qy0 = std::min(qy0, q.y);
        sumY += q.y;
    }
    const int centreY = RoundHalfAway(static_cast<double>(sumY) / 4.0);
    const int x0 = std::max(0, qx0), x1 = std::min(qx1, ww - 1);
    // The band ends at the higher of the side's two end points, so it does not reach past the side
    // where the warp leaves it slightly slanted.
    const int y0 = std::max(0, qy0), y1 = std::min(std::min(rc[j].y, rc[(j + 1) & 3].y), wh - 1);
    if (!(x1 > x0 && y1 > y0)) return false;
    const bool upper = centreY > rc[j].y;
    // Takes the half of the rows next to the side: for y0 = 0, y1 = 200 and the centre above the
    // side, rows 100 to 200.
    const int r0 = upper ? y0 : static_cast<int>(y1 - (y1 - y0) * 0.5), r1 = upper ? static_cast<int>(y0 + (y1 - y0) * 0.5) : y1;
    // Only the band of the warped image is made.
    const int bw = x1 - x0 + 1, bh = r1 - r0 + 1;
    if (bw < 1 || bh < 1 || static_cast<double>(bw) * bh > maxPixels) return false;
    VLRef<VLMatrix> shifted = VLMatrix::Clone(*t);
    ComposeTranslation(shifted.Get(), x0, r0);
    VLMatrix band;
    VLWarpPerspective(&crop, &band, shifted.Get(), bw, bh, 1, 0);
    if (band.Mat().empty()) return false;
    std::vector<double> profile;
    for (int y = 0; y < bh; ++y) {
        double s = 0.0;
        for (int x = 0; x < bw; ++x) s += band.Mat().at<uint8_t>(y, x);
        // Rows parallel to the dot rows give a mean that swings strongly; a slanted side mixes
        // dots and gaps in each row and flattens it.
        profile.push_back(s / bw);
    }
    out = ScoreProjection(profile, pitch, v);
    return true;
}

bool EndsInFrame(const VL_LineSegmentEnhanced& l, int w, int h, int margin) {
    auto in = [&](const VLPoint_<int>& q) { return q.x >= margin && q.x < w - margin && q.y >= margin && q.y < h - margin; };
    return in(l.start) && in(l.end);
}

// Moves a corrected side inward until both its ends lie 3 pixels inside the image; a side that
// leaves through the border is clipped there. False when no step brings it in.
bool FitInward(VL_LineSegmentEnhanced& side, int w, int h) {
    if (EndsInFrame(side, w, h, 3)) return true;
    const VL_LineSegmentEnhanced borders[4] = {
        VL_LineSegmentEnhanced(VLPoint_<int>(0, 0), VLPoint_<int>(w - 1, 0)),
        VL_LineSegmentEnhanced(VLPoint_<int>(w - 1, 0), VLPoint_<int>(w - 1, h - 1)),
        VL_LineSegmentEnhanced(VLPoint_<int>(w - 1, h - 1), VLPoint_<int>(0, h - 1)),
        VL_LineSegmentEnhanced(VLPoint_<int>(0, h - 1), VLPoint_<int>(0, 0))};
    const VL_LineSegmentEnhanced from = side;
    VL_LineSegmentEnhanced previous;
    for (int l = 1;; ++l) {
        // The shift grows by one pixel per round from the same start, so this bound is what ends
        // the loop for a side that never comes in.
        if (l >= std::min(w, h)) return false;
        VL_LineSegmentEnhanced shifted(from);
        // A direction of 91 or 179 gives a minimum of 1 here: nearly level or upright sides are
        // also shortened, since moving them sideways may not bring in an end that overshoots along
        // the line.
        const int a = shifted.GetDirectionAngle() % 180 % 90;
        if (std::min(a, 90 - a) <= 2) shifted.Extend(2, -2.0f * l, false);
        shifted.Shift(1, l);
        const bool startOut = !EndsInFrame(VL_LineSegmentEnhanced(shifted.start, shifted.start), w, h, 3);
        const VLPoint_<int> outlying = startOut ? shifted.start : shifted.end;
        VL_LineSegmentEnhanced clipped(shifted);
        double nearest = -1.0;
        for (const VL_LineSegmentEnhanced& border : borders) {
            VLPoint_<float> x;
            if (!VL_LineSegmentEnhanced::GetIntersection(shifted, border, x)) continue;
            const double bxLo = std::min(border.start.x, border.end.x) - 0.5, bxHi = std::max(border.start.x, border.end.x) + 0.5;
            const double byLo = std::min(border.start.y, border.end.y) - 0.5, byHi = std::max(border.start.y, border.end.y) + 0.5;
            if (x.x < bxLo || x.x > bxHi || x.y < byLo || x.y > byHi) continue;
            const double dx = shifted.end.x - shifted.start.x, dy = shifted.end.y - shifted.start.y;
            const double len2 = dx * dx + dy * dy;
            const double t = len2 > 0 ? ((x.x - shifted.start.x) * dx + (x.y - shifted.start.y) * dy) / len2 : 0.0;
            if (t > 0.0 && t < 1.0) continue;
            const double d = std::hypot(x.x - outlying.x, x.y - outlying.y);
            if (nearest < 0.0 || d < nearest) {
                nearest = d;
                const VLPoint_<int> c(RoundHalfAway(x.x), RoundHalfAway(x.y));
                if (startOut)
                    clipped.SetEndPoints(c, clipped.end);
                else
                    clipped.SetEndPoints(clipped.start, c);
            }
        }
        // As soon as a further step would shorten the clipped side, the step before is taken.
        if (l >= 2 && clipped.GetLength() < previous.GetLength()) {
            side = previous;
            return true;
        }
        previous = clipped;
        if (EndsInFrame(shifted, w, h, 3)) {
            side = shifted;
            return true;
        }
    }
}

}  // namespace

// Returns true when no side is flagged or all flagged ones were handled, false on missing input, a
// stop or a failed check. sides may already be changed on false, so a caller wanting the old lines
// must keep its own copy. The quad is tested before the flags, so unusable corners fail even with
// nothing flagged.
bool AdjustWrongEdgeByGrayProjection(DPMCodeAreaUnit& unit, std::vector<DPMEdgeLine>& sides, const int edgeCounts[2],
                                     const uint8_t wrongSides[4], float v) {
    if (sides.size() < 4 || !unit.grayImage || unit.grayImage->Mat().empty() || !unit.codeArea) return false;
    const VLMatrix& gray = *unit.grayImage;
    const int w = gray.Cols(), h = gray.Rows();
    const std::vector<DPMEdgeLine> entry = sides;
    VLPoint_<int> corners[4];
    if (!QuadFromSides(sides, corners)) return false;
    VLLogger& logger = VLLogger::GetInstance();
    if (logger.IsEnabled(9, VLLogger::kModeLogLines))
        for (int i = 0; i < 4; ++i)
            logger.Log(9, "AdjustWrongEdgeByGrayProjection vertices %d, (%d, %d)", i, corners[i].x, corners[i].y);
    if (!wrongSides[0] && !wrongSides[1] && !wrongSides[2] && !wrongSides[3]) return true;

    // Whole degrees in steps of 2: range 10 means up to 11 trials per side, range 18 in marks mode
    // up to 19.
    const int range = 10 + 8 * (unit.statisticMarksMode ? 1 : 0);
    double reach = 0.0;
    for (const DPMEdgeLine& s : sides)
        for (int sign = -1; sign <= 1; sign += 2) {
            VL_LineSegmentEnhanced r(s.line);
            r.Rotate(2, sign * range);
            reach = std::max({reach, std::hypot(r.start.x - s.line.start.x, r.start.y - s.line.start.y),
                              std::hypot(r.end.x - s.line.end.x, r.end.y - s.line.end.y)});
        }
    std::vector<int> box;
    DPMCodeAreaUnit::GetCornerBounds(corners, 4, box);
    // reach is the farthest any side's end moves in a full turn, and the crop is widened by a
    // fifth more than that to leave room for the turned sides.
    const int m = static_cast<int>(1.2 * reach);
    const int bx0 = std::max(0, box[0] - m), by0 = std::max(0, box[2] - m);
    const int bx1 = std::min(w - 1, box[1] + 2 * m), by1 = std::min(h - 1, box[3] + 2 * m);
    if (bx1 < bx0 || by1 < by0) return false;
    const VLMatrix crop(gray, bx0, by0, bx1 - bx0 + 1, by1 - by0 + 1);
    // Translate subtracts its offset.
    const VLPoint_<int> toCrop(bx0, by0), toImage(-bx0, -by0);
    const double maxPixels = kMaxWarpFactor * static_cast<double>(w) * h;

    for (int j = 0; j < 4; ++j) {
        if (!wrongSides[j]) continue;
        const int pitch = unit.sidePitch[2 * (j & 1)];
        std::vector<DPMEdgeLine> trial = entry;
        for (DPMEdgeLine& s : trial) s.line.Translate(toCrop);
        float reference = 0.0f, bestScore = 0.0f;
        int bestCount = 0, bestTurn = 0;
        VL_LineSegmentEnhanced best = trial[static_cast<size_t>(j)].line;
        bool done = false;
        for (int k = 0; k < 2 && !done; ++k)
            for (int r = 0; r <= range && !done; r += 2) {
                if (k == 1 && r == 0) continue;
                std::vector<DPMEdgeLine> cand = trial;
                cand[static_cast<size_t>(j)].line.Rotate(2, k == 0 ? r : -r);
                ProjectionScore ps;
                if (!ScoreCandidate(crop, cand, j, pitch, v, maxPixels, ps)) continue;
                if (k == 0 && r == 0) reference = ps.score;
                if (ps.regular) {
                    best = cand[static_cast<size_t>(j)].line;
                    bestTurn = r;
                    // More extrema can win with a lower score, and bestScore then drops: after
                    // score 90 with 6, a turn with 85 and 7 takes over.
                    done = true;
                } else if (ps.score > bestScore || ps.count > bestCount) {
                    bestScore = ps.score;
                    bestCount = ps.count;
                    best = cand[static_cast<size_t>(j)].line;
                    bestTurn = r;
                }
            }
        if (unit.StopRequested()) return false;
        DPMEdgeLine& side = sides[static_cast<size_t>(j)];
        // Below a lead of 10 points the entry line returns: reference 120 and bestScore 128 undo
        // the turn.
        if (bestScore < reference + 10.0f) {
            side = entry[static_cast<size_t>(j)];
        } else {
            side.line = best;
            side.line.Translate(toImage);
        }
        if (bestTurn == 0) continue;

        if (!FitInward(side.line, w, h)) return false;
        if (unit.StopRequested()) return false;
        if (!QuadFromSides(sides, corners)) return false;
        const VLPoint_<int> centre(RoundHalfAway((corners[0].x + corners[1].x + corners[2].x + corners[3].x) / 4.0f),
                                   RoundHalfAway((corners[0].y + corners[1].y + corners[2].y + corners[3].y) / 4.0f));
        int before[2];
        for (int s = 0; s < 2; ++s)
            before[s] = sides[static_cast<size_t>(s)].line.GetPointSide(sides[static_cast<size_t>(s + 2)].line.GetMidPoint(), 1);
        uint8_t only[4] = {0, 0, 0, 0};
        only[j] = 1;
        // The result is not read: the checks that follow judge the line whatever the search
        // returned. Only this side is flagged, so the search leaves the others in place.
        SearchSideLine(unit, sides, centre, 1, edgeCounts, only, v);
        for (int s = 0; s < 2; ++s)
            if (sides[static_cast<size_t>(s)].line.GetPointSide(sides[static_cast<size_t>(s + 2)].line.GetMidPoint(), 1) !=
                before[s])
                return false;
        for (const DPMEdgeLine& s : sides)
            if (s.line.GetPixelSpan() < 3) return false;
        AdjustEdgesByCandidates(unit, sides, only, v);
        if (!LineInsideImage(gray, side.line)) return false;

        const std::vector<VLPoint_<int>>& marks = unit.codeArea->markPoints();
        if (marks.size() > 1) {
            // Uses at most ten marks and always leaves out the farthest one, so 6 marks give 5.
            const std::vector<VLPoint_<int>> nearest = MarksNearestTo(marks, side.line, std::min<size_t>(10, marks.size() - 1));
            const float limit = 2.0f * static_cast<float>(unit.sidePitch[2 * ((j + 1) & 1)]);
            // Without any close pair the mean is 0 and the corrected side stays; a mean above 6
            // degrees brings back the entry line.
            if (MeanPairAngle(nearest, side.line, limit, 1) > 6.0f) side = entry[static_cast<size_t>(j)];
        }
        if (unit.StopRequested()) return false;
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
