/*
 * Decides whether a line drawn along one side of a code lies on its edge, within it or outside it,
 * by counting target-colour pixels on copies of the line shifted inward and outward. The line is
 * sampled into points, the points are shifted, and counts per half or third become ratios for a
 * chain of rules, where an earlier rule that settles the verdict stops the later ones. The sweep
 * turns a line about one end and scores candidates through the half-based judgement. The segment
 * finder instead joins points of two guide lines. No state survives a call; results go into the
 * caller's structures.
 */
#include "locate/SideLineJudge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "locate/ProbeLineRunStats.h"

namespace velorin {
namespace qtx {
namespace sideline {

namespace {

// Bit 0 of the side code gives the sign of outward and bit 1 the axis: code 2 (left) gives -1 on
// x, code 1 (lower) gives +1 on y. Renumbering the side codes would break both helpers.
int OutwardSign(int side) { return (side & 1) ? 1 : -1; }
bool ShiftsX(int side) { return (side & 2) != 0; }

// The divisor is 0 for the first half of a one-point line (1 / 2 = 0); the ratio is then 0 instead
// of a division by zero.
float Ratio(int count, int divisor) { return divisor > 0 ? static_cast<float>(count) / static_cast<float>(divisor) : 0.0f; }

// A negative distance moves the copy inward: side 0 with distance -1 gives d = 1, so y grows.
// Copies may leave the image; they are not clipped, so point i of the copy still belongs to point
// i of the line.
void ShiftInto(const std::vector<VLPoint_<int>>& points, int side, int distance, std::vector<VLPoint_<int>>& out) {
    out.resize(points.size());
    const int d = distance * OutwardSign(side);
    const bool sx = ShiftsX(side);
    for (size_t i = 0; i < points.size(); ++i) {
        out[i] = points[i];
        if (sx) out[i].x += d; else out[i].y += d;
    }
}

// Counts of one shifted copy in the two halves (second from h + 1) and the middle third.
struct TwoPixelCounts {
    // Tells a copy that was never measured from one that holds no pixel of the colour, as both
    // have zero counts.
    bool measured = false;
    int first = 0, second = 0, middle = 0;
    int firstTransitions = 0, secondTransitions = 0;
    int thirds[3] = {0, 0, 0};
};

void MeasureTwoPixel(const SideLineImage& img, const std::vector<VLPoint_<int>>& points, int side, int colour,
                     std::vector<VLPoint_<int>>& scratch, TwoPixelCounts& c, bool thirds) {
    // With n = 10, h is 5 and t is 3. The halves take points 0-4 and 6-9 and the middle takes 3-6,
    // while the thirds take 0-2, 4-6 and 8-9, so the points at the joints belong to no part.
    const int n = static_cast<int>(points.size()), h = n / 2, t = n / 3;
    ShiftInto(points, side, 2, scratch);
    c.measured = true;
    c.first = CountColourOnPoints(img, scratch, 0, h, colour, &c.firstTransitions);
    c.second = CountColourOnPoints(img, scratch, h + 1, n, colour, &c.secondTransitions);
    c.middle = CountColourOnPoints(img, scratch, t, n - t, colour, nullptr);
    if (thirds) {
        c.thirds[0] = CountColourOnPoints(img, scratch, 0, t, colour, nullptr);
        c.thirds[1] = CountColourOnPoints(img, scratch, t + 1, n - t, colour, nullptr);
        c.thirds[2] = CountColourOnPoints(img, scratch, n - t + 1, n, colour, nullptr);
    }
}

// +1 / -1 when one outer half holds clearly more, else from the inner halves.
int TiltRule(const LineJudgement& j, bool* byOuter) {
    // The outer copy is asked first, with a margin of 0.08 against stray pixels: 0.30 against 0.10
    // passes because 0.30 > 0.23, but 0.10 against 0.02 does not, as it would have to exceed 0.11.
    const float o1 = j.outer.firstRatio, o2 = j.outer.secondRatio;
    if (byOuter) *byOuter = true;
    if (o1 > 1.5f * o2 + 0.08f) return 1;
    if (o2 > 1.5f * o1 + 0.08f) return -1;
    if (byOuter) *byOuter = false;
    // The inner halves have no margin, so a few pixels against an empty half are enough; two empty
    // halves give 0.
    const float i1 = j.inner.firstRatio, i2 = j.inner.secondRatio;
    if (i1 > 1.5f * i2) return 1;
    if (i2 > 1.5f * i1) return -1;
    return 0;
}

// Far distance 1 when moving an end by it would leave the image.
int ClampFarDistance(const SideLineImage& img, const int seg[4], int side, int far) {
    // Testing the two ends is enough: the image is a rectangle, so the points between two inside
    // ends are inside as well. A distance of 0 stays 0 while the ends are inside.
    const int d = OutwardSign(side) * far;
    for (int e = 0; e < 2; ++e) {
        const int x = seg[2 * e] + (ShiftsX(side) ? d : 0);
        const int y = seg[2 * e + 1] + (ShiftsX(side) ? 0 : d);
        if (x < 0 || y < 0 || x >= img.width || y >= img.height) return 1;
    }
    return far;
}

// The first end wins when both ends qualify, and the hint keeps its value when neither does.
void SetEndHint(LineJudgement& j, const float innerThirdRatios[3], const float outerThirdRatios[3]) {
    if (innerThirdRatios[0] > 0.25f && outerThirdRatios[0] < 0.1f) j.endHint = 0;
    else if (innerThirdRatios[2] > 0.25f && outerThirdRatios[2] < 0.1f) j.endHint = 1;
}

}  // namespace

void SampleLinePoints(int x1, int y1, int x2, int y2, std::vector<VLPoint_<int>>& points) {
    points.clear();
    // A span of 255 gives step 1, a span of 256 step 2 and so about 128 points. Long lines are
    // thinned this way, which keeps a judgement's cost bounded; the counts are therefore in
    // sampled points, not in pixels of length.
    const int span = std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1;
    VL_LineSegment ends(VLPoint_<int>(x1, y1), VLPoint_<int>(x2, y2));
    VL_LineSegmentEnhanced seg(ends);
    seg.GetPixelPoints(points, 0, span / 256 + 1, -1);
}

int CountColourOnPoints(const SideLineImage& img, const std::vector<VLPoint_<int>>& points, int first, int end,
                        int colour, int* transitions) {
    // prev stays -1 until a point inside the image is read, so that first point is no change.
    // Outside points leave prev alone, hence two different colours on either side of a gap still
    // count as one change.
    int count = 0, changes = 0, prev = -1;
    // The range is cut to the list, so callers can pass h + 1 or n - t + 1 as a start even for
    // very short lines.
    first = std::max(first, 0);
    end = std::min(end, static_cast<int>(points.size()));
    for (int i = first; i < end; ++i) {
        const VLPoint_<int>& p = points[static_cast<size_t>(i)];
        if (!img.Inside(p.x, p.y)) continue;
        const int c = img.Colour(p.x, p.y);
        if (c == colour) ++count;
        if (prev >= 0 && c != prev) ++changes;
        prev = c;
    }
    if (transitions) *transitions = changes;
    return count;
}

std::vector<VLPoint_<int>> ShiftPointList(const std::vector<VLPoint_<int>>& points, int side, int distance) {
    std::vector<VLPoint_<int>> out;
    ShiftInto(points, side, distance, out);
    return out;
}

bool IsBusierOutside(const SideLineImage& img, const std::vector<VLPoint_<int>>& points, int side) {
    // The order matters: k / 3 below puts the three inward shifts into sums[0] and the three
    // outward ones into sums[1].
    static const int kShifts[6] = {-2, -4, -8, 2, 4, 8};
    std::vector<VLPoint_<int>> copy;
    int sums[2] = {0, 0};
    const int n = static_cast<int>(points.size());
    for (int k = 0; k < 6; ++k) {
        ShiftInto(points, side, kShifts[k], copy);
        int changes = 0;
        // Only the changes are wanted, and they do not depend on the colour asked for, so the
        // count is dropped.
        CountColourOnPoints(img, copy, 0, n, 0, &changes);
        sums[k / 3] += changes;
    }
    // These are whole-number averages: two inward changes in total become 0, and then an outward
    // average of 1 is already enough.
    const int inward = sums[0] / 3, outward = sums[1] / 3;
    if (img.mode == 4 && img.transitionFloors && img.sideIndex >= 0 && img.sideIndex <= 3) {
        // In mode 4 the outside must also be busy in itself. With a floor of 25 and n = 400 the
        // outward average has to reach 100, the greatest of 40, 25 and n / 4. A floor of 0 or less
        // switches this test off.
        const int floor = img.transitionFloors[img.sideIndex];
        if (floor > 0 && outward < std::max(std::max(40, floor), n / 4)) return false;
    }
    if (inward == 0) return outward > 0;
    return static_cast<float>(outward) / static_cast<float>(inward) > 1.7f;
}

void JudgeSideLine(const SideLineImage& img, const int seg[4], int side, bool full, int farDistance, bool lightTarget,
                   LineJudgement& j) {
    // The reset comes first because callers such as the sweep reuse one judgement for many lines.
    // With no image the counts stay 0 and the rules end at verdict 3.
    j = LineJudgement();
    j.tilt = 0;
    std::vector<VLPoint_<int>> pts, inner, outer, scratch;
    SampleLinePoints(seg[0], seg[1], seg[2], seg[3], pts);
    const int colour = lightTarget ? 255 : 0;
    const int n = static_cast<int>(pts.size()), h = n / 2, t = n / 3, mid = n - 2 * t;
    const int far = ClampFarDistance(img, seg, side, farDistance);
    ShiftInto(pts, side, -1, inner);
    ShiftInto(pts, side, 1, outer);

    j.inner.firstHalf = CountColourOnPoints(img, inner, 0, h, colour, nullptr);
    j.inner.secondHalf = CountColourOnPoints(img, inner, h, n, colour, nullptr);
    j.inner.middleThird = CountColourOnPoints(img, inner, t, n - t, colour, nullptr);
    if (full) {
        j.outer.firstHalf = CountColourOnPoints(img, outer, 0, h, colour, &j.outer.firstTransitions);
        j.outer.secondHalf = CountColourOnPoints(img, outer, h + 1, n, colour, &j.outer.secondTransitions);
        j.outer.middleThird = CountColourOnPoints(img, outer, t, n - t, colour, nullptr);
        // With a far distance of 0, or without full, the far counts stay 0 and the far rule below
        // cannot fire.
        if (far > 0) {
            ShiftInto(pts, side, far, scratch);
            j.far.firstHalf = CountColourOnPoints(img, scratch, 1, h, colour, nullptr);
            j.far.secondHalf = CountColourOnPoints(img, scratch, h + 1, n, colour, nullptr);
        }
    } else {
        // The outer copy repeats the inner counts here and its transitions stay 0, so the
        // busy-outside check at the end cannot apply.
        j.outer.firstHalf = j.inner.firstHalf;
        j.outer.secondHalf = j.inner.secondHalf;
        j.outer.middleThird = j.inner.middleThird;
    }
    j.inner.firstRatio = Ratio(j.inner.firstHalf, h);
    j.inner.secondRatio = Ratio(j.inner.secondHalf, h);
    j.outer.firstRatio = Ratio(j.outer.firstHalf, n - h);
    j.outer.secondRatio = Ratio(j.outer.secondHalf, n - h);

    TwoPixelCounts two;
    bool replaceOuter = false;
    bool decided = false;
    // m is how far the outer middle third exceeds 20%, in points. With n = 100, mid is 34 and the
    // threshold 6.8: 17 coloured points give m = 10 and settle verdict 2, while 9 give m = 2,
    // which is too little to decide without the two-pixel copy.
    const int m = static_cast<int>(static_cast<float>(j.outer.middleThird) - 0.2f * static_cast<float>(mid));
    if (m >= 1) {
        if (m >= 0.05f * mid && (m >= 10 || m >= 0.25f * mid)) {
            j.verdict = 2;
            decided = true;
        } else {
            MeasureTwoPixel(img, pts, side, colour, scratch, two, false);
            if (two.middle > 0.2f * mid) {
                j.verdict = 2;
                decided = true;
            } else {
                // The colour fades two pixels out, so the excess was only a thin fringe. The
                // two-pixel ratios will stand in for the outer ones, and the later rules still
                // have to find the verdict.
                replaceOuter = true;
            }
        }
    }
    // Both halves need over 20% at the far distance, so colour beyond just one end of the line
    // does not count as the code going on.
    if (!decided && j.far.firstHalf > 0.2f * h && j.far.secondHalf > 0.2f * (n - h)) {
        j.verdict = 2;
        decided = true;
    }
    if (!decided && ((j.inner.firstRatio < 0.1f && j.outer.firstRatio < 0.1f) ||
                     (j.inner.secondRatio < 0.1f && j.outer.secondRatio < 0.1f))) {
        // One half is empty on both neighbouring copies. The line itself then decides: when over
        // 80% of its own points have the colour it still counts as the edge, as with a bar one
        // pixel thick.
        const int own = CountColourOnPoints(img, pts, 0, n, colour, nullptr);
        j.verdict = own > 0.8f * n ? 1 : 3;
        decided = true;
    }
    if (!decided) {
        // The same test over both outer halves, with a 10% allowance. For n = 100, 25 coloured
        // points give e = 15 and verdict 2; 16 give e = 6, which sends the decision to the
        // two-pixel copy.
        const int e = static_cast<int>(static_cast<float>(j.outer.firstHalf + j.outer.secondHalf) - 0.1f * n);
        // If the two-pixel copy was already measured and holds under 10% of the colour, the excess
        // beside the line is not looked at again.
        const bool applies = !two.measured || (two.first + two.second) >= 0.1f * n;
        if (e > 0 && applies) {
            if (e > 9 && e >= 0.05f * n) {
                j.verdict = 2;
                decided = true;
            } else {
                if (!two.measured) MeasureTwoPixel(img, pts, side, colour, scratch, two, false);
                if (two.first + two.second > 0.1f * n) {
                    j.verdict = 2;
                    decided = true;
                } else {
                    replaceOuter = true;
                }
            }
        }
    }
    if (!decided) {
        // No rule found code outside. Under 20% of the colour on the inner copy means that the
        // line has left the code; otherwise it is on the edge and only its tilt is open.
        if (j.inner.firstHalf + j.inner.secondHalf < 0.2f * n) {
            j.verdict = 3;
        } else {
            j.verdict = 1;
            j.tilt = TiltRule(j, nullptr);
        }
    }
    // This comes after TiltRule, so the tilt still rests on the one-pixel ratios. The outer counts
    // and transitions also stay those of the one-pixel copy.
    if (replaceOuter && two.measured) {
        j.outer.firstRatio = Ratio(two.first, h);
        j.outer.secondRatio = Ratio(two.second, n - h);
    }
    // Verdict 2 is withdrawn when the outside changes colour much more often than the inside. The
    // tilt is 0 in that case, because TiltRule does not run on the way to verdict 2.
    if (j.verdict == 2 && j.outer.firstTransitions + j.outer.secondTransitions > 40 && IsBusierOutside(img, pts, side))
        j.verdict = 1;
}

void JudgeSideLineByThirds(const SideLineImage& img, const int seg[4], int side, bool full, bool lightTarget,
                           LineJudgement& j) {
    j = LineJudgement();
    std::vector<VLPoint_<int>> pts, inner, outer, scratch;
    SampleLinePoints(seg[0], seg[1], seg[2], seg[3], pts);
    const int colour = lightTarget ? 255 : 0;
    const int n = static_cast<int>(pts.size()), h = n / 2, t = n / 3;
    ShiftInto(pts, side, -1, inner);
    ShiftInto(pts, side, 1, outer);

    int innerThirds[3], outerThirds[3];
    j.inner.firstHalf = CountColourOnPoints(img, inner, 0, h, colour, nullptr);
    j.inner.secondHalf = CountColourOnPoints(img, inner, h, n, colour, nullptr);
    innerThirds[0] = CountColourOnPoints(img, inner, 0, t, colour, nullptr);
    innerThirds[1] = CountColourOnPoints(img, inner, t, n - t, colour, nullptr);
    innerThirds[2] = CountColourOnPoints(img, inner, n - t, n, colour, nullptr);
    j.inner.middleThird = innerThirds[1];
    if (full) {
        j.outer.firstHalf = CountColourOnPoints(img, outer, 0, h, colour, &j.outer.firstTransitions);
        j.outer.secondHalf = CountColourOnPoints(img, outer, h + 1, n, colour, &j.outer.secondTransitions);
        outerThirds[0] = CountColourOnPoints(img, outer, 0, t, colour, nullptr);
        outerThirds[1] = CountColourOnPoints(img, outer, t + 1, n - t, colour, nullptr);
        outerThirds[2] = CountColourOnPoints(img, outer, n - t + 1, n, colour, nullptr);
    } else {
        j.outer.firstHalf = j.inner.firstHalf;
        j.outer.secondHalf = j.inner.secondHalf;
        for (int k = 0; k < 3; ++k) outerThirds[k] = innerThirds[k];
    }
    j.outer.middleThird = outerThirds[1];
    j.inner.firstRatio = Ratio(j.inner.firstHalf, h);
    j.inner.secondRatio = Ratio(j.inner.secondHalf, n - h);
    j.outer.firstRatio = Ratio(j.outer.firstHalf, h);
    j.outer.secondRatio = Ratio(j.outer.secondHalf, n - h);
    float innerThirdRatios[3], outerThirdRatios[3];
    for (int k = 0; k < 3; ++k) {
        innerThirdRatios[k] = Ratio(innerThirds[k], t);
        outerThirdRatios[k] = Ratio(outerThirds[k], t);
    }
    j.tilt = 0;
    j.endHint = -1;

    // p counts the thirds whose outer copy exceeds 20%, M is the largest excess in points, and q
    // counts the nearly empty thirds. With t = 40 the threshold is 8, so 14 coloured points give
    // an excess of 6.
    int p = 0, q = 0;
    float M = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float r = static_cast<float>(outerThirds[k]) - 0.2f * t;
        if (r > 0.0f) {
            ++p;
            M = std::max(M, r);
        }
        if (outerThirdRatios[k] < 0.15f) ++q;
    }

