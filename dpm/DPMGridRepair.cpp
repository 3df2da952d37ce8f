// Pitch corrections of the fitted grid: an axis whose module columns were split in two is rebuilt
// on the borders that lie whole pitches apart, and unequal neighbours inside long regular runs share
// their border in the middle.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dpm/DPMGridSteps.h"
#include "dpm/DPMMeasures.h"

namespace velorin {
namespace qtx {

// Trusts the borders with the strongest contrast as anchors and keeps others that lie whole
// pitches from the nearest anchor. The axis is rebuilt from scratch, so fewer than three inner
// borders give no anchor and leave it empty.
void RebuildAxisWithPitch(DPMDataMatrixDecoder& decoder, int axis, int pitch) {
    if (!decoder.unit || axis < 0 || axis > 1 || pitch <= 0) return;
    std::vector<DPMGridLine>& lines = decoder.gridLines[static_cast<size_t>(axis)];
    if (lines.empty()) return;
    // For a pitch of 20, borders may be 4 off and contrast is measured 10 deep.
    const int tolerance = RoundHalfAway(static_cast<float>(pitch) / 5.0f);
    const int depth = RoundHalfAway(0.5f * static_cast<float>(pitch));
    std::vector<VL_LineSegmentEnhanced> borders;
    for (size_t i = 1; i < lines.size(); ++i) borders.push_back(lines[i].firstBorder);
    const int count = static_cast<int>(borders.size());
    std::vector<std::pair<float, int>> scored;
    for (int i = 0; i < count; ++i)
        scored.emplace_back(MeasureCrossContrast(*decoder.unit, borders[static_cast<size_t>(i)], depth, true, 0.1f), i);
    std::stable_sort(scored.begin(), scored.end(),
                     [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first > b.first; });
    // Two fifths of the borders, at most nine: 10 borders give 4 anchors.
    const int anchorCount = static_cast<int>(std::min(9.0f, 0.4f * static_cast<float>(count)));
    std::vector<char> keep(static_cast<size_t>(count), 0);
    std::vector<int> anchors;
    for (int i = 0; i < anchorCount; ++i) anchors.push_back(scored[static_cast<size_t>(i)].second);
    // Ascending order is required by the binary search below.
    std::sort(anchors.begin(), anchors.end());
    for (int a : anchors) keep[static_cast<size_t>(a)] = 1;
    auto coord = [&](int i) { return AxisCoord(borders[static_cast<size_t>(i)].start, axis); };
    for (int c = 0; c < count && !anchors.empty(); ++c) {
        if (std::binary_search(anchors.begin(), anchors.end(), c)) continue;
        // Nearest is judged by index, not by pixels; on a tie the lower index stays.
        int nearest = anchors[0];
        for (int a : anchors)
            if (std::abs(a - c) < std::abs(nearest - c)) nearest = a;
        const int d = std::abs(coord(c) - coord(nearest));
        const int r = d % pitch;
        // With pitch 20 and tolerance 4, distances 41 and 39 both pass, being 1 off two pitches,
        // while 30 is dropped as a split column. A border almost on top of its anchor is refused
        // by the first test.
        if (d > tolerance && (r <= tolerance || pitch - r <= tolerance)) keep[static_cast<size_t>(c)] = 1;
    }
    std::vector<int> kept;
    for (int i = 0; i < count; ++i)
        if (keep[static_cast<size_t>(i)]) kept.push_back(i);
    lines.clear();
    for (size_t i = 1; i < kept.size(); ++i) {
        DPMGridLine line;
        line.firstBorder = borders[static_cast<size_t>(kept[i - 1])];
        line.secondBorder = borders[static_cast<size_t>(kept[i])];
        // A wider span has a border missing, so it is left out and the axis has a hole there: for
        // pitch 20, a span of 40 is skipped.
        if (static_cast<float>(coord(kept[i]) - coord(kept[i - 1])) <= 1.7f * static_cast<float>(pitch))
            lines.push_back(line);
    }
}

// Lines of one run must be adjacent in the list, as a change of runIndex ends the run.
void EqualiseRunBorders(DPMDataMatrixDecoder& decoder) {
    if (!decoder.unit) return;
    for (int a = 0; a < 2; ++a) {
        std::vector<DPMGridLine>& lines = decoder.gridLines[static_cast<size_t>(a)];
        if (lines.size() < 2) continue;
        const float limit = 1.7f * static_cast<float>(decoder.unit->sidePitch[2 * a]);
        auto first = [&](size_t i) { return AxisCoord(lines[i].firstBorder.start, a); };
        size_t i0 = 0;
        // Goes one past the last line so that the final run is closed and handled too.
        for (size_t i = 1; i <= lines.size(); ++i) {
            if (i < lines.size() && lines[i].runIndex == lines[i0].runIndex) continue;
            const size_t i1 = i - 1, begin = i0;
            i0 = i;
            if (i1 - begin + 1 < 10) continue;
            std::vector<int> spacing, below;
            for (size_t k = begin; k < i1; ++k) spacing.push_back(first(k + 1) - first(k));
            for (int s : spacing)
                if (static_cast<float>(s) < limit) below.push_back(s);
            float mean = -1.0f;
            if (!below.empty()) {
                double sum = 0.0;
                for (int s : below) sum += s;
                mean = static_cast<float>(sum / static_cast<double>(below.size()));
            }
            const int t = std::max(2, RoundHalfAway(0.25f * mean));
            int agree = 0;
            for (size_t k = 1; k < below.size(); ++k)
                if (std::abs(below[k] - below[k - 1]) <= t) ++agree;
            // Borders are shared only where the run is mostly regular: of 9 spacings, 6 agreeing
            // steps give 0.67 and pass, 5 give 0.56 and do not.
            if (below.empty() || static_cast<float>(agree) / static_cast<float>(below.size()) <= 0.6f ||
                spacing.size() < 2)
                continue;
            for (size_t k = 1; k < spacing.size(); ++k) {
                const float g = static_cast<float>(std::abs(spacing[k - 1] - spacing[k]));
                // With a mean of 20, neighbours must differ by about 8 or more: 26 beside 14
                // qualifies. The spacings were taken before the loop, so earlier moves do not
                // alter this test.
                if (!(g < limit && g + 0.1f >= 0.4f * mean)) continue;
                DPMGridLine& left = lines[begin + k - 1];
                DPMGridLine& right = lines[begin + k];
                // Halves the combined width: outer borders at 100 and 140 put the shared one at
                // 120. Left's first border may already have been moved by the step before. Giving
                // both ends the same value removes a slant.
                const int c = (AxisCoord(left.firstBorder.start, a) + AxisCoord(right.secondBorder.start, a)) / 2;
                SetBorderPosition(right.firstBorder, a, c, c);
                SetBorderPosition(left.secondBorder, a, c, c);
            }
        }
    }
}

}  // namespace qtx
}  // namespace velorin
