// Edge candidate search: each side walks outward to the outermost line that still crosses dots and
// is recognised there as a solid side of the finder L or as a clock track.
#include <algorithm>
#include <cmath>

#include "dpm/DPMEdgeSteps.h"
#include "dpm/DPMMeasures.h"

namespace velorin {
namespace qtx {

namespace {

float MeanOf(const std::vector<float>& v) {
    if (v.empty()) return 0.0f;
    double s = 0.0;
    for (float x : v) s += x;
    return static_cast<float>(s / static_cast<double>(v.size()));
}

// Direction code that moves a side away from the quadrilateral's centre.
int OutwardDirection(const VL_LineSegmentEnhanced& line, const VLPoint_<int>& centre) {
    // Codes 1 and 3 are the two opposite shift directions. Any answer other than 3 for the centre,
    // including a centre lying on the line, gives direction 3.
    return line.GetPointSide(centre, 1) == 3 ? 1 : 3;
}

// Probes beyond a border: each must lie outside the image or read clear of marks; with a
// brighter flag its mean grey must also rise above the border's by more than half the contrast.
bool ProbesClear(const DPMCodeAreaUnit& unit, const DPMEdgeLine& border, int outward, const int distances[3],
                 float c, float refLow, float p, float d, bool brighter) {
    // The probes are tested from near to far and the first failure ends the test. A border close
    // to the image edge can pass with fewer than three measured probes, since those outside count
    // as quiet zone.
    for (int i = 0; i < 3; ++i) {
        DPMEdgeLine probe(border.line);
        probe.line.Shift(outward, distances[i]);
        if (!LineInsideImage(*unit.grayImage, probe.line)) continue;
        // This call also fills probe.meanGrey, which the brightness test on the next line needs,
        // so the two cannot change places.
        if (!EvaluateEdgeLine(unit, probe, border, c, refLow, p, d)) return false;
        if (brighter && !(probe.meanGrey > border.meanGrey + 0.5f * c)) return false;
    }
    return true;
}

bool SolidBorder(const DPMCodeAreaUnit& unit, const DPMEdgeLine& cand, int outward, float c, float refLow, float p,
                 float peakGreyLevel, float d) {
    // n is the number of periodic dips found and m the number of whole pitches along the line.
    // With m at 20, a periodic side needs at least 17 dips, a run covering over 80 percent of the
    // profile and at least 11 valleys.
    const int n = static_cast<int>(cand.fullRun.size());
    const int m = static_cast<int>(cand.line.GetLength() / p);
    const bool periodic = n > 0.8f * m && cand.fullRunSpan > 0.8f && cand.valleyCount > 0.5f * m;
    // A side whose dots have merged shows no dips. It is recognised by a mean grey near the
    // reference's dark level and little difference between its own dark and light ends.
    const bool flat = 0.3f * c > std::fabs(cand.meanGrey - refLow) && cand.highGrey - cand.lowGrey < 0.2f * c;
    bool bright = false;
    // This is the case where the outside is clearly brighter than the inside. It needs either a
    // nearly full row of dips or hardly any extrema, fewer than a fifth of the pitches. Outer
    // levels above 250 cancel it when the peak grey is below 200.
    if (cand.sideContrast2 > 2.0f * c) {
        bright = n > 0.8f * m ? true : 0.2f * m > std::max(cand.peakCount, cand.valleyCount);
        if (peakGreyLevel < 200.0f && bright &&
            std::any_of(cand.outerLevels.begin(), cand.outerLevels.end(), [](float v) { return v > 250.0f; }))
            bright = false;
    }
    // u is the reach of the probes, a whole pitch for periodic or flat sides and half a dot less
    // for bright ones. With a pitch of 12 and a dot of 8, the probes lie at 6, 12 and 14 px, or at
    // 4, 8 and 9 px for a bright side.
    int u = 0;
    if (periodic || flat)
        u = static_cast<int>(p);
    else if (bright)
        u = static_cast<int>(p) - static_cast<int>(d) / 2;
    const int distances[3] = {static_cast<int>(0.5f * u), u, static_cast<int>(1.2f * u)};
    if (periodic) {
        // A run missing at most one dip, backed by enough peaks or valleys, is accepted without
        // looking at what lies beyond it.
        if (n >= m - 1 && std::max(cand.peakCount, cand.valleyCount) >= 0.8f * m) return true;
        return ProbesClear(unit, cand, outward, distances, c, cand.lowGrey, p, d, true);
    }
    if (bright || flat) return ProbesClear(unit, cand, outward, distances, c, cand.lowGrey, p, d, false);
    return false;
}

bool ClockBorder(const DPMCodeAreaUnit& unit, const DPMEdgeLine& cand, const DPMEdgeLine& reference, int outward,
                 float c, float p, float d) {
    // A candidate whose strong dips are less than half as deep as those of the starting side is
    // rejected before its spacing is looked at.
    if (reference.strongRunDepth * 0.5f > cand.strongRunDepth) return false;
    // Dots of a clock track sit on alternate modules, so the expected gap is two pitches, with a
    // tolerance of a fifth of that.
    const float b = 2.0f * p;
    const float t = static_cast<float>(RoundHalfAway(0.2f * b));
    auto passes = [&](const std::vector<int>& run) {
        for (size_t i = 1; i < run.size(); ++i) {
            const float g = static_cast<float>(run[i] - run[i - 1]);
            // With a pitch of 10, b is 20 and t is 4. A gap of 16 to 24 passes, and 30 fails. A
            // gap of 40, one dot missed, passes on a code area with marks, where multiples of b
            // are allowed, but fails on one without.
            if (g < b - t) return false;
            const float r = std::fmod(g, b);
            if (unit.codeAreaHasNoMarks ? g > b + t : !(r <= t || r >= b - t)) return false;
        }
        return true;
    };
    // The spans must be tested along with the gaps: a run of fewer than two positions has no gap
    // that could fail, but EvaluateEdgeLine gives it a span of 0.
    const bool pass = (cand.fullRunSpan > 0.8f && passes(cand.fullRun)) ||
                      (cand.strongRunSpan > 0.8f && passes(cand.strongRun));
    if (!pass) return false;
    const int distances[3] = {static_cast<int>(0.5f * p), static_cast<int>(p), static_cast<int>(1.2f * p)};
    return ProbesClear(unit, cand, outward, distances, c, cand.lowGrey, p, d, false);
}

void PushOutward(const DPMCodeAreaUnit& unit, const DPMEdgeLine& cand, int outward, float c, float refLow, float p,
                 float d, bool solid, DPMEdgeLine& out) {
    // The result starts as the candidate and is replaced by each further line that still counts as
    // crossing dots. out must be a different object from cand, because cand is read as the
    // reference throughout the loop.
    out = cand;
    const float r = MeanOf(solid ? cand.fullRunDepths : cand.strongRunDepths);
    // The search gives up after about 0.6 of a dot without a new border. A dot size of 10 gives h
    // of 6 and a step of 1 px, and distance starts again from 0 when a line is taken. The cap of
    // 3h evaluations ends the walk even if lines keep being taken.
    const int h = RoundHalfAway(0.6f * d);
    if (h < 1) return;
    const int step = h / 15 + 1;
    DPMEdgeLine work(cand.line);
    int distance = 0;
    for (int evaluations = 0; evaluations < 3 * h && distance < h; ++evaluations) {
        work.line.Shift(outward, step);
        distance += step;
        if (!LineInsideImage(*unit.grayImage, work.line)) break;
        bool clear = EvaluateEdgeLine(unit, work, cand, c, refLow, p, d);
        const int full = static_cast<int>(work.line.GetLength() / p - 2.0f);
        // A line can read as clear although it runs through a row of dots, when both its flanks
        // look alike. Nearly no side contrast together with a full, deep periodic run overrides
        // that verdict.
        if (0.3f * c > std::fabs(work.sideContrast) && static_cast<int>(work.fullRun.size()) >= full &&
            work.strongRunDepth > 0.8f * c)
            clear = false;
        if (clear) continue;
        bool take = true;
        // If the candidate had a nearly full run and the dips here have dropped below 65 percent
        // of its depth, the line may only be touching the rims of the dots. It is then taken only
        // if it is at least a fifth darker on average.
        if (solid && static_cast<float>(cand.fullRun.size()) > 0.8f * static_cast<float>(full) &&
            MeanOf(work.fullRunDepths) < 0.65f * r)
            take = work.meanGrey <= 0.8f * cand.meanGrey;
        if (take) {
            out = work;
            distance = 0;
        }
    }
}

}  // namespace

bool IsSolidBorder(const DPMCodeAreaUnit& unit, const DPMEdgeLine& candidate, float contrast, float refLow,
                   float pitch, float peakGreyLevel, float dotSize) {
    // The pitch is a divisor in the check and the code area supplies the centre that defines
    // outward, so without them or the image the answer is no.
    if (!unit.grayImage || pitch <= 0.0f || !unit.codeArea) return false;
    return SolidBorder(unit, candidate, OutwardDirection(candidate.line, unit.codeArea->GetCenter()), contrast, refLow,
                       pitch, peakGreyLevel, dotSize);
}

bool IsClockBorder(const DPMCodeAreaUnit& unit, const DPMEdgeLine& candidate, const DPMEdgeLine& reference,
                   float contrast, float pitch, float dotSize) {
    if (!unit.grayImage || pitch <= 0.0f || !unit.codeArea) return false;
    return ClockBorder(unit, candidate, reference, OutwardDirection(candidate.line, unit.codeArea->GetCenter()),
                       contrast, pitch, dotSize);
}

void PushBorderOutward(const DPMCodeAreaUnit& unit, const DPMEdgeLine& candidate, float contrast, float refLow,
                       float pitch, float dotSize, bool solid, DPMEdgeLine& out) {
    if (!unit.grayImage || pitch <= 0.0f || !unit.codeArea) {
        // The candidate is handed back unchanged, so out holds a usable line on this path too.
        out = candidate;
        return;
    }
    PushOutward(unit, candidate, OutwardDirection(candidate.line, unit.codeArea->GetCenter()), contrast, refLow,
                pitch, dotSize, solid, out);
}

// Moves the selected sides outward one at a time and records those recognised as solid or clock
// borders in the unit, where ClassifySides picks them up. On a false return some sides may already
// have moved.
bool AdjustEdgesByCandidates(DPMCodeAreaUnit& unit, std::vector<DPMEdgeLine>& sides, const uint8_t selected[4],
                             float c) {
    if (sides.size() < 4 || !unit.grayImage || unit.grayImage->Mat().empty()) return false;
    unit.solidSides.clear();
    unit.clockSides.clear();
    const VLMatrix& image = unit.binaryImage ? *unit.binaryImage : *unit.grayImage;
    const int W = image.Cols(), H = image.Rows();
    const float d = unit.dotSize;
    static const int kLongFirst[4] = {0, 2, 1, 3}, kShortFirst[4] = {1, 3, 0, 2};
    // Sides 0 and 2 are opposite, as are 1 and 3, so comparing one of each tells which pair is
    // longer. The longer pair is placed first.
    const int* order = sides[0].line.GetLength() > sides[1].line.GetLength() ? kLongFirst : kShortFirst;
    auto insideFrame = [&](const VLPoint_<int>& q) { return q.x >= 1 && q.x < W - 1 && q.y >= 1 && q.y < H - 1; };
    for (int oi = 0; oi < 4; ++oi) {
        const int i = order[oi];
        if (!selected[i]) continue;
        DPMEdgeLine& side = sides[static_cast<size_t>(i)];
        // Opposite sides share a pitch: sides 0 and 2 read entry 0, sides 1 and 3 read entry 2.
        const float p = static_cast<float>(std::max(1, unit.sidePitch[2 * (i & 1)]));
        // Both levels are read before EvaluateEdgeLine below overwrites them, and they stay the
        // grey reference for all candidates of this side.
        const float lo = side.lowGrey, hi = side.highGrey;
        const float mid = hi - std::fabs(lo - hi) / 2.0f;
        // The search reaches 1.8 pitches in about 15 steps or fewer. A pitch of 20 gives a range
        // of 36 and a step of 3. If the dot is only 4 px, that step exceeds 0.6 of a dot and drops
        // to 1, so that a row of dots is not stepped over.
        const int range = RoundHalfAway(1.8f * p);
        int k = range / 15 + 1;
        if (d > 0.0f && static_cast<float>(k) / d > 0.6f) k = static_cast<int>(d / 15.0f + 1.0f);
        k = std::max(1, k);
        const int quietLimit = static_cast<int>(p) / k;
        VLPoint_<int> corners[4];
        // The corners are worked out again for each side, because sides handled earlier have moved
        // and the centre with them.
        if (!QuadFromSides(sides, corners)) return false;
        const VLPoint_<int> centre(RoundHalfAway((corners[0].x + corners[1].x + corners[2].x + corners[3].x) / 4.0f),
                                   RoundHalfAway((corners[0].y + corners[1].y + corners[2].y + corners[3].y) / 4.0f));
        const int outward = OutwardDirection(side.line, centre);
        EvaluateEdgeLine(unit, side, side, c, lo, p, d);
        // The copy keeps the measures of the starting line. side itself is overwritten as it
        // moves, and comparing against it would let the standard drift outward.
        const DPMEdgeLine reference = side;

        bool finished = k > range || quietLimit == 0;
        // Every sweep moves the side outward by at least one step, so the image bounds the count.
        for (int sweep = 0; !finished && sweep <= W + H; ++sweep) {
            if (unit.CheapStopRequested()) return false;
            // All candidates of one sweep are measured from this fixed line. Once one of them
            // still crosses dots, side jumps there and a new sweep starts with the full range
            // again.
            const VL_LineSegmentEnhanced from = side.line;
            bool moved = false;
            int quiet = 0;
            for (int s = k; s <= range && !moved && !finished; s += k) {
                DPMEdgeLine cand(from);
                cand.line.Shift(outward, s);
                for (int end = 0; end < 2; ++end) {
                    // An end outside the one-pixel frame is pulled back along the line by five
                    // steps, so that a side near the image edge can still be measured. A line no
                    // longer than that correction ends the whole search.
                    if (insideFrame(end == 0 ? cand.line.start : cand.line.end)) continue;
                    if (cand.line.GetLength() <= 5.0f * k) return false;
                    cand.line.Extend(end, -5.0f * k, false);
                }
                if (!LineInsideImage(image, cand.line)) continue;
                const bool clear = EvaluateEdgeLine(unit, cand, reference, c, lo, p, d);
                // In statistic-marks mode no border is recognised by type. The sides then move on
                // the clear verdict alone, and the solid and clock lists stay empty.
                if (!unit.statisticMarksMode) {
                    const bool solid = SolidBorder(unit, cand, outward, c, lo, p, unit.peakGreyLevel, d);
                    if (solid || ClockBorder(unit, cand, reference, outward, c, p, d)) {
                        unit.sideChanged[i] = 1;
                        // The recognised border is pushed to the outer rim of its dots and written
                        // to side, which ends the search for this side.
                        PushOutward(unit, cand, outward, c, lo, p, d, solid, side);
                        side.score = 0.0f;
                        (solid ? unit.solidSides : unit.clockSides).push_back(i);
                        finished = true;
                        break;
                    }
                }
                // Counts consecutive candidates with hardly any peaks and a dark level above the
                // middle of the starting range. With a pitch of 20 and a step of 3, six in a row,
                // about one pitch of quiet zone, end the sweep. Any other candidate resets the
                // count.
                quiet = (cand.peakCount <= 2 && cand.lowGrey > mid) ? quiet + 1 : 0;
                if (!clear) {
                    side = cand;
                    side.score = 0.0f;
                    moved = true;
                } else if (quiet >= quietLimit) {
                    break;
                }
            }
            // A sweep that found nothing to move to leaves the side where it is.
            if (!moved) finished = true;
        }
        if (unit.StopRequested()) return false;
    }
    VLPoint_<int> corners[4];
    if (!QuadFromSides(sides, corners)) return false;
    // The lines are cut at their intersections, so neighbouring sides share a corner and side i
    // runs from corner i to corner i+1. The measures in the other fields are not renewed.
    for (int i = 0; i < 4; ++i) sides[static_cast<size_t>(i)].line = VL_LineSegmentEnhanced(corners[i], corners[(i + 1) & 3]);
    return true;
}

}  // namespace qtx
}  // namespace velorin
