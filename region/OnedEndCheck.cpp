// Reads whose bars go on past their ends: an area that stops inside the code, or a short code
// found among the bars of a longer one, both pass their own checks (an Interleaved 2 of 5 has
// neither a fixed length nor a check character; an EAN-8 check digit passes one time in ten).
#include "region/OnedEndCheck.h"

#include <algorithm>
#include <cmath>

#include "geometry/LineSegment.h"
#include "locate/ProbeLineRunStats.h"
#include "oned/OnedFormats.h"

namespace velorin {
namespace qtx {

namespace {

// Lines run from 1 to 8 modules past the end; a module counts 1.5 pixels at least, so that a
// rounded size of 1 still reaches past a line's width of blur.
constexpr double kLineEnd = 8.0;
constexpr float kSmallestModule = 1.5f;
// A quiet zone has next to no dark pixels; bars cover about half of a line.
constexpr float kDarkShare = 0.25f;

int Round(double v) { return static_cast<int>(std::lround(v)); }

bool InImage(const VLMatrix& binary, const VLPoint_<int>& p) {
    return p.x >= 0 && p.y >= 0 && p.x < binary.Cols() && p.y < binary.Rows();
}

// Two of three lines from the end edge (from a to b), out along (dx, dy), are over a quarter dark.
bool EndGoesOn(const VLMatrix& binary, VLPoint_<int> a, VLPoint_<int> b, double dx, double dy, float module) {
    int dark = 0;
    for (double t : {0.25, 0.5, 0.75}) {
        const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
        const VLPoint_<int> from(Round(x + dx * module), Round(y + dy * module));
        const VLPoint_<int> to(Round(x + dx * kLineEnd * module), Round(y + dy * kLineEnd * module));
        // No room to judge: the image's edge is as good a quiet zone as any.
        if (!InImage(binary, from) || !InImage(binary, to)) continue;
        if (GetLinePixelValueRatio(binary, VL_LineSegmentEnhanced(from, to), 0, false, 0) > kDarkShare) ++dark;
    }
    return dark >= 2;
}

}  // namespace

bool IsJudgedForCutEnds(int64_t format) {
    return format == oned::kItf || format == oned::kEan8 || format == oned::kUpcE || format == oned::kIndustrial25;
}

bool OnedBarsGoOnPastAnEnd(const VLMatrix& binary, const VLPoint_<int> c[4], float module) {
    if (!(module > 0.0f) || binary.IsEmpty()) return false;
    module = std::max(module, kSmallestModule);
    // Corner 0 to 1 runs along the code: edge 3 (corner 3 to 0) and edge 1 (corner 1 to 2) are
    // its two ends.
    const double m3x = (c[3].x + c[0].x) * 0.5, m3y = (c[3].y + c[0].y) * 0.5;
    const double m1x = (c[1].x + c[2].x) * 0.5, m1y = (c[1].y + c[2].y) * 0.5;
    const double length = std::hypot(m1x - m3x, m1y - m3y);
    if (length < 1.0) return false;
    const double ux = (m1x - m3x) / length, uy = (m1y - m3y) / length;
    return EndGoesOn(binary, c[3], c[0], -ux, -uy, module) || EndGoesOn(binary, c[1], c[2], ux, uy, module);
}

}  // namespace qtx
}  // namespace velorin