    TwoPixelCounts two;
    bool twoAsOuter = false, tiltByOuter = false, done = false, thirdsTwoInStep4 = false;
    auto verdictTwo = [&]() {
        // An end third that SetEndHint accepts has an outer ratio under 0.1 and is therefore
        // already counted in q, so q = 0 makes the call needless.
        if (q >= 1 && j.endHint == -1) SetEndHint(j, innerThirdRatios, outerThirdRatios);
        j.verdict = 2;
        done = true;
    };
    // The fallback once no rule has fired. It records whether the tilt came from the outer ratios,
    // which the replacement of those ratios further down has to know.
    auto decide = [&]() {
        if (j.inner.firstHalf + j.inner.secondHalf < 0.2f * n) {
            j.verdict = 3;
        } else {
            j.verdict = 1;
            j.tilt = TiltRule(j, &tiltByOuter);
        }
        done = true;
    };

    if (p > 1 && M > 4.0f) {
        // Small excesses get a second look two pixels out. For t = 100, M = 8 is measured again
        // and M = 12 is accepted at once; for t = 300, M = 12 is measured again, being under 5% of
        // the third.
        if ((M < 10.0f && 0.25f * t > M) || 0.05f * t > M) {
            MeasureTwoPixel(img, pts, side, colour, scratch, two, true);
            thirdsTwoInStep4 = true;
            int over = 0;
            for (int k = 0; k < 3; ++k) over += two.thirds[k] > 0.2f * t ? 1 : 0;
            if (over < 2) twoAsOuter = true;
            else verdictTwo();
        } else {
            verdictTwo();
        }
    }
    // Unlike JudgeSideLine, this takes a half that is empty on both copies as outside at once,
    // without counting the line's own points.
    if (!done && ((j.inner.firstRatio < 0.1f && j.outer.firstRatio < 0.1f) ||
                  (j.inner.secondRatio < 0.1f && j.outer.secondRatio < 0.1f))) {
        j.verdict = 3;
        done = true;
    }
    bool skipResidue = false;
    if (!done && q >= 2) {
        // Two outer thirds are nearly empty, so the inner copy decides: half ratios of 0.5 and 0.4
        // add up to 0.9 and mean the edge, while one half under 0.15 means outside. What lies
        // between goes on to the thirds.
        if (j.inner.firstRatio + j.inner.secondRatio > 0.75f) {
            j.verdict = 1;
            j.tilt = TiltRule(j, &tiltByOuter);
            done = true;
        } else if (j.inner.firstRatio < 0.15f || j.inner.secondRatio < 0.15f) {
            j.verdict = 3;
            done = true;
        } else {
            if (j.endHint == -1 && innerThirdRatios[1] < 0.15f && outerThirdRatios[1] < 0.15f)
                SetEndHint(j, innerThirdRatios, outerThirdRatios);
            int light = 0;
            // Counts the inner thirds with under 10% of the colour; two of them mean that the line
            // mostly runs past the code.
            for (int k = 0; k < 3; ++k) light += innerThirds[k] < 0.1f * t ? 1 : 0;
            if (light >= 2) {
                j.verdict = 3;
                done = true;
            } else {
                skipResidue = true;
            }
        }
    }
    if (!done && !skipResidue && q <= 1) {
        const int e = static_cast<int>(static_cast<float>(j.outer.firstHalf + j.outer.secondHalf) - 0.1f * n);
        const bool applies = !thirdsTwoInStep4 || (two.thirds[0] + two.thirds[1]) >= 0.1f * n;
        if (e >= 5 && applies) {
            if (e >= 10 && e >= 0.05f * n) {
                verdictTwo();
            } else {
                // A two-pixel copy measured in the earlier step is used again, since neither the
                // points nor the colour have changed.
                if (!two.measured || !thirdsTwoInStep4) {
                    MeasureTwoPixel(img, pts, side, colour, scratch, two, true);
                    thirdsTwoInStep4 = true;
                }
                if (two.thirds[0] + two.thirds[1] + two.thirds[2] > 0.1f * n) verdictTwo();
                else twoAsOuter = true;
            }
        }
    }
    if (!done) decide();

