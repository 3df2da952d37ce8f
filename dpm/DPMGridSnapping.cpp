// Border snapping: each border of a grid line moves towards the dots while the grey values along it
// still look like a gap, or away from them until they do, judged against the line's own interior.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dpm/DPMGridSteps.h"
#include "dpm/DPMMeasures.h"

namespace velorin {
namespace qtx {

namespace {

struct LineStats {
    float contrast = 0, range = 0, deviation = 0, spread = 0;
};

LineStats StatsAlong(const VLMatrix& gray, const VL_LineSegmentEnhanced& segment) {
    std::vector<double> samples;
    GreyAlongLine(gray, segment, samples);
    LineStats s;
    MeasureLineContrast(samples, s.contrast, s.range, s.deviation, s.spread);
    return s;
}

bool EndsInside(const VLMatrix& gray, const VL_LineSegmentEnhanced& s) {
    return gray.IsInside(s.start.x, s.start.y) && gray.IsInside(s.end.x, s.end.y);
}

// SnapGridLineBorders passes td = 0, so the deviation test cannot succeed and the contrast
// decides; the cap d5 is then 1000, beyond what byte samples can reach. With td = 10 the cap would
// be 15.
bool QuietInward(const LineStats& s, float tc, float td, float te) {
    const float d5 = td == 0.0f ? 1000.0f : 1.5f * td;
    return s.spread < te && (s.deviation < td || (s.contrast < tc && s.deviation < d5));
}

bool QuietOutward(const LineStats& s, float tc, float td, float te) {
    return s.spread < te && (s.contrast < tc || s.deviation < td);
}

// Shift directions of a border: inward points into its own grid line.
int InwardDirection(int axis, bool firstBorder) {
    if (axis == 0) return firstBorder ? 7 : 6;
    return firstBorder ? 5 : 4;
}
int OutwardDirection(int axis, bool firstBorder) {
    static const int opposite[8] = {0, 0, 0, 0, 5, 4, 7, 6};
    return opposite[InwardDirection(axis, firstBorder)];
}

}  // namespace

// Measures up to three lines between the borders and keeps all four values of the one with the
// largest deviation, so they describe one real line. If none has a deviation above 0 they stay 0,
// which makes the limits in SnapGridLineBorders 0 and leaves both borders where they are.
void BestInteriorLineStats(const VLMatrix& gray, const DPMGridLine& line, float& contrast, float& range,
                           float& deviation, float& spread) {
    contrast = range = deviation = spread = 0.0f;
    const VL_LineSegmentEnhanced& f = line.firstBorder;
    const VL_LineSegmentEnhanced& s = line.secondBorder;
    auto mid = [](int a, int b) { return (a + b) / 2; };
    auto quarter = [](int a, int b) { return a + (b - a) / 4; };
    auto threeQuarter = [](int a, int b) { return a + RoundHalfAway(0.75f * static_cast<float>(b - a)); };
    // Half, a quarter and three quarters of the way across: borders at x = 10 and x = 18 give 14,
    // 12 and 16.
    const VL_LineSegmentEnhanced candidates[3] = {
        VL_LineSegmentEnhanced(VLPoint_<int>(mid(f.start.x, s.start.x), mid(f.start.y, s.start.y)),
                               VLPoint_<int>(mid(f.end.x, s.end.x), mid(f.end.y, s.end.y))),
        VL_LineSegmentEnhanced(VLPoint_<int>(quarter(f.start.x, s.start.x), quarter(f.start.y, s.start.y)),
                               VLPoint_<int>(quarter(f.end.x, s.end.x), quarter(f.end.y, s.end.y))),
        VL_LineSegmentEnhanced(VLPoint_<int>(threeQuarter(f.start.x, s.start.x), threeQuarter(f.start.y, s.start.y)),
                               VLPoint_<int>(threeQuarter(f.end.x, s.end.x), threeQuarter(f.end.y, s.end.y)))};
    float best = 0.0f;
    for (const VL_LineSegmentEnhanced& c : candidates) {
        if (!EndsInside(gray, c)) break;
        const LineStats st = StatsAlong(gray, c);
        if (st.deviation > best) {
            best = st.deviation;
            contrast = st.contrast;
            range = st.range;
            deviation = st.deviation;
            spread = st.spread;
        }
    }
}

// Follows one run of quiet steps and returns its last step, or 0 if there is none. If step 1 is
// quiet the run starts there, otherwise the first later run is taken. Quiet steps 1 and 2 before a
// loud 3 give 2; quiet steps 3 and 4 before a loud 5 give 4.
int SearchQuietShiftInward(const VLMatrix& gray, const VL_LineSegmentEnhanced& border, int steps, int direction,
                           float tc, float td, float te) {
    if (steps <= 0) return 0;
    VL_LineSegmentEnhanced copy(border);
    bool firstQuiet = false, inStretch = false;
    int shift = 0;
    for (int i = 1; i <= steps; ++i) {
        copy.Shift(direction, 1);
        // A run that began at step 1 and stayed quiet up to the image edge is discarded; a run
        // found later keeps its last step.
        if (!EndsInside(gray, copy)) return firstQuiet ? 0 : shift;
        const bool quiet = QuietInward(StatsAlong(gray, copy), tc, td, te);
        if (i == 1) firstQuiet = quiet;
        if (firstQuiet) {
            if (!quiet) return shift;
            shift = i;
        } else if (quiet) {
            shift = i;
            inStretch = true;
        } else if (inStretch) {
            return shift;
        }
    }
    return shift;
}

// Stops at the first quiet step and reports it as a negative number, so the third step gives -3.
// If no step is quiet before the copy leaves the image or the steps run out, shift keeps the
// caller's value.
void SearchQuietShiftOutward(const VLMatrix& gray, const VL_LineSegmentEnhanced& border, int steps, int direction,
                             float tc, float td, float te, int& shift) {
    if (steps <= 0) {
        shift = 0;
        return;
    }
    VL_LineSegmentEnhanced copy(border);
    for (int i = 1; i <= steps; ++i) {
        copy.Shift(direction, 1);
        if (!EndsInside(gray, copy)) return;
        if (QuietOutward(StatsAlong(gray, copy), tc, td, te)) {
            shift = -i;
            return;
        }
    }
}

void SnapGridLineBorders(DPMDataMatrixDecoder& decoder) {
    if (!decoder.unit || !decoder.unit->grayImage || decoder.unit->grayImage->Mat().empty()) return;
    const VLMatrix& gray = *decoder.unit->grayImage;
    const int dot = static_cast<int>(decoder.unit->dotSize);
    for (int a = 0; a < 2; ++a) {
        std::vector<DPMGridLine>& lines = decoder.gridLines[static_cast<size_t>(a)];
        const int pitch = decoder.unit->sidePitch[2 * a];
        // With a dot of 10 and a pitch of 16 a border may move 10 / 3 = 3 pixels inward, or 0.7 *
        // 6 = 4.2, cut to 4, outward. Dots of 5 or less skip the inward search.
        const int inSteps = dot <= 5 ? 0 : dot == 6 ? 1 : dot / 3;
        const int outSteps =
            pitch <= 6 ? 1 : std::max(2, static_cast<int>(0.7f * static_cast<float>(std::abs(pitch - dot))));
        for (DPMGridLine& line : lines) {
            if (line.bordersSnapped) continue;
            float c = 0, range = 0, s = 0, e = 0;
            BestInteriorLineStats(gray, line, c, range, s, e);
            for (int b = 0; b < 2; ++b) {
                VL_LineSegmentEnhanced& border = b == 0 ? line.firstBorder : line.secondBorder;
                int shift = SearchQuietShiftInward(gray, border, inSteps, InwardDirection(a, b == 0), 0.5f * c, 0.0f,
                                                   0.45f * e);
                // Outward is tried only when the inward search found nothing, and with looser
                // limits.
                if (shift == 0)
                    SearchQuietShiftOutward(gray, border, outSteps, OutwardDirection(a, b == 0), 0.58f * c, 0.0f,
                                            0.55f * e, shift);
                line.borderShifts[2 * b] = line.borderShifts[2 * b + 1] = shift;
                // A positive shift means inward, which is up the axis for the first border and
                // down it for the second: an inward 2 on both takes borders at 10 and 18 to 12 and
                // 16.
                const int move = b == 0 ? shift : -shift;
                SetBorderPosition(border, a, AxisCoord(border.start, a) + move, AxisCoord(border.end, a) + move);
            }
            line.bordersSnapped = 1;
        }
        // Must follow the moves of all lines on the axis, since outward shifts can push
        // neighbouring borders over each other.
        MergeOverlappingBorders(lines, a);
    }
}

}  // namespace qtx
}  // namespace velorin
