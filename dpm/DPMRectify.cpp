// Rectification from the solid L: the area is cut out with a small margin and warped so that the
// L of the finder pattern becomes an upright right angle at the top left.
#include <algorithm>
#include <cmath>

#include "dpm/DPMEdgeSteps.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

namespace {

// A warped image larger than this many times the unit image comes from a degenerate area.
constexpr double kMaxWarpFactor = 4.0;

}  // namespace

// On success the unit's image is replaced by the warped one, and the quadrilateral, mark points
// and side lines are moved into its coordinates. Every failure returns before the unit is changed.
bool Rectify(DPMDataMatrixDecoder& decoder, DPMRectifiedArea& r, VLMatrix& t) {
    if (!decoder.unit || !decoder.unit->codeArea || !decoder.unit->grayImage || decoder.unit->grayImage->Mat().empty())
        return false;
    DPMCodeAreaUnit& unit = *decoder.unit;
    QTX_CodeArea& area = *unit.codeArea;
    const VLMatrix& source = *unit.grayImage;
    std::vector<int> box;
    DPMCodeAreaUnit::GetCornerBounds(area.corners, 4, box);
    const int m = std::max(box[1] - box[0], box[3] - box[2]);
    // The margin is 5 pixels for a box under 100 pixels and a twentieth of the longer side above:
    // 300 pixels give 15. Both rules meet at 100.
    const int c = m < 100 ? 5 : m / 20;
    const int x0 = std::max(0, box[0] - c), y0 = std::max(0, box[2] - c);
    VLMatrix g(source, x0, y0, 2 * c + box[1] - box[0], 2 * c + box[3] - box[2]);
    if (g.Mat().empty()) return false;

    VLPoint_<int> q[4];
    // From here on coordinates count from the corner of the crop, and the transform w is computed
    // in them.
    for (int k = 0; k < 4; ++k) q[k] = VLPoint_<int>(area.corners[k].x - x0, area.corners[k].y - y0);
    VLRef<VLMatrix> w;
    ComputeLTransform(q, unit.solidSides, w);
    if (!w || w->Mat().empty()) return false;
    const VLPoint_<int> cropCorners[4] = {{0, 0}, {g.Cols(), 0}, {g.Cols(), g.Rows()}, {0, g.Rows()}};
    std::vector<VLPoint_<float>> from, to;
    for (const VLPoint_<int>& p : cropCorners) from.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    TransformPoints(from, to, w.Get());
    float l = to[0].x, u = to[0].x, top = to[0].y, b = to[0].y;
    for (const VLPoint_<float>& p : to) {
        // Must come before the casts to int further down, which are undefined for infinite or NaN
        // values.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        l = std::min(l, p.x);
        u = std::max(u, p.x);
        top = std::min(top, p.y);
        b = std::max(b, p.y);
    }
    // The output starts at 0 or further left if the crop does: l = -20 and u = 300 give a width of
    // 320, l = 20 and u = 300 give 300.
    const double width = static_cast<double>(u) - std::min(l, 0.0f), height = static_cast<double>(b) - std::min(top, 0.0f);
    // Checked before the warped image is made. For a source of 1000 by 800 the limit is 3,200,000
    // pixels; the product is formed in double, so it cannot overflow an int.
    if (width < 1.0 || height < 1.0 ||
        width * height > kMaxWarpFactor * static_cast<double>(source.Cols()) * source.Rows())
        return false;

    // From here on the unit changes.
    for (int k = 0; k < 4; ++k) r.quad.corners[k] = q[k];
    r.quad.SetCorners(q);
    r.markPoints.clear();
    for (const VLPoint_<int>& p : area.markPoints()) r.markPoints.emplace_back(p.x - x0, p.y - y0);
    for (DPMEdgeLine& s : unit.sideLines)
        s.line.SetEndPoints(s.line.start.x - x0, s.line.start.y - y0, s.line.end.x - x0, s.line.end.y - y0);
    // The crop offset goes in before w, because w expects points that are already relative to the
    // crop.
    ComposeTranslation(&t, x0, y0);
    PreMultiply(&t, w.Get());
    const int li = static_cast<int>(l), ui = static_cast<int>(u), ti = static_cast<int>(top), bi = static_cast<int>(b);
    // Keeps 2 pixels clear of the outer edge, with a negative bound counted as 0: l = 4.8 gives 6,
    // l = -7.5 gives 2.
    decoder.validRect[0] = li < 0 ? 2 : li + 2;
    decoder.validRect[1] = ui - 2;
    decoder.validRect[2] = ti < 0 ? 2 : ti + 2;
    decoder.validRect[3] = bi - 2;
    const int ww = static_cast<int>(width), wh = static_cast<int>(height);
    VLRef<VLMatrix> warped(new VLMatrix());
    VLWarpPerspective(&g, warped.Get(), w.Get(), ww, wh, 1, 0);

    for (DPMEdgeLine& s : unit.sideLines) {
        VLPoint_<int> a, e;
        TransformPointPerspective(&s.line.start, &a, w.Get());
        TransformPointPerspective(&s.line.end, &e, w.Get());
        // A line wider than it is high becomes exactly horizontal at its larger y, any other
        // exactly vertical at its larger x: (10,50)-(200,53) moves to y = 53.
        if (std::abs(e.y - a.y) < std::abs(e.x - a.x))
            a.y = e.y = std::max(a.y, e.y);
        else
            a.x = e.x = std::max(a.x, e.x);
        s.line.SetEndPoints(a, e);
    }
    VLPoint_<int> corners[4];
    TransformPointsPerspective(q, corners, 4, w.Get());
    for (int k = 1; k <= 4; ++k) {
        VLPoint_<int>& pa = corners[k - 1];
        // The mask closes the ring, pairing corner 3 with corner 0 at k = 4. A horizontal edge
        // evens out y and a vertical one x, so alternating edges leave an upright rectangle.
        VLPoint_<int>& pb = corners[k & 3];
        if (std::abs(pa.y - pb.y) < std::abs(pa.x - pb.x))
            pa.y = pb.y = std::max(pa.y, pb.y);
        else
            pa.x = pb.x = std::max(pa.x, pb.x);
    }
    r.quad.SetCorners(corners);
    DPMCodeAreaUnit::GetCornerBounds(corners, 4, r.cornerBounds);
    // The bounds are used as pixel indexes, hence the limits ww - 1 and wh - 1.
    r.cornerBounds[0] = std::max(0, r.cornerBounds[0]);
    r.cornerBounds[1] = std::min(ww - 1, r.cornerBounds[1]);
    r.cornerBounds[2] = std::max(0, r.cornerBounds[2]);
    r.cornerBounds[3] = std::min(wh - 1, r.cornerBounds[3]);
    for (VLPoint_<int>& p : r.markPoints) {
        VLPoint_<int> moved;
        TransformPointPerspective(&p, &moved, w.Get());
        p = moved;
    }
    // Comes last because source still refers to the former image, whose size the area check above
    // needed.
    unit.grayImage = warped;
    area.imageHeight = warped->Rows();
    area.imageWidth = warped->Cols();
    return true;
}

}  // namespace qtx
}  // namespace velorin
