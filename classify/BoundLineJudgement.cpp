// What a candidate side line is: on the border, inside the code, outside it,
// or on a DataMatrix pattern side; its pixel and pattern scores; and the
// format rules that end a side search.
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>

#include "classify/SmallStepBoundAdjuster.h"
#include "core/VLLogger.h"
#include "geometry/LineIntersection.h"
#include "geometry/ProbeLine.h"
#include "locate/ProbeLineRunStats.h"

namespace velorin {
namespace qtx {

namespace {

// The two halves are added, not averaged, so thresholds compared with this sum sit on a doubled
// scale: a mean ratio of 0.7 is a sum of 1.4.
float HalfSum(const BdProbeResult& r) { return r.blackRatioFirstHalf + r.blackRatioSecondHalf; }

// Score of one neighbour from its two half ratios.
int NeighbourScore(const BdProbeResult& r) {
    // Lighter neighbours score higher, and a tenth of the score is reduced when the dark points
    // gather in one half. Ratios 0.25 and 0.5 give w = 62 and balance = 50, so the result is 55.8
    // + 3.1, cut to 58; an empty neighbour scores 100.
    const float a = r.blackRatioFirstHalf, b = r.blackRatioSecondHalf;
    const int w = static_cast<int>(100.0f - 100.0f * (a + b) / 2.0f);
    const float d = std::fabs(a - b);
    const float mx = std::max(a, b);
    const int balance = d < 0.08f || mx <= 0.0f ? 100 : static_cast<int>(100.0f - 100.0f * d / mx);
    return static_cast<int>(0.9 * w + 0.1 * static_cast<int>(w * balance / 100.0));
}

// A score of -1 marks a corner record without a finder; any other value counts as found, whatever
// its module size.
bool IsQRFinderCorner(const CodeAreaSideRecord& r) { return r.score != -1; }

int CountFinderCorners(const QTX_CodeArea& a) {
    int n = 0;
    for (const CodeAreaSideRecord& r : a.cornerEvidence) n += IsQRFinderCorner(r) ? 1 : 0;
    return n;
}

// Walks a segment in steps of one and returns the probe in a VLRef that owns it. Callers vary just
// the run mode: two passes of different modes over the same segment are what FindPatternRunEnd
// compares.
VLRef<VL_BinaryImageProbeLine> ProbeSegment(const VLMatrix* image, const VLPoint_<int>& s, const VLPoint_<int>& e,
                                            int runMode) {
    BinaryProbeLineParams p;
    p.image = image;
    p.start = s;
    p.end = e;
    p.step = 1;
    p.runMode = runMode;
    p.runReserve = -1;
    p.startColour = 2;
    p.voteNeighbours = 1;
    return VLRef<VL_BinaryImageProbeLine>(new VL_BinaryImageProbeLine(p, 0));
}

}  // namespace

// Looks just inside the line and reports which halves are light, whether there is little black at
// all, a darkness bonus of 0 to 100 and the half the darkness leans to. A half counts as light
// only if it is below 0.1 on each line probed, while bonus and tilt use the darkest value per
// half.
void SmallStepBoundAdjuster::CheckInnerNeighbours(BdProbeLineWithNeighbour& line, bool lightHalf[2],
                                                  bool& littleBlack, int& bonus, int& tilt) {
    lightHalf[0] = lightHalf[1] = true;
    littleBlack = true;
    bonus = 0;
    tilt = 0;
    const int g = GroupOf();
    const float m = ModuleSize();
    const float r = g == 1 ? 0.6f : 0.4f;
    int list[2] = {0, -1};
    int count = 1;
    // The second, deeper line is added only if half a module is at least two pixels, so from a
    // module size of 4 up.
    if (g == 2 && static_cast<int>(0.5f * m) >= 2) {
        list[count++] = line.FindOrAddNeighbour(-static_cast<int>(0.5f * m));
    } else if (g == 64) {
        list[count++] = line.FindOrAddNeighbour(-std::max(3, static_cast<int>(1.5f * m)));
    }
    const int n = line.pointCount;
    float m0 = 0.0f, m1 = 0.0f;
    for (int k = 0; k < count; ++k) {
        const BdProbeResult& res = line.GetNeighbourResult(list[k]);
        m0 = std::max(m0, res.blackRatioFirstHalf);
        m1 = std::max(m1, res.blackRatioSecondHalf);
        if (!(res.blackRatioFirstHalf < 0.1f)) lightHalf[0] = false;
        if (!(res.blackRatioSecondHalf < 0.1f)) lightHalf[1] = false;
        if (!(res.blackFirstHalf + res.blackSecondHalf < 0.2f * n)) littleBlack = false;
    }
    // Squaring keeps weak darkness from earning much. In group 1, two maxima of 0.3 give q = 0.5
    // and a bonus of 25; the full 100 needs a mean of 0.6 there and 0.4 in the other groups.
    const float q = (m0 + m1) / 2.0f / r;
    bonus = std::min(100, static_cast<int>(100.0f * q * q));
    // Two clearly dark halves within a factor of two count as level, even beyond the 1.5 ratio
    // tested next: 0.5 against 0.3 gives no tilt, whereas 0.3 against 0.1 gives 1.
    if (m0 > 0.2f && m1 > 0.2f && 2 * m0 > m1 && 2 * m1 > m0) tilt = 0;
    else if (m0 > 1.5f * m1) tilt = 1;
    else if (m1 > 1.5f * m0) tilt = -1;
    else tilt = 0;
}

// Decides whether darkness is spread over the line instead of sitting in one spot. At least two
// thirds must exceed a fifth of their points, and the largest excess must reach a tenth. With 100
// points per third, counts of 35, 25 and 5 pass with excesses 15 and 5.
bool SmallStepBoundAdjuster::CheckThirds(BdProbeLineWithNeighbour& line, const BdProbeResult& nb, int* counter) {
    const int M = line.midThirdCount;
    const int L = static_cast<int>(0.2 * M);
    int positive = 0, D = INT_MIN;
    for (int k = 0; k < 3; ++k) {
        const int d = nb.blackThirds[k] - L;
        if (d > 0) {
            ++positive;
            D = std::max(D, d);
        }
        // Counts strongly dark thirds, leaving out small excesses on short lines. With M = 30 the
        // base is 6, so a third with 12 dark points (excess 6) is not counted and one with 14
        // (excess 8) is. The caller must start the counter at zero.
        if (d >= L && counter && !((d < 10 && d < 0.25 * M) || d < 0.05 * M)) ++*counter;
    }
    const bool answer = positive >= 2 && D >= 0.1 * M;
    if (answer) return true;
    // Second chance for faint but spread darkness: over a tenth of the line is dark and the middle
    // one of the sorted thirds holds more than 0.3 of the largest. Of 300 points, thirds of 19, 12
    // and 4 pass.
    if (nb.blackCount > 0.1 * line.pointCount) {
        int t[3] = {nb.blackThirds[0], nb.blackThirds[1], nb.blackThirds[2]};
        std::sort(t, t + 3);
        if (t[1] > 0.3 * t[2]) return true;
    }
    return answer;
}

// Looks for dark content outside the line in three stages, each reaching further, and stops early
// once content is found and, if halves is given, both halves have it. Later stages combine with
// the values already in halves, so the caller must set both to false first.
bool SmallStepBoundAdjuster::IsInsideCodeGeneral(BdProbeLineWithNeighbour& line, int side, bool* halves) {
    (void)side;
    const bool dm = GroupOf() == 4;
    // These limits apply only when the module-distance line fails CheckThirds. A line that passes
    // needs just 0.2, because its darkness is already known to be spread.
    const float tS = dm ? 0.4f : 0.2f, tH = dm ? 0.35f : 0.2f;
    const int n = line.pointCount;
    const int L = static_cast<int>(0.2 * line.midThirdCount);
    bool found = false;
    auto enough = [&]() { return found && (!halves || (halves[0] && halves[1])); };
    // Stage 1: the outer neighbour.
    int counter = 0;
    if (CheckThirds(line, line.GetNeighbourResult(1), &counter)) {
        line.RequestSecondOuterNeighbour();
        const BdProbeResult& n1 = line.GetNeighbourResult(1);
        const BdProbeResult& n5 = line.GetNeighbourResult(5);
        int busyThirds = 0;
        for (int k = 0; k < 3; ++k) busyThirds += n5.blackThirds[k] > L ? 1 : 0;
        // A hit on the outer neighbour is dropped as a stray mark if no more than one third is
        // strongly dark, both outer lines stay within 20 percent, and the second outer line has at
        // most one busy third. The later stages can still find content.
        const bool faint = counter <= 1 && n1.blackCount <= 0.2 * n && n5.blackCount <= 0.2 * n && busyThirds <= 1;
        if (!faint) {
            found = true;
            if (halves) {
                halves[0] = n1.blackRatioFirstHalf > 0.2f;
                halves[1] = n1.blackRatioSecondHalf > 0.2f;
                if (!(halves[0] && halves[1])) {
                    halves[0] = n5.blackRatioFirstHalf > 0.2f;
                    halves[1] = n5.blackRatioSecondHalf > 0.2f;
                }
            }
        }
    }
    if (enough()) return true;
    // Stage 2: the module-distance neighbour.
    if (line.moduleDistance > 1) {
        line.RequestNeighbour(line.moduleIndex);
        const BdProbeResult& md = line.GetNeighbourResult(line.moduleIndex);
        const int b1 = md.blackFirstHalf, b2 = md.blackSecondHalf;
        bool stage = false;
        if (CheckThirds(line, md, nullptr)) {
            stage = b1 > 0.2 * line.halfCount || b2 > 0.2 * line.restHalfCount || b1 + b2 > 0.2 * n;
        } else {
            stage = b1 > tH * line.halfCount || b2 > tH * line.restHalfCount || b1 + b2 > tS * n;
        }
        if (stage) {
            found = true;
            if (halves) {
                halves[0] = halves[0] || md.blackRatioFirstHalf > 0.2f;
                halves[1] = halves[1] || md.blackRatioSecondHalf > 0.2f;
            }
        }
        if (enough()) return true;
    }
    // Stage 3: a band up to the module distance.
    if (line.moduleDistance >= 4) {
        // Picks up to five offsets from 1 to the module distance, ending exactly on it. A distance
        // of 10 gives 1, 3, 5, 7, 10; a distance of 4 gives 1, 3, 4, because the third step would
        // pass the end and is clamped.
        const int md = line.moduleDistance;
        const int e = std::max(2, md / 5);
        int offs[5];
        int count = 0;
        offs[count++] = 1;
        bool reached = false;
        for (int k = 1; k <= 3 && !reached; ++k) {
            int o = k * e + 1;
            if (o >= md) {
                o = md;
                reached = true;
            }
            offs[count++] = o;
        }
        if (!reached) offs[count++] = md;
        int idx[5];
        for (int k = 0; k < count; ++k) idx[k] = line.FindOrAddNeighbour(offs[k]);
        BdProbeResult U;
        // Content that no single line shows strongly enough can still add up across the band. The
        // combined result must exceed 0.4 in a half or overall, while the per-half flags keep the
        // 0.2 limit.
        line.CalcUnionResult(idx, count, U);
        if (U.blackFirstHalf > 0.4 * line.halfCount || U.blackSecondHalf > 0.4 * line.restHalfCount ||
            U.blackFirstHalf + U.blackSecondHalf > 0.4 * n) {
            found = true;
            if (halves) {
                halves[0] = halves[0] || U.blackRatioFirstHalf > 0.2f;
                halves[1] = halves[1] || U.blackRatioSecondHalf > 0.2f;
            }
        }
    }
    return found;
}

// Group 64 accepts weaker outside darkness: over 0.15 in one half, or over 0.25 in sum, such as
// 0.13 and 0.13. In that group the caller's halves are not written on either path, so JudgeBdLine
// treats each light inner half as open.
bool SmallStepBoundAdjuster::IsInsideCode(BdProbeLineWithNeighbour& line, int side, bool* halves) {
    if (GroupOf() == 64) {
        const BdProbeResult& o = line.GetNeighbourResult(1);
        if (o.blackRatioFirstHalf > 0.15f || o.blackRatioSecondHalf > 0.15f || HalfSum(o) > 0.25f) return true;
        bool scratch[2] = {false, false};
        return IsInsideCodeGeneral(line, side, halves ? scratch : nullptr);
    }
    return IsInsideCodeGeneral(line, side, halves);
}

// Tells whether the line lies outside a solid bar, by finding at least two of three inward lines
// nearly all dark. It applies to sides 0 and 1 of group 4, and only after lineChanged is set.
bool SmallStepBoundAdjuster::IsBeyondSolidSide(BdProbeLineWithNeighbour& line, int side) {
    if (GroupOf() != 4 || side > 1 || !lineChanged) return false;
    const float m = ModuleSize();
    const int mi = static_cast<int>(m);
    int hits = 0;
    const int len = static_cast<int>(line.GetLength());
    // The required darkness falls as the side gets longer in modules: up to 15 modules it is 0.8,
    // at 30 it is 0.7, and it stops at 0.65. The floor of 1 on the module size avoids a division
    // by zero.
    float t = 0.8f - 0.00666667f * (static_cast<int>(len / std::max(1.0f, m)) - 15);
    t = std::max(0.65f, std::min(0.8f, t));
    for (int k = 1; k <= 3; ++k) {
        // Small modules are sampled one pixel apart, larger ones a whole module apart, so the
        // three lines span three modules once m exceeds 3.
        const int off = m <= 3.0f ? -k : -k * mi;
        const int i = line.FindOrAddNeighbour(off);
        if (HalfSum(line.GetNeighbourResult(i)) > 2.0f * t) ++hits;
    }
    return hits >= 2;
}

// Confirms that colour changes grow strongly away from the line. The mean of the last three counts
// must exceed 1.7 times that of the first three, say 18 against 10; if the first mean is zero, any
// positive last mean will do. More than half of eight further lines must then agree.
bool SmallStepBoundAdjuster::IsBusyOutward(BdProbeLineWithNeighbour& line) {
    int32_t r[6];
    line.RequestFarNeighbours(r);
    VLLogger::GetInstance().Log(9, "whiteBlackChangeCount %d,%d,%d,%d,%d,%d", r[0], r[1], r[2], r[3], r[4], r[5]);
    const int a = (r[0] + r[1] + r[2]) / 3, o = (r[3] + r[4] + r[5]) / 3;
    const float M = (line.GetNeighbourResult(2).meanRunLength + line.GetNeighbourResult(3).meanRunLength +
                     line.GetNeighbourResult(4).meanRunLength) / 3.0f;
    const bool busier = a > 0 ? static_cast<float>(o) / a > 1.7f : o > 0;
    if (!busier) return false;
    int count = 0;
    for (int c = 0; c < 8; ++c) {
        // The eight lines sit at the middle of successive steps of the mean run length: with M = 4
        // the offsets are 2, 6, 10 and so on up to 30.
        const int i = line.FindOrAddNeighbour(static_cast<int>((c + 0.5f) * M));
        if (line.GetNeighbourResult(i).runCount > 1.7f * a) ++count;
    }
    return count > 4;
}

// Rates how regular the runs of one neighbour are. Sides 0 and 1 go through the module size
// estimate, which also yields a period scaled by the sample step; sides 2 and 3 use the colour
// percentage and leave the period at 0. A score must exceed 70 to be ok.
int SmallStepBoundAdjuster::CalcPatternRegularity(BdProbeLineWithNeighbour& line, const BdProbeResult& nb, int side,
                                                  float& period, bool& ok) {
    int score = 0;
    period = 0.0f;
    const std::vector<int> widths(nb.runLengths.begin(), nb.runLengths.end());
    if (side < 2) {
        float est = 0.0f;
        score = EstimateModuleSizeFromRunWidths(widths, -1, -1, 5, &est, true, 1.5f);
        period = static_cast<float>(line.sampleStep) * est;
    } else {
        score = GetRunColourPercentage(widths, nb.firstColour == 0);
    }
    ok = score > 70;
    return score;
}

void SmallStepBoundAdjuster::CalcPatternScore(BdProbeLineWithNeighbour& line, int side) {
    if (line.patternScore >= 0) return;
    const float m = ModuleSize() > 0.0f ? ModuleSize() : 2.0f;
    int offs[5] = {1, 0, -RoundHalfAway(0.3f * m), -RoundHalfAway(0.6f * m), -RoundHalfAway(0.9f * m)};
    int best = 0;
    float bestPeriod = 0.0f;
    bool any = false;
    for (int k = 0; k < 5; ++k) {
        bool dup = false;
        // Rounding makes offsets coincide for small modules. With m = 2 the list is 1, 0, -1, -1,
        // -2, and the second -1 is skipped.
        for (int j = 0; j < k; ++j) dup = dup || offs[j] == offs[k];
        if (dup) continue;
        const int i = line.FindOrAddNeighbour(offs[k]);
        float period = 0.0f;
        bool ok = false;
        const int s = CalcPatternRegularity(line, line.GetNeighbourResult(i), side, period, ok);
        line.GetNeighbourResult(i).patternFlag = ok ? 1 : 0;
        if (!any || s > best) {
            best = s;
            bestPeriod = period;
            any = true;
        }
    }
    line.patternScore = best;
    if (side < 2) line.patternPeriod = bestPeriod;
}

// Groups other than 4 get 0, so the -1 that means not yet computed cannot enter later comparisons
// or sums.
void SmallStepBoundAdjuster::EnsurePatternScore(BdProbeLineWithNeighbour& line, int side) {
    if (line.patternScore >= 0) return;
    if (GroupOf() == 4) CalcPatternScore(line, side);
    else line.patternScore = 0;
}

// A regular line can also lie within the symbol, so side 1 must in addition be far enough from
// edge 3: the midpoints must be more than 80 percent of that edge's length apart.
bool SmallStepBoundAdjuster::IsPatternBoundary(BdProbeLineWithNeighbour& line, int side) {
    CalcPatternScore(line, side);
    if (line.patternScore < 71) return false;
    if (side != 1) return true;
    const VL_LineSegmentEnhanced& s3 = codeArea->edges[3];
    const VLPoint_<int> a = line.GetMidPoint(), b = s3.GetMidPoint();
    return std::hypot(a.x - b.x, a.y - b.y) > 0.8 * static_cast<int>(s3.GetLength());
}

// Sets boundaryResult to 1 for on the border, 2 for inside, 3 for outside and 4 for a pattern
// side, then derives the turn direction and the scores. The near neighbours must be requested
// first, as the inner check reads result 0 and the inside check result 1.
void SmallStepBoundAdjuster::JudgeBdLine(BdProbeLineWithNeighbour& line, int side) {
    line.RequestNearNeighbours();
    line.rotateDir = 0;
    const int n = line.pointCount;
    bool lightHalf[2];
    bool littleBlack = false;
    int B = 0, tilt = 0;
    CheckInnerNeighbours(line, lightHalf, littleBlack, B, tilt);
    bool halves[2] = {false, false};
    const bool wantHalves = lightHalf[0] || lightHalf[1];
    const bool darkOut = IsInsideCode(line, side, wantHalves ? halves : nullptr);
    // A half that is light inside and not dark outside has left the code there, and this outranks
    // darkness found elsewhere along the line.
    const bool open = (lightHalf[0] && !halves[0]) || (lightHalf[1] && !halves[1]);
    line.clearEndHint = -1;
    bool rotationStep = false;
    if (open) {
        line.RequestOwnLine();
        const int own = line.GetNeighbourResult(8).blackCount;
        // With blank surroundings only the line's own pixels can show a border. Over 80 percent of
        // them must be dark, or over 40 percent for modules below 3 pixels. That percentage then
        // replaces the inner darkness bonus.
        const float factor = ModuleSize() < 3.0f ? 0.4f : 0.8f;
        if (own > n * factor) {
            line.boundaryResult = 1;
            B = n > 0 ? own * 100 / n : 0;
            rotationStep = true;
        } else {
            line.boundaryResult = 3;
        }
    } else if (darkOut) {
        const BdProbeResult& o = line.GetNeighbourResult(1);
        const BdProbeResult& in = line.GetNeighbourResult(0);
        int clear = 0;
        for (int k = 0; k < 3; ++k) clear += o.blackRatioThirds[k] < 0.15f ? 1 : 0;
        if (clear >= 1 && line.clearEndHint == -1) {
            // Names the end that already looks like a border, with a third that is light outside
            // but dark inside: 0 for the first third, 1 for the last. It stays -1 if neither end
            // qualifies.
            if (o.blackRatioThirds[0] < 0.1f && in.blackRatioThirds[0] > 0.25f) line.clearEndHint = 0;
            else if (o.blackRatioThirds[2] < 0.1f && in.blackRatioThirds[2] > 0.25f) line.clearEndHint = 1;
        }
        line.boundaryResult = 2;
        if (GroupOf() == 4) {
            // The pattern test comes first, so a regular pattern line is reported as 4 even if the
            // solid bar test would also match.
            if (IsPatternBoundary(line, side)) line.boundaryResult = 4;
            else if (IsBeyondSolidSide(line, side)) line.boundaryResult = 3;
        }
    } else {
        line.boundaryResult = littleBlack ? 3 : 1;
        rotationStep = line.boundaryResult == 1;
    }
    if (rotationStep) {
        const BdProbeResult& o = line.GetNeighbourResult(1);
        const float a = o.blackRatioFirstHalf, b = o.blackRatioSecondHalf;
        int dir = 0, half = -1;
        // The fixed 0.08 keeps tiny amounts from causing a turn: 0.05 against 0 is ignored, while
        // 0.3 against 0.1 exceeds 0.23 and gives direction 1. Without a clear outer lean the inner
        // tilt decides.
        if (a > 1.5f * b + 0.08f) {
            dir = 1;
            half = 0;
        } else if (b > 1.5f * a + 0.08f) {
            dir = -1;
            half = 1;
        }
        if (dir == 0) {
            line.rotateDir = tilt;
        } else {
            line.rotateDir = dir;
            // Where outside and inside disagree on sides 0 and 2 of a linear code, the busier one
            // wins. The inner line must have more than twice the changes of the leaning outer
            // half: 24 against 10 switches to the inner tilt.
            if (tilt != 0 && tilt != dir && codeArea->formatContainer.IsLinearGroup() && (side == 0 || side == 2)) {
                const BdProbeResult& in = line.GetNeighbourResult(0);
                const int innerChanges = std::max(in.changesFirstHalf, in.changesSecondHalf);
                const int outerChanges = half == 0 ? o.changesFirstHalf : o.changesSecondHalf;
                if (innerChanges / 2.0f > outerChanges) line.rotateDir = tilt;
            }
        }
    }
    if (line.boundaryResult == 2) {
        const BdProbeResult& o = line.GetNeighbourResult(1);
        const int f = o.changesFirstHalf + o.changesSecondHalf;
        // An inside line with unusually many outer changes is checked again, since it may lie
        // where a denser area begins. If that is not confirmed, the reference rises to this count,
        // so later lines of similar density skip the costly probes. With a reference of 50, more
        // than 60 changes are needed.
        if ((refChangeCount >= 0 && f > 1.2f * refChangeCount) || (refChangeCount < 0 && f > 40)) {
            if (IsBusyOutward(line)) line.boundaryResult = 1;
            else refChangeCount = f;
        }
    }
    const int s0 = NeighbourScore(line.GetNeighbourResult(1));
    const float m = ModuleSize();
    const int off = m > 0.0f ? std::max(1, static_cast<int>(0.5f * m)) : 2;
    int s1 = -1;
    if (off >= 2) s1 = NeighbourScore(line.GetNeighbourResult(line.FindOrAddNeighbour(off)));
    // The pixel score is outer lightness plus the darkness bonus, each at most 100. If half a
    // module is at least 2 pixels, the farther line weighs more: s0 = 90, s1 = 80 and B = 60 give
    // 84 + 60 = 144.
    line.pixScore = (s1 < 0 ? s0 : static_cast<int>(0.4 * s0 + 0.6 * s1)) + B;
    // This must follow the recheck above, because a line just changed from 2 to 1 needs its
    // pattern score too.
    if ((line.boundaryResult == 1 || line.boundaryResult == 4) && line.patternScore < 0) {
        if (GroupOf() == 4) CalcPatternScore(line, side);
        else line.patternScore = 0;
    }
}

// Accepts a pattern side, or a border that needs no turn and has a pixel score over 170. As outer
// lightness gives at most 100, that also takes a bonus above 70.
bool SmallStepBoundAdjuster::IsGoodBdLine(BdProbeLineWithNeighbour& line, int side, int* score) {
    JudgeBdLine(line, side);
    if (score) *score = line.pixScore + line.patternScore;
    return line.boundaryResult == 4 || (line.boundaryResult == 1 && line.rotateDir == 0 && line.pixScore > 170);
}

// A regular pattern can outweigh the classification: a score of 66 with more than 50 pixel points
// is enough even if JudgeBdLine said inside or outside. CalcPatternScore is called again because
// JudgeBdLine may leave the score unset for outside lines.
bool SmallStepBoundAdjuster::IsGoodDataMatrixBdLine(BdProbeLineWithNeighbour& line, int side, int* score) {
    JudgeBdLine(line, side);
    CalcPatternScore(line, side);
    if (score) *score = line.pixScore + line.patternScore;
    return (line.patternScore >= 66 && line.pixScore > 50) || line.boundaryResult == 4 ||
           (line.boundaryResult == 1 && line.rotateDir == 0);
}

bool SmallStepBoundAdjuster::IsBdLineGood(BdProbeLineWithNeighbour& line, int side, int* score) {
    return GroupOf() == 4 ? IsGoodDataMatrixBdLine(line, side, score) : IsGoodBdLine(line, side, score);
}

// Judges the stored edge through a temporary probe line and does not update sideStates, though
// JudgeBdLine may still raise refChangeCount. Without a code area it returns false and leaves both
// outputs untouched.
bool SmallStepBoundAdjuster::IsBoundGood(int side, int* score, int* boundaryResult) {
    if (!codeArea) return false;
    BdProbeLineWithNeighbour line(codeArea->edges[side & 3], Direction(side), moduleDistance, binImage, stepUnit);
    const bool good = IsBdLineGood(line, side & 3, score);
    if (boundaryResult) *boundaryResult = line.boundaryResult;
    return good;
}

// Records a pattern line and sets how far the search may go on. A line that still needs turning is
// handled as an ordinary border instead. The best pattern score and the best pixel score are
// tracked separately, so they may come from different lines.
void SmallStepBoundAdjuster::OnDataMatrixPatternBoundary(BdProbeLineWithNeighbour& line) {
    if (line.rotateDir != 0) {
        OnBoundaryFound(line);
        return;
    }
    if (line.patternScore > patternBestLine.patternScore) patternBestLine = line;
    if (line.pixScore > pixBestLine.pixScore) {
        pixBestLine = line;
        pixBestIteration = iteration;
    }
    bool limit = true;
    if (sideIndex < 2) {
        const VL_LineSegmentEnhanced& other = codeArea->edges[sideIndex + 2];
        const VLPoint_<int> a = line.GetMidPoint(), b = other.GetMidPoint();
        const int d = static_cast<int>(std::hypot(a.x - b.x, a.y - b.y));
        const int g = static_cast<int>(other.GetLength());
        // Sides 0 and 1 tighten the search only at a plausible distance from the opposite edge.
        // With an edge length of 100, side 0 needs a distance from 81 to 119 and side 1 one above
        // 80; the other sides tighten at once.
        limit = sideIndex == 1 ? d > 0.8 * g : std::abs(d - g) < 0.2 * g;
    }
    if (limit) {
        inwardAllowance = 0;
        const float m = ModuleSize();
        outwardAllowance = m > 0.0f ? std::max(3, static_cast<int>(1.5f * m)) : 3;
    }
    // After a step back the step size is halved once and the flag cleared. The step is set after
    // that, so it takes the current size.
    if (firstStepBackSeen) {
        HalveStepSize();
        firstStepBackSeen = false;
    }
    step = stepSize;
    rotate = 0;
}

// Makes the final choice of line for a side, judges it and stores 1 or 0 in sideStates.
// Replacements in groups 4 and 8 come before the judgement, so the state describes the line that
// is kept.
void SmallStepBoundAdjuster::JudgeResultLine(int side) {
    const int g = GroupOf();
    int state = 0;
    if (g == 4) {
        if (savedResultValid) {
            EnsurePatternScore(resultLine, side);
            EnsurePatternScore(savedResultLine, side);
            // The saved line wins if the current pattern is weak or if it scores at most 15 less:
            // against 80, a saved 65 is taken and a saved 64 is not.
            if (resultLine.patternScore <= 30 || savedResultLine.patternScore >= resultLine.patternScore - 15)
                SetResultBdLine(savedResultLine);
        }
        state = IsBdLineGood(resultLine, side, nullptr) ? 1 : 0;
    } else if (g == 64) {
        state = IsGoodBdLine(resultLine, side, nullptr) ? 1 : 0;
        const float m = ModuleSize();
        // A good line is tried once more one module further out, and the outer line replaces it
        // only if it is good as well. If it fails or leaves the image, the original line and its
        // state stay.
        if (state == 1 && m > 0.0f) {
            VL_LineSegmentEnhanced moved(resultLine.start, resultLine.end);
            const double dx = moved.end.x - moved.start.x, dy = moved.end.y - moved.start.y;
            const double len = std::hypot(dx, dy);
            if (len > 0.0) {
                double nx = -dy / len, ny = dx / len;
                // The normal can point either way depending on the order of the end points, so its
                // component along the shift axis is compared with outwardSign and flipped if they
                // differ.
                const double along = shiftsInY ? ny : nx;
                if ((along < 0 ? -1 : 1) != outwardSign) {
                    nx = -nx;
                    ny = -ny;
                }
                const int ox = RoundHalfAway(nx * m), oy = RoundHalfAway(ny * m);
                const VLPoint_<int> s(moved.start.x + ox, moved.start.y + oy), e(moved.end.x + ox, moved.end.y + oy);
                auto in = [&](const VLPoint_<int>& p) {
                    return p.x >= 0 && p.y >= 0 && p.x < imageWidth && p.y < imageHeight;
                };
                if (in(s) && in(e)) {
                    BdProbeLineWithNeighbour outer(s, e, Direction(side), 2, binImage, 1);
                    if (IsGoodBdLine(outer, side, nullptr)) resultLine = outer;
                }
            }
        }
    } else if (g == 8) {
        // With three finders, sides 1 and 2 meet at the corner without one. The reference here is
        // the line itself, so the start gap is 0 and only weak contrast can trigger the
        // adjustment.
        if (CountFinderCorners(*codeArea) == 3 && (side == 1 || side == 2))
            AdjustQRBoundByFixedVertex(side, resultLine, VL_LineSegmentEnhanced(resultLine.start, resultLine.end));
        state = IsGoodBdLine(resultLine, side, nullptr) ? 1 : 0;
    } else {
        state = IsBdLineGood(resultLine, side, nullptr) ? 1 : 0;
    }
    codeArea->sideStates[side & 3] = state;
}

// With three finders the choice depends on the side alone and ignores its stored state; otherwise
// each side not yet judged good needs work.
bool SmallStepBoundAdjuster::NeedAdjustQRBound(int side) {
    if (CountFinderCorners(*codeArea) == 3) return side == 1 || side == 2;
    return codeArea->sideStates[side & 3] != 1;
}

// Limits how far each end of the current side may move, based on the mean module size of the
// finder corners. Without a usable size maxEndShift keeps its values.
void SmallStepBoundAdjuster::InitQREndShifts() {
    int count = 0, withSize = 0;
    float sum = 0.0f;
    for (const CodeAreaSideRecord& r : codeArea->cornerEvidence) {
        if (!IsQRFinderCorner(r)) continue;
        ++count;
        if (r.moduleSize > 0.0f) {
            sum += r.moduleSize;
            ++withSize;
        }
    }
    if (count == 0 || withSize == 0) return;
    const int b = RoundHalfAway(sum / withSize);
    int limits[4];
    if (count == 3) {
        limits[0] = b;
        limits[1] = b;
        // Corner 2 has no finder to hold it, so it may move five times as far: 20 pixels for a
        // mean size of 4.
        limits[2] = 5 * b;
        limits[3] = b;
    } else {
        for (int i = 0; i < 4; ++i) limits[i] = codeArea->cornerEvidence[i].moduleSize > 0.0f ? b : -1;
    }
    // Side i runs from corner i to corner i + 1, hence the two lookups. A limit of -1 leaves that
    // end's earlier value in place.
    if (limits[sideIndex & 3] > 0) maxEndShift[0] = limits[sideIndex & 3];
    if (limits[(sideIndex + 1) & 3] > 0) maxEndShift[1] = limits[(sideIndex + 1) & 3];
}

// Rebuilds side 1 or 2 from the direction between two finder centres, then searches small
// rotations for a better line. If the adjustment is not needed or an intersection fails, the given
// line stays unchanged.
void SmallStepBoundAdjuster::AdjustQRBoundByFixedVertex(int side, BdProbeLineWithNeighbour& line,
                                                        const VL_LineSegmentEnhanced& reference) {
    if (side != 1 && side != 2) return;
    auto in = [&](const VLPoint_<int>& p) { return p.x >= 0 && p.y >= 0 && p.x < imageWidth && p.y < imageHeight; };
    line.RequestNearNeighbours();
    const BdProbeResult& i0 = line.GetNeighbourResult(0);
    const BdProbeResult& o1 = line.GetNeighbourResult(1);
    const float contrast = HalfSum(i0) - HalfSum(o1);
    const double startGap = std::hypot(reference.start.x - line.start.x, reference.start.y - line.start.y);
    // Acts if the start has moved by more than a tenth of the reference length, such as over 20
    // pixels on 200, or if inside and outside differ by less than 0.25 in summed ratios, which
    // makes a poor border.
    const bool acts = (in(reference.start) && reference.GetLength() < 10.0 * startGap) || contrast < 0.25f;
    if (!acts) return;
    const CodeAreaSideRecord& ca = codeArea->cornerEvidence[(side + 3) & 3];
    const CodeAreaSideRecord& cb = codeArea->cornerEvidence[(side + 2) & 3];
    const VLPoint_<int> pa(RoundHalfAway(ca.centreX), RoundHalfAway(ca.centreY));
    const VLPoint_<int> pb(RoundHalfAway(cb.centreX), RoundHalfAway(cb.centreY));
    // The line through the two finder centres, moved onto the reference point.
    const VLPoint_<int> anchor = side == 1 ? reference.start : reference.end;
    const VLPoint_<int> moveFrom = side == 1 ? pb : pa;
    const VLPoint_<int> d(anchor.x - moveFrom.x, anchor.y - moveFrom.y);
    // Shifting both centres by the same offset keeps their direction and puts the line through the
    // anchor. The neighbouring edges then cut it to the new end points.
    VL_LineSegmentEnhanced through(VLPoint_<int>(pa.x + d.x, pa.y + d.y), VLPoint_<int>(pb.x + d.x, pb.y + d.y));
    VLPoint_<int> c1, c2;
    const float t1 = side == 1 ? 0.0f : 0.1f, t2 = side == 1 ? 0.1f : 0.0f;
    if (!CalcLineIntersection(through, codeArea->edges[(side + 3) & 3], c1, imageWidth, imageHeight, t1)) return;
    if (!CalcLineIntersection(through, codeArea->edges[(side + 1) & 3], c2, imageWidth, imageHeight, t2)) return;
    BdProbeLineWithNeighbour probe(c1, c2, Direction(side), 0, binImage, 1);
    probe.RequestNearNeighbours();
    const float cornerSize = codeArea->cornerEvidence[side == 1 ? 1 : 3].moduleSize;
    // The unit is about a third of a module, capped by v, which grows with the line length. Below
    // the cap the step count rises to keep the reach near 15 * v: length 200 gives v = 3, and a
    // module of 6 gives unit 2 and 23 steps. Without a module size no search runs.
    int unit = cornerSize > 0.0f ? std::max(1, static_cast<int>(cornerSize / 3.0f + 0.5f)) : -1;
    const int u = std::max(1, static_cast<int>((0.1 * probe.GetLength() + 1.0) / 5.0));
    const int v = static_cast<int>(0.7 * u + 0.5);
    int steps;
    if (unit > v) {
        unit = v;
        steps = 15;
    } else {
        steps = unit > 0 ? static_cast<int>(15.0 * v / unit + 0.5) : -1;
    }
    BdProbeLineWithNeighbour best = probe;
    if (steps > 0) SearchBestRotation(probe, side == 1 ? 0 : 1, Direction(side), best, steps, 1.0f, 3.0f, unit);
    line = best;
}

// Applies the adjustment to the stored edge and writes the end points back. It does not judge the
// result, so sideStates keeps its old value.
void SmallStepBoundAdjuster::AdjustQRBoundByFixedVertex(int side, const VL_LineSegmentEnhanced& reference) {
    if (!codeArea) return;
    VL_LineSegmentEnhanced& edge = codeArea->edges[side & 3];
    BdProbeLineWithNeighbour line(edge, Direction(side), moduleDistance, binImage, stepUnit);
    line.RequestNearNeighbours();
    AdjustQRBoundByFixedVertex(side, line, reference);
    edge.SetEndPoints(line.start, line.end);
}

// Finds where a pattern ends by comparing a first probe with a refined one, and returns (-1, -1)
// without an image or runs. The refined end is the last dark run; the first end remains the
// fallback.
VLPoint_<int> SmallStepBoundAdjuster::FindPatternRunEnd(const VL_LineSegmentEnhanced& segment, const VLMatrix* image,
                                                        int selector, float m) {
    if (!image) return VLPoint_<int>(-1, -1);
    VLRef<VL_BinaryImageProbeLine> probe = ProbeSegment(image, segment.start, segment.end, 0);
    if (probe->runs.empty()) return VLPoint_<int>(-1, -1);
    const VLPoint_<int> e0(probe->runs.back().lastX, probe->runs.back().lastY);
    const size_t before = probe->runs.size();
    VLRef<VL_BinaryImageProbeLine> refined = ProbeSegment(image, segment.start, segment.end, 1);
    // Refines at most five times and stops once the last run is white and at least m long, a gap
    // wide enough to end the pattern.
    for (int k = 0; k < 5 && refined->GetPixelSpan() >= 2 && !refined->runs.empty(); ++k) {
        const ProbeLineRun& last = refined->runs.back();
        if (last.colour == 255 && last.length >= m) break;
        refined->RefineRuns(INT_MAX);
    }
    VLPoint_<int> e1 = e0;
    for (auto it = refined->runs.rbegin(); it != refined->runs.rend(); ++it) {
        if (it->colour == 0) {
            e1 = VLPoint_<int>(it->lastX, it->lastY);
            break;
        }
    }
    // If refinement changed the number of runs, the stretch between the two ends must prove itself
    // on parallel copies to one side, chosen by selector. With m = 5 four copies are probed and at
    // least two must score above 70; otherwise the first end is returned.
    if (m > 2.0f && refined->runs.size() != before) {
        const double dx = e1.x - e0.x, dy = e1.y - e0.y;
        const double len = std::hypot(dx, dy);
        int counted = 0;
        const int copies = static_cast<int>(std::ceil(m - 1.0f));
        for (int k = 1; k <= copies && len > 0.0; ++k) {
            const double nx = selector == 3 ? -dy / len : dy / len, ny = selector == 3 ? dx / len : -dx / len;
            const VLPoint_<int> a(RoundHalfAway(e0.x + nx * k), RoundHalfAway(e0.y + ny * k));
            const VLPoint_<int> b(RoundHalfAway(e1.x + nx * k), RoundHalfAway(e1.y + ny * k));
            VLRef<VL_BinaryImageProbeLine> copy = ProbeSegment(image, a, b, 0);
            std::vector<int> widths;
            for (const ProbeLineRun& r : copy->runs) widths.push_back(r.length);
            if (!widths.empty() && GetRunColourPercentage(widths, copy->runs.front().colour == 0) > 70) ++counted;
        }
        return counted < (m - 2.0f) / 2.0f ? e0 : e1;
    }
    return e1;
}

// Looks for the end of the dark content along the segment, starting from its last dark run.
// Without an image, runs or a dark run the segment's own end is returned, so the caller gets a
// usable point.
VLPoint_<int> SmallStepBoundAdjuster::FindLongRunEnd(const VL_LineSegmentEnhanced& segment, const VLMatrix* image,
                                                     float v) {
    if (!image) return segment.end;
    VLRef<VL_BinaryImageProbeLine> probe = ProbeSegment(image, segment.start, segment.end, 3);
    if (probe->runs.empty()) return segment.end;
    int lastDark = -1;
    for (size_t i = 0; i < probe->runs.size(); ++i)
        if (probe->runs[i].colour == 0) lastDark = static_cast<int>(i);
    const std::vector<ProbeLineRun>& runs = probe->runs;
    if (lastDark < 0 || static_cast<size_t>(lastDark) >= runs.size()) return segment.end;
    size_t i = static_cast<size_t>(lastDark);
    while (i + 2 < runs.size() && runs[i + 1].length <= 1.5f * v && runs[i + 2].length <= 1.5f * v) i += 2;
    return VLPoint_<int>(runs[i].lastX, runs[i].lastY);
}

}  // namespace qtx
}  // namespace velorin
