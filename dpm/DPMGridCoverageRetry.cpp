// A second line search on the binary image, and on a dilation of it, for an axis whose grey-image
// lines cover too little of the code or vary too much in width.
#include <algorithm>
#include <cstdlib>

#include "dpm/DPMGridSteps.h"
#include "dpm/DPMMeasures.h"
#include "imaging/PixelFilters.h"

namespace velorin {
namespace qtx {

// Share of the axis between the outer borders of the first and last line, so the lines have to be
// sorted; gaps between them go unnoticed. Borders at 30 and 270 on a length of 400 give 0.6.
float GridCoverage(const std::vector<DPMGridLine>& lines, int axis, size_t n) {
    if (lines.empty() || n == 0) return 0.0f;
    return static_cast<float>(AxisCoord(lines.back().secondBorder.start, axis) -
                              AxisCoord(lines.front().firstBorder.start, axis)) /
           static_cast<float>(n);
}

void RetryLowCoverage(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea& area) {
    if (!decoder.unit || decoder.gridLines.size() < 2) return;
    DPMCodeAreaUnit& unit = *decoder.unit;
    // Both axes start as due for a retry, so one without lines stays due when the loop skips it.
    bool retry[2] = {true, true}, done[2] = {false, false};
    for (int a = 0; a < 2; ++a) {
        const std::vector<DPMGridLine>& lines = decoder.gridLines[static_cast<size_t>(a)];
        if (lines.empty()) continue;
        const float c = GridCoverage(lines, a, decoder.grayProfiles[static_cast<size_t>(a)].size());
        decoder.gridCoverage[a] = c;
        if (c <= 0.35f) continue;
        retry[a] = false;
        // Between 0.35 and 0.5 the widths decide: 8 and 15 differ by 7 with a ratio of 1.9 and
        // cause a retry, 20 and 27 with a ratio of 1.35 do not.
        if (c < 0.5f) {
            std::vector<int> widths;
            for (const DPMGridLine& l : lines)
                widths.push_back(AxisCoord(l.secondBorder.start, a) - AxisCoord(l.firstBorder.start, a));
            const auto mm = std::minmax_element(widths.begin(), widths.end());
            const int lo = *mm.first, hi = *mm.second;
            if (hi - lo >= 6 && (lo <= 0 || static_cast<float>(hi) / static_cast<float>(lo) > 1.5f)) retry[a] = true;
        }
    }
    if (!retry[0] && !retry[1]) return;
    if (unit.solidSides.size() < 2) return;

    unit.retryGrayImage = unit.grayImage;
    int smallDot = static_cast<int>(unit.dotSize);
    if (unit.codeArea) smallDot = std::min(unit.codeArea->dotSize(0), unit.codeArea->dotSize(1));
    // Kernel 1 stands for the undilated image; the dilation is tried when the smaller dot size is
    // above 3.
    std::vector<int> kernels = {1};
    if (smallDot > 3) kernels.push_back(4);
    const int s0 = unit.solidSides[0] & 3, s1 = unit.solidSides[1] & 3;
    const VLPoint_<int>& a0 = area.quad.corners[s0];
    const VLPoint_<int>& b0 = area.quad.corners[(s0 + 1) & 3];
    // Axis 0 holds x positions and takes the flatter solid side, axis 1 the steeper one. Corners
    // (10, 200) and (12, 20) make s0 steep, so it goes to axis 1.
    const bool steep = std::abs(b0.x - a0.x) < std::abs(b0.y - a0.y);
    const int side[2] = {steep ? s1 : s0, steep ? s0 : s1};

    // The search works on unit.binaryImage, so the image is swapped there for the loop and must be
    // put back afterwards. The dilation starts from this kept image.
    const VLRef<VLMatrix> kept = unit.binaryImage;
    std::vector<std::pair<std::vector<DPMGridLine>, float>> candidates[2];
    for (int e : kernels) {
        if (e == 1) {
            unit.binaryImage = kept;
        } else {
            VLRef<VLMatrix> dilated;
            ApplyMorphology(&dilated, kept.Get(), 0, 0, e, e);
            if (!dilated) break;
            unit.binaryImage = dilated;
        }
        for (int k = 0; k < 2; ++k) {
            if (!retry[k] || done[k]) continue;
            BuildAxisProfile(decoder, area, side[k], false);
            const std::vector<double>& profile = decoder.binaryProfiles[static_cast<size_t>(k)];
            std::vector<DPMGridLine> scratch;
            FindGridLines(decoder, profile, k, scratch, false);
            const float m = GridCoverage(scratch, k, profile.size());
            const float before = decoder.gridCoverage[k];
            // Coverage above 0.8 with a gain above 0.2 is taken at once. Weaker results wait as
            // candidates: from 0.3 before, 0.55 waits and 0.85 is accepted.
            if (m > 0.8f && m - before > 0.2f) {
                decoder.gridLines[static_cast<size_t>(k)] = scratch;
                done[k] = true;
                break;
            }
            if ((m > 0.5f && m - before > 0.2f) || (m > 0.3f && before == 0.0f))
                candidates[k].emplace_back(std::move(scratch), m);
        }
        if (!((retry[0] && !done[0]) || (retry[1] && !done[1]))) break;
    }
    unit.binaryImage = kept;
    // The widest candidate wins, the earlier one on a tie. Without a candidate the axis keeps its
    // former lines.
    for (int j = 0; j < 2; ++j) {
        if (!retry[j] || done[j]) continue;
        const std::vector<DPMGridLine>* best = nullptr;
        float top = 0.0f;
        for (const auto& c : candidates[j])
            if (c.second > top) {
                top = c.second;
                best = &c.first;
            }
        if (best) decoder.gridLines[static_cast<size_t>(j)] = *best;
    }
}

}  // namespace qtx
}  // namespace velorin