    // When the tilt was read from the one-pixel outer ratios, those ratios are kept, so that the
    // reported tilt and ratios agree.
    if (twoAsOuter && !(j.verdict == 1 && tiltByOuter && j.tilt != 0)) {
        j.outer.firstRatio = Ratio(two.first, h);
        j.outer.secondRatio = Ratio(two.second, n - h);
        j.outer.firstTransitions = two.firstTransitions;
        j.outer.secondTransitions = two.secondTransitions;
    }
    // The transitions tested here may be those of the two-pixel copy, if the block above has just
    // replaced them.
    if (j.verdict == 2 && j.outer.firstTransitions + j.outer.secondTransitions > 40 && IsBusierOutside(img, pts, side))
        j.verdict = 1;
}

bool CountLinePartsAndRuns(const SideLineImage& img, const std::vector<VLPoint_<int>>& points,
                           LinePartsAndRuns& out) {
    out = LinePartsAndRuns();
    const int n = static_cast<int>(points.size());
    // The result is already reset, so a false return leaves firstColour at -1 and no runs.
    if (n < 2) return false;
    const int half = n / 2, t = n / 3;
    int prev = -1, run = 0;
    for (int i = 0; i < n; ++i) {
        const VLPoint_<int>& p = points[static_cast<size_t>(i)];
        // A point outside the image reads as light and takes part in the runs, whereas
        // CountColourOnPoints skips it. It is never counted as dark.
        const int c = img.Inside(p.x, p.y) ? img.Colour(p.x, p.y) : 255;
        if (i == 0) out.firstColour = c;
        if (img.Inside(p.x, p.y) && c == 0) {
            if (i < half) ++out.firstHalfDark; else ++out.secondHalfDark;
            if (i >= t && i <= n - t - 1) ++out.middleThirdDark;
        }
        if (prev >= 0 && c != prev) {
            out.runLengths.push_back(run);
            // A run is filed by where the next one starts. With n = 10, four dark points and then
            // six light ones, the change at i = 4 puts the first run before the middle.
            if (i <= half) ++out.runsBeforeMiddle; else ++out.runsFromMiddle;
            run = 0;
        }
        ++run;
        prev = c;
    }
    // The last run has no change after it and is added here. The run lengths thus sum to n, and
    // the two run counters together equal the number of runs.
    out.runLengths.push_back(run);
    ++out.runsFromMiddle;
    return true;
}

float SweepSideLine(const SideLineImage& img, const int seg[4], int fixedEnd, int side, float bestScore,
                    float stepFactor, int range, int weight, int step, int bestSegment[4], LineJudgement* best,
                    SweepCandidateSink sink, void* owner) {
    const double dx = seg[2] - seg[0], dy = seg[3] - seg[1];
    const double L = std::sqrt(dx * dx + dy * dy);
    // Without a given step the length sets it: L = 200 gives 21 / 5 = 4, and a step factor of 0.5
    // then makes s = 2.
    int base = step > 0 ? step : static_cast<int>((0.1 * L + 1.0) / 5.0);
    base = std::max(base, 1);
    // A zero step would never advance; one pixel is the least move.
    const int s = std::max(1, RoundHalfAway(static_cast<double>(base) * stepFactor));
    const int fx = seg[2 * fixedEnd], fy = seg[2 * fixedEnd + 1];
    // Both ends are read before the loop and seg is not used after that, so bestSegment may be the
    // same array.
    const int mx0 = seg[2 * (1 - fixedEnd)], my0 = seg[2 * (1 - fixedEnd) + 1];
    const bool movesY = !ShiftsX(side);
    LineJudgement j;
    // With s = 2 and range = 3 the offsets are -6, -4, -2, 2, 4 and 6. The unmoved line is left
    // out, so its score has to come in as bestScore if it is to compete.
    for (int m = -range * s; m <= range * s; m += s) {
        if (m == 0) continue;
        int mx = mx0, my = my0;
        if (movesY) my += m; else mx += m;
        const int v = movesY ? my : mx;
        const int limit = movesY ? img.height : img.width;
        if (v < 0 || v >= limit) {
            const int edge = v < 0 ? 0 : limit - 1;
            if (movesY) {
                if (my == fy) continue;
                // The end is pulled back along the line to the image border. From a fixed (0, 10)
                // to a moved (100, -10), the border y = 0 is met at x = 50. That line is about 51
                // long, under 95% of the original, and is dropped below.
                mx = static_cast<int>(fx + static_cast<double>(mx - fx) * (edge - fy) / static_cast<double>(my - fy));
                my = edge;
            } else {
                if (mx == fx) continue;
                my = static_cast<int>(fy + static_cast<double>(my - fy) * (edge - fx) / static_cast<double>(mx - fx));
                mx = edge;
            }
            const double cl = std::sqrt(static_cast<double>(mx - fx) * (mx - fx) + static_cast<double>(my - fy) * (my - fy));
            if (cl < 0.95 * L) continue;
        }
        int cand[4];
        cand[2 * fixedEnd] = fx;
        cand[2 * fixedEnd + 1] = fy;
        cand[2 * (1 - fixedEnd)] = mx;
        cand[2 * (1 - fixedEnd) + 1] = my;
        JudgeSideLine(img, cand, side, true, 0, false, j);
        // The score rewards colour inside and its absence outside; weight applies to the second
        // half whichever end is fixed. Inner ratios 0.9 and 0.8, outer ratios 0.1 and 0.2 and
        // weight 2 give 0.6 * 2 + 0.8 = 2.0. The verdict plays no part.
        const float score = (j.inner.secondRatio - j.outer.secondRatio) * static_cast<float>(weight) +
                            (j.inner.firstRatio - j.outer.firstRatio);
        // On equal scores the earlier candidate stays. The sink hears of successive improvements,
        // so its last call carries the winner.
        if (score > bestScore) {
            bestScore = score;
            if (bestSegment) std::copy(cand, cand + 4, bestSegment);
            if (best) *best = j;
            if (sink) sink(owner, cand, j);
        }
    }
    return bestScore;
}

float GetSegmentBlackRatio(const SideLineImage& img, const int seg[4], int* runs) {
    std::vector<VLPoint_<int>> pts;
    SampleLinePoints(seg[0], seg[1], seg[2], seg[3], pts);
    int inside = 0, dark = 0, changes = 0, prev = -1;
    for (const VLPoint_<int>& p : pts) {
        // Outside points drop out of the divisor too, whereas the judgements divide by sampled
        // points whether or not these lie in the image.
        if (!img.Inside(p.x, p.y)) continue;
        const int c = img.Colour(p.x, p.y);
        ++inside;
        if (c == 0) ++dark;
        if (prev >= 0 && c != prev) ++changes;
        prev = c;
    }
    if (runs) *runs = 1 + changes;
    return Ratio(dark, inside);
}

namespace {

// The ends are real numbers, so lengthening adds no rounding error; they are rounded only when
// turned into pixels. A guide of length 0 has no direction: lengthening leaves it as it is and
// Points returns an empty list.
struct Guide {
    double x0, y0, x1, y1;
    double Length() const { return std::hypot(x1 - x0, y1 - y0); }
    void LengthenEnd(double amount) {
        const double len = Length();
        if (len <= 0.0) return;
        x1 += (x1 - x0) / len * amount;
        y1 += (y1 - y0) / len * amount;
    }
    void LengthenStart(double amount) {
        const double len = Length();
        if (len <= 0.0) return;
        x0 -= (x1 - x0) / len * amount;
        y0 -= (y1 - y0) / len * amount;
    }
    void Points(std::vector<VLPoint_<int>>& out) const {
        out.clear();
        const double len = Length();
        if (len <= 0.0) return;
        VL_LineSegmentEnhanced s(VL_LineSegment(VLPoint_<int>(RoundHalfAway(x0), RoundHalfAway(y0)),
                                                VLPoint_<int>(RoundHalfAway(x1), RoundHalfAway(y1))));
        // A step of about a tenth of the length leaves some ten to fifteen points per guide, which
        // bounds the pairwise search that uses them.
        s.GetPixelPoints(out, 0, std::max(1, RoundHalfAway(len / 10.0)), -1);
    }
};

void MakeParallel(Guide& g, const Guide& to) {
    g.x1 = g.x0 + (to.x1 - to.x0);
    g.y1 = g.y0 + (to.y1 - to.y0);
}

}  // namespace

bool FindUniformSegmentBetween(const SideLineImage& img, const VL_LineSegmentEnhanced& reference, int target[4],
                               bool darkColour) {
    if (!img.image) return false;
    Guide a{static_cast<double>(reference.start.x), static_cast<double>(reference.start.y),
            static_cast<double>(target[0]), static_cast<double>(target[1])};
    Guide b{static_cast<double>(reference.end.x), static_cast<double>(reference.end.y),
            static_cast<double>(target[2]), static_cast<double>(target[3])};
    const double la = a.Length(), lb = b.Length();
    // Guides of very unequal length are evened out. Lengths 50 and 10 make the second grow by 40;
    // with 50 and 2 the short one is too short to give a reliable direction and becomes a parallel
    // copy of the other.
    if (la > 2 * lb) {
        if (lb > 3) b.LengthenEnd(la - lb); else MakeParallel(b, a);
    } else if (lb > 2 * la) {
        if (la > 3) a.LengthenEnd(lb - la); else MakeParallel(a, b);
    }
    // Both guides start three pixels further back, so the search also covers a strip on the other
    // side of the reference line.
    a.LengthenStart(3.0);
    b.LengthenStart(3.0);
    std::vector<VLPoint_<int>> pa, pb;
    a.Points(pa);
    b.Points(pb);
    const int colour = darkColour ? 0 : 255;
    // Starting at -1 lets a pair with ratio 0 register, and keeps the final test false when no
    // pair was tried.
    float bestRatio = -1.0f;
    VLPoint_<int> bestA(0, 0), bestB(0, 0);
    for (const VLPoint_<int>& p : pa) {
        if (!img.Inside(p.x, p.y)) continue;
        for (const VLPoint_<int>& q : pb) {
            if (!img.Inside(q.x, q.y)) continue;
            VL_LineSegmentEnhanced s(VL_LineSegment(p, q));
            const float r = GetLinePixelValueRatio(*img.image, s, colour, false, 0);
            if (r > bestRatio) {
                bestRatio = r;
                bestA = p;
                bestB = q;
                if (r >= 1.0f) break;
            }
        }
        if (bestRatio >= 1.0f) break;
    }
    // target is written only on success. The guides copied its values at the start, so a failed
    // search leaves the caller's segment as it was.
    if (bestRatio > 0.85f) {
        target[0] = bestA.x;
        target[1] = bestA.y;
        target[2] = bestB.x;
        target[3] = bestB.y;
        return true;
    }
    return false;
}

}  // namespace sideline
}  // namespace qtx
}  // namespace velorin
