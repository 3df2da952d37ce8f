// Dot-grid fitting: module columns and rows of the rectified area from its grey profiles, checked
// against each other and the expected pitch, snapped onto the dots and extended to the code bounds.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dpm/DPMGridSteps.h"
#include "dpm/DPMMeasures.h"

namespace velorin {
namespace qtx {

namespace {

// Two spacings agree within a factor of 1.5; a spacing of 0 agrees with none.
bool Agree(float a, float b) {
    // The test on lo runs first, so a zero or negative spacing never reaches the division. The
    // limit is strict: 10 and 14 agree at 1.4, while 10 and 15 do not.
    const float lo = std::min(a, b), hi = std::max(a, b);
    return lo > 0.0f && hi / lo < 1.5f;
}

bool StopNow(const DPMDataMatrixDecoder& decoder) { return decoder.unit->StopRequested(); }

}  // namespace

// Measures an axis from its own lines by collecting the distances between successive first borders
// and successive second borders, taking the spacing that agrees with the largest number of others,
// and averaging those that agree with it. An axis that yields nothing keeps the caller's pitch
// unless the other axis could be measured.
void EstimateLinePitch(const DPMDataMatrixDecoder& decoder, std::pair<float, float> pitch[2]) {
    bool measured[2] = {false, false};
    for (int a = 0; a < 2; ++a) {
        const std::vector<DPMGridLine>& lines = decoder.gridLines[static_cast<size_t>(a)];
        std::vector<float> spacing;
        for (size_t j = 1; j < lines.size(); ++j) {
            spacing.push_back(static_cast<float>(AxisCoord(lines[j].firstBorder.start, a) -
                                                 AxisCoord(lines[j - 1].firstBorder.start, a)));
            spacing.push_back(static_cast<float>(AxisCoord(lines[j].secondBorder.start, a) -
                                                 AxisCoord(lines[j - 1].secondBorder.start, a)));
        }
        if (spacing.empty()) continue;
        std::sort(spacing.begin(), spacing.end());
        // A reference left at 0 means no two spacings agreed. Agree then rejects them all below, n
        // stays 0 and the axis counts as unmeasured.
        float reference = 0.0f;
        int bestCount = 0;
        for (size_t j = 0; j < spacing.size(); ++j) {
            int count = 0;
            for (size_t l = 0; l < spacing.size(); ++l)
                if (l != j && Agree(spacing[j], spacing[l])) ++count;
            // The spacings are sorted ascending and the comparison is strict, so a tie goes to the
            // smaller one. With 10, 11, 11 and 22, the 10 wins with two partners, 22 is left out
            // as a skipped line, and the mean is about 10.7.
            if (count > bestCount) {
                bestCount = count;
                reference = spacing[j];
            }
        }
        double sum = 0.0;
        int n = 0;
        for (float s : spacing)
            if (Agree(reference, s)) {
                sum += s;
                ++n;
            }
        if (n == 0) continue;
        const float mean = static_cast<float>(sum / n);
        pitch[a] = {mean, mean};
        measured[a] = true;
    }
    // Modules are taken to be about as wide as they are high, so one measured axis can stand in
    // for the other.
    if (!measured[0] && measured[1]) pitch[0] = pitch[1];
    if (!measured[1] && measured[0]) pitch[1] = pitch[0];
}

void FitDotGrid(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea& area) {
    // Both lists are reset before the early returns, so a caller finds two empty axes, not the
    // lines of an earlier attempt.
    decoder.gridLines.assign(2, std::vector<DPMGridLine>());
    if (decoder.grayProfiles.size() < 2) decoder.grayProfiles.resize(2);
    if (decoder.binaryProfiles.size() < 2) decoder.binaryProfiles.resize(2);
    if (!decoder.unit || area.cornerBounds.size() < 4) return;
    DPMCodeAreaUnit& unit = *decoder.unit;
    if (!unit.grayImage || unit.grayImage->Mat().empty() || unit.solidSides.size() < 2) return;
    const int width = unit.grayImage->Cols(), height = unit.grayImage->Rows();

    decoder.codeBounds.assign(area.cornerBounds.begin(), area.cornerBounds.begin() + 4);
    for (std::vector<double>& p : decoder.grayProfiles) p.clear();
    // The two solid sides give the two axis profiles, and the mask keeps the side index within 0
    // to 3. Both profiles have to be built before FindGridLines reads them.
    BuildAxisProfile(decoder, area, unit.solidSides[0] & 3, true);
    BuildAxisProfile(decoder, area, unit.solidSides[1] & 3, true);
    for (int a = 0; a < 2; ++a)
        FindGridLines(decoder, decoder.grayProfiles[static_cast<size_t>(a)], a,
                      decoder.gridLines[static_cast<size_t>(a)], true);
    if (StopNow(decoder)) return;
    RetryLowCoverage(decoder, area);
    if (StopNow(decoder)) return;

    // The pitches start from sidePitch, where entries 2a and 2a+1 belong to axis a. These values
    // survive only if EstimateLinePitch can measure neither axis.
    std::pair<float, float> pitch[2];
    for (int a = 0; a < 2; ++a)
        pitch[a] = {static_cast<float>(unit.sidePitch[2 * a]), static_cast<float>(unit.sidePitch[2 * a + 1])};
    EstimateLinePitch(decoder, pitch);
    if (unit.codeAreaHasNoMarks) {
        // Without marks the localiser's pitch is unchecked: a pitch far above the dot size means the
        // lines skipped modules.
        for (int a = 0; a < 2; ++a)
            if (unit.dotSize > 0.0f && pitch[a].first / unit.dotSize > 1.8f) {
                // With a dot size of 6 and a pitch of 12 the ratio is 2, so the axis loses its
                // lines and goes on with a pitch of 7, one pixel more than the dot.
                decoder.gridLines[static_cast<size_t>(a)].clear();
                pitch[a] = {unit.dotSize + 1.0f, unit.dotSize + 1.0f};
            }
    } else {
        // The finer axis is the one rebuilt: pitches of 6 and 12 give a ratio of 2, and axis 0 is
        // redone at 12. The pitch is then measured again, because the old values describe lines
        // that have been replaced.
        const float b = pitch[0].first, c = pitch[1].first;
        const float lo = std::min(b, c), hi = std::max(b, c);
        if (lo > 0.0f && hi / lo > 1.9f) {
            // One axis split its modules in two: rebuild it at the other's pitch.
            RebuildAxisWithPitch(decoder, c > b ? 0 : 1, RoundHalfAway(hi));
            EstimateLinePitch(decoder, pitch);
        }
    }
    for (int a = 0; a < 2; ++a) {
        // The rounded pitches go back into the unit before the snapping and extending steps, which
        // receive no pitch of their own.
        unit.sidePitch[2 * a] = RoundHalfAway(pitch[a].first);
        unit.sidePitch[2 * a + 1] = RoundHalfAway(pitch[a].second);
    }
    EqualiseRunBorders(decoder);
    SnapGridLineBorders(decoder);
    if (StopNow(decoder)) return;
    ExtendGridToBounds(decoder, area);

    for (int a = 0; a < 2; ++a) {
        std::vector<DPMGridLine>& lines = decoder.gridLines[static_cast<size_t>(a)];
        if (lines.empty()) continue;
        // Axis 0 runs along x and is bounded by the width, axis 1 by the height. Only the
        // outermost borders are clamped, the first against 0 and the last against the last pixel,
        // so that the grid does not reach past the image.
        const int limit = (a == 0 ? width : height) - 1;
        VL_LineSegmentEnhanced& first = lines.front().firstBorder;
        SetBorderPosition(first, a, std::max(0, AxisCoord(first.start, a)), std::max(0, AxisCoord(first.end, a)));
        VL_LineSegmentEnhanced& last = lines.back().secondBorder;
        SetBorderPosition(last, a, std::min(limit, AxisCoord(last.start, a)), std::min(limit, AxisCoord(last.end, a)));
    }
}

}  // namespace qtx
}  // namespace velorin
