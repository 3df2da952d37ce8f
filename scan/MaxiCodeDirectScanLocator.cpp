// The MaxiCode direct-scan locator: a bull's-eye seen on one line is confirmed on two lines
// turned by 45 and 135 degrees, and the square around it carries the centre and size the
// MaxiCode sampler starts from.
#include <cmath>

#include "scan/DirectScanLocators.h"

namespace velorin {
namespace qtx {

// Tries the candidates in turn and stops at the first that passes both turned lines and yields an
// area. Clipping is done on a copy, so the second turn starts from the full line and not from one
// shortened at the image border.
bool QTXMaxicodeDirectScanLocator::LocateOnLine(const VL_LineSegmentEnhanced& segment) {
    const int cols = ImageWidth(), rows = ImageHeight();
    VL_LineSegmentEnhanced clipped(segment.start, segment.end);
    if (!ClipSegmentToImage(clipped, cols, rows)) return false;
    std::vector<ScanCrossingCandidate> candidates;
    FindRingPatternsOnLine(clipped, candidates, true);
    for (const ScanCrossingCandidate& candidate : candidates) {
        VL_LineSegmentEnhanced line(candidate.crossing.start, candidate.crossing.end);
        line.Extend(2, 0.1f, true);
        line.Rotate(2, 45);
        VL_LineSegmentEnhanced probe(line.start, line.end);
        if (!ClipSegmentToImage(probe, cols, rows) || !IsRingPatternCentred(probe, nullptr, true)) continue;
        // The line has already been turned by 45 degrees, so 90 more brings it to 135.
        line.Rotate(2, 90);
        probe = VL_LineSegmentEnhanced(line.start, line.end);
        VL_LineSegmentEnhanced crossing;
        if (!ClipSegmentToImage(probe, cols, rows) || !IsRingPatternCentred(probe, &crossing, true)) continue;

        if (BuildArea(crossing)) return true;
    }
    return false;
}

// The crossing is taken as nine modules long and as the diagonal of an upright box. For L = 90, m
// is 10, the box is expanded by 30, the radius is 10 + 45 = 55 and the width 110.
bool QTXMaxicodeDirectScanLocator::BuildArea(const VL_LineSegmentEnhanced& crossing) {
    const int x0 = crossing.start.x, y0 = crossing.start.y, x1 = crossing.end.x, y1 = crossing.end.y;
    const float L = std::sqrt(static_cast<float>((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0)));
    const float m = L / 9.0f;
    if (m < 1.0f) return false;  // no module to size the sampler by
    m_currentArea = NewArea();
    QTX_CodeArea& area = *m_currentArea;
    const VLPoint_<int> corners[4] = {VLPoint_<int>(x0, y0), VLPoint_<int>(x1, y0), VLPoint_<int>(x1, y1),
                                      VLPoint_<int>(x0, y1)};
    area.SetCorners(corners);
    area.formatContainer.locatedFormatGroup |= LFG_MAXICODE;
    area.localisationMode = 16;
    area.Expand(static_cast<int>(3.0f * m));
    area.moduleSize = m;
    area.bullsEyeCentre[0] = (x0 + x1) / 2;
    area.bullsEyeCentre[1] = (y0 + y1) / 2;
    area.bullsEyeRadius = m + L / 2.0f;
    area.bullsEyeWidth = area.bullsEyeHeight = static_cast<int>(2.0f * area.bullsEyeRadius);
    return true;
}

// Returns the middle columns of runs 4, 6, 8 and so on, as far as L and the widths allow; L = 8
// asks for four, anything below 4 for one. A null ring gives an empty list, so LocateFromRingRun
// then returns false.
std::vector<int> QTXMaxicodeDirectScanLocator::RingRunProbeColumns(int startX, const int* ring, int first,
                                                                   const std::vector<int>& extraRuns, int L) {
    std::vector<int> columns;
    if (!ring) return columns;
    std::vector<int> widths;
    for (int k = 0; k < 8; ++k) widths.push_back(ring[(first + k) & 7]);
    widths.insert(widths.end(), extraRuns.begin(), extraRuns.end());
    const int positions = L < 4 ? 1 : (L - 2) / 2 + 1;
    int x = startX;
    for (int i = 0, run = 0; i < positions; ++i) {
        const int wanted = 2 * i + 4;
        if (wanted >= static_cast<int>(widths.size())) break;
        // run and x carry over between positions, so x is the start of the wanted run. With startX
        // = 100 and widths of 4 the columns are 118, 126 and so on.
        for (; run < wanted; ++run) x += widths[run];
        columns.push_back(x + widths[wanted] / 2);
    }
    return columns;
}

bool QTXMaxicodeDirectScanLocator::LocateFromRingRun(int y, int startX, int /*runEndX*/, const int* ring, int first,
                                                     float u, const std::vector<int>& extraRuns, int L) {
    // Five modules each way, so u = 4 probes 20 pixels above and below y; LocateOnLine clips what
    // falls outside the image.
    const int reach = static_cast<int>(5.0f * u + 0.5f);
    for (int column : RingRunProbeColumns(startX, ring, first, extraRuns, L))
        if (LocateOnLine(VL_LineSegmentEnhanced(VLPoint_<int>(column, y - reach), VLPoint_<int>(column, y + reach))))
            return true;
    return false;
}

}  // namespace qtx
}  // namespace velorin
