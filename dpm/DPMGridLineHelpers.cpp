// Placing module borders in the gaps between dot columns and rows: the quietest nearby position of
// one line, pair lines replaced by their centre lines, and the weak lines of a regular set moved.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "dpm/DPMGridSteps.h"
#include "dpm/DPMMeasures.h"

namespace velorin {
namespace qtx {

namespace {

// Start is paired with start and end with end, so both lines must run the same way. Integer
// division drops a half pixel: x values 10 and 13 give 11.
VL_LineSegmentEnhanced MidLine(const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b) {
    return VL_LineSegmentEnhanced(VLPoint_<int>((a.start.x + b.start.x) / 2, (a.start.y + b.start.y) / 2),
                                  VLPoint_<int>((a.end.x + b.end.x) / 2, (a.end.y + b.end.y) / 2));
}

}  // namespace

VL_LineSegmentEnhanced AxisBorder(int axis, int position, int from, int to) {
    if (axis == 0) return VL_LineSegmentEnhanced(VLPoint_<int>(position, from), VLPoint_<int>(position, to));
    return VL_LineSegmentEnhanced(VLPoint_<int>(from, position), VLPoint_<int>(to, position));
}

// Sets the two ends across the axis separately and leaves the coordinate along the line alone, so
// unequal start and end values give a slanted border.
void SetBorderPosition(VL_LineSegmentEnhanced& border, int axis, int startPos, int endPos) {
    VLPoint_<int> s = border.start, e = border.end;
    (axis == 0 ? s.x : s.y) = startPos;
    (axis == 0 ? e.x : e.y) = endPos;
    border.SetEndPoints(s, e);
}

// Expects lines ordered by rising position, since a line's first border is compared with the
// second border of the line before it. An overlap is split at its middle: 48 against 52 puts both
// on 50. A gap between the two stays as it is.
void MergeOverlappingBorders(std::vector<DPMGridLine>& lines, int axis) {
    for (size_t j = 1; j < lines.size(); ++j) {
        VL_LineSegmentEnhanced& first = lines[j].firstBorder;
        VL_LineSegmentEnhanced& second = lines[j - 1].secondBorder;
        int f[2] = {AxisCoord(first.start, axis), AxisCoord(first.end, axis)};
        int s[2] = {AxisCoord(second.start, axis), AxisCoord(second.end, axis)};
        bool changed = false;
        // The ends are tested apart because slanted borders can overlap at one end and not at the
        // other.
        for (int i = 0; i < 2; ++i)
            if (f[i] < s[i]) {
                f[i] = s[i] = (f[i] + s[i]) / 2;
                changed = true;
            }
        if (!changed) continue;
        SetBorderPosition(first, axis, f[0], f[1]);
        SetBorderPosition(second, axis, s[0], s[1]);
    }
}

// Tries the positions within radius of the given one and keeps the cheapest. Without a unit or a
// usable image, or with a negative radius, position stays unchanged.
void SnapLinePosition(DPMDataMatrixDecoder& decoder, int& position, int from, int to, int axis, int radius,
                      float weight, bool useGray) {
    if (!decoder.unit || radius < 0) return;
    const VLMatrix* image = useGray ? decoder.unit->grayImage.Get() : decoder.unit->binaryImage.Get();
    if (!image || image->Mat().empty()) return;
    const int limit = axis == 1 ? image->Rows() : image->Cols();
    const int orientation = axis == 1 ? 1 : 0;
    float bestCost = std::numeric_limits<float>::max(), contrast = 0.0f;
    int best = position;
    for (int e = position - radius; e <= position + radius; ++e) {
        // A position outside the image keeps this deviation of 1000, which is far above what 8-bit
        // pixels can give, so it loses to positions inside.
        float deviation = 1000.0f, mean = 0.0f;
        if (e >= 0 && e < limit) {
            float scanContrast = 0.0f;
            MeasureScanLine(*image, e, from, to, orientation, deviation, scanContrast, mean);
            contrast = MeasureCrossContrast(*decoder.unit, AxisBorder(axis == 1 ? 1 : 0, e, from, to), radius,
                                            useGray, 0.2f);
        }
        // An even, bright line with strong contrast across it costs least. The strict comparison
        // below gives equal costs to the lowest position.
        const float cost = deviation - 0.25f * mean - weight * contrast;
        if (cost < bestCost) {
            bestCost = cost;
            best = e;
        }
    }
    position = best;
}

// The first line's mark decides for its whole run. Contrast is averaged over the run before
// anything is replaced, so one odd dot does not switch it to centre lines.
void ResolvePairRuns(DPMDataMatrixDecoder& decoder, std::vector<std::vector<DPMGridLine>>& runs, int pitch,
                     bool useGray) {
    if (!decoder.unit) return;
    const int depth = std::max(3, RoundHalfAway(static_cast<float>(pitch) * 0.5f));
    for (std::vector<DPMGridLine>& run : runs) {
        if (run.empty() || run[0].isPairLine != 1) continue;
        std::vector<float> onBorder, onCentre;
        std::vector<VL_LineSegmentEnhanced> centres;
        for (const DPMGridLine& line : run) {
            onBorder.push_back(MeasureCrossContrast(*decoder.unit, line.firstBorder, depth, useGray, 0.3f));
            centres.push_back(MidLine(line.firstBorder, line.secondBorder));
            onCentre.push_back(MeasureCrossContrast(*decoder.unit, centres.back(), depth, useGray, 0.3f));
        }
        // Ring dots: the centre lines fall in the gaps when they see more contrast than the borders.
        if (MeanOfLeadingFraction(onCentre, 1.0f) - MeanOfLeadingFraction(onBorder, 1.0f) <= 10.0f) continue;
        // Spans now lie between consecutive centres, so n pair lines become n - 1 lines and a run
        // of one ends up empty. Pair mark and run index are not copied to the new lines.
        run.clear();
        for (size_t i = 1; i < centres.size(); ++i) {
            DPMGridLine line;
            line.firstBorder = centres[i - 1];
            line.secondBorder = centres[i];
            run.push_back(line);
        }
    }
}

// Returns whether some line was weak enough to be examined, which does not mean that it moved.
// Lines must be in rising order, and the first one decides the axis for the set.
bool CheckRunLines(DPMDataMatrixDecoder& decoder, std::vector<VL_LineSegmentEnhanced>& lines, int pitch,
                   bool useGray) {
    const int c = static_cast<int>(lines.size());
    if (c < 2 || !decoder.unit) return false;
    const VL_LineSegmentEnhanced& l0 = lines[0];
    const bool steep = std::abs(l0.end.x - l0.start.x) < std::abs(l0.end.y - l0.start.y);
    const int axis = steep ? 0 : 1;
    auto coord = [&](int i) { return AxisCoord(lines[static_cast<size_t>(i)].start, axis); };
    if (c >= 5) {
        std::vector<int> spacing;
        int u = 0;
        for (int i = 1; i < c; ++i) spacing.push_back(coord(i) - coord(i - 1));
        // The largest jump between neighbouring spacings, relative to their mean, tells whether
        // the set is already even. Spacings 20, 20, 21, 20 give 1 / 20.25, about 0.05, and the
        // check ends here; 20, 24, 16, 20 give 8 / 20 = 0.4 and go on.
        for (size_t i = 1; i < spacing.size(); ++i) u = std::max(u, std::abs(spacing[i] - spacing[i - 1]));
        const float d = MeanOfLeadingFraction(spacing, 1.0f);
        if (d <= 0.0f || static_cast<float>(u) / d < 0.08f) return false;
    }
    const int v = (coord(c - 1) - coord(0)) / (c - 1);
    // Lines all at one place have no spacing to check against: nothing to re-place.
    if (v <= 0) return false;
    const int t = static_cast<int>(static_cast<float>(v) * 0.5f);
    const int depth = static_cast<int>(0.6f * static_cast<float>(pitch));
    std::vector<float> contrast;
    float cmax = 0.0f;
    for (const VL_LineSegmentEnhanced& l : lines) {
        contrast.push_back(MeasureCrossContrast(*decoder.unit, l, depth, useGray, 0.1f));
        cmax = std::max(cmax, contrast.back());
    }
    bool all = false;
    if (!useGray) {
        std::vector<float> centre;
        for (int i = 1; i < c; ++i)
            centre.push_back(MeasureCrossContrast(*decoder.unit, MidLine(lines[static_cast<size_t>(i - 1)],
                                                                         lines[static_cast<size_t>(i)]),
                                                  depth, false, 0.1f));
        float cm = 0.0f, cd = 0.0f, lm = 0.0f, ld = 0.0f;
        ComputeMeanAndDeviation(centre, cm, cd);
        ComputeMeanAndDeviation(contrast, lm, ld);
        // Midpoints that clearly beat the lines mean the whole set sits on the dots, so even
        // strong lines are examined. Both tests must hold: with a line mean of 60, a midpoint mean
        // of 75 passes the ratio but not the margin of 20, while 90 passes both.
        all = cm > 1.2f * lm && cm > lm + 20.0f;
    }
    const int reach = static_cast<int>(0.4f * static_cast<float>(pitch));
    bool examined = false;
    for (int i = 0; i < c; ++i) {
        const float ci = contrast[static_cast<size_t>(i)];
        // A weak line trails the best by more than 30 and by a factor above 1.6: against 100, a
        // contrast of 65 is kept and 60 is examined. Testing for zero or less first keeps the
        // division valid.
        if (!all && !(cmax - ci > 30.0f && (ci <= 0.0f || cmax / ci > 1.6f))) continue;
        examined = true;
        VL_LineSegmentEnhanced& line = lines[static_cast<size_t>(i)];
        std::vector<std::pair<float, int>> shifts;
        for (int j = -reach; j <= reach; ++j) {
            if (j == 0) {
                shifts.emplace_back(ci, 0);
                continue;
            }
            VL_LineSegmentEnhanced moved(line);
            SetBorderPosition(moved, axis, AxisCoord(line.start, axis) + j, AxisCoord(line.end, axis) + j);
            shifts.emplace_back(MeasureCrossContrast(*decoder.unit, moved, depth, useGray, 0.1f), j);
        }
        // Strongest shift first; the stable sort leaves equal contrasts in order from the most
        // negative shift upwards.
        std::stable_sort(shifts.begin(), shifts.end(),
                         [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first > b.first; });
        const int s = coord(i);
        // The first and last lines have themselves as one neighbour, which limits how far they may
        // drift from their old place. Lines moved earlier in this loop are seen here at their new
        // positions.
        const int neighbours[2] = {coord(i < 2 ? 0 : i - 1), coord(i + 1 < c ? i + 1 : c - 1)};
        for (const std::pair<float, int>& shift : shifts) {
            bool agree = true;
            for (int n : neighbours) {
                // Measures how far the shifted line is from a whole number of spacings. With v =
                // 20 and a neighbour 25 away, k is 5, below t = 10, so it agrees; 30 away gives 10
                // and is refused.
                const int k = std::abs(s + shift.second - n) % v;
                agree = agree && std::min(k, v - k) < t;
            }
            if (!agree) continue;
            // Both ends move by the same amount, which keeps the slope. If no shift agrees with
            // both neighbours, the line stays put.
            SetBorderPosition(line, axis, AxisCoord(line.start, axis) + shift.second,
                              AxisCoord(line.end, axis) + shift.second);
            break;
        }
    }
    return examined;
}

}  // namespace qtx
}  // namespace velorin
