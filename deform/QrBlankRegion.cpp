// A blank square in the middle of a QR symbol (a logo): a box grown from the centre until its
// sides lie on light pixels, then out to the region's dark border. The segments inside it are no
// module edges and take no part in the fit.
#include <algorithm>
#include <cmath>

#include "contour/LineSpatialIndex.h"
#include "deform/ResistDeformationQRCode.h"
#include "geometry/LineIntersection.h"

namespace velorin {
namespace qtx {

// Finds the longest unbroken run of light pixels (255) on a side. The side passes when that run
// starts before 15 percent of its length and ends after 85 percent: from x = 100 to 200 it must
// start below 115 and end above 185. Dark ends are thus tolerated, a dark pixel in the middle is
// not. The count is set even when the side fails, and is 0 when an end lies outside the image.
bool ResistDeformationQRCode::MeasureLightSpan(const VLMatrix& binary, const VL_LineSegmentEnhanced& side,
                                               int& count) {
    count = 0;
    const VLPoint_<int>& p0 = side.start;
    const VLPoint_<int>& p1 = side.end;
    if (!binary.IsInside(p0.x, p0.y) || !binary.IsInside(p1.x, p1.y)) return false;
    const bool alongY = std::abs(p0.x - p1.x) < std::abs(p0.y - p1.y);
    const float a0 = static_cast<float>(alongY ? p0.y : p0.x), a1 = static_cast<float>(alongY ? p1.y : p1.x);
    // Positions are compared along the walk, whichever way the side runs.
    const int sign = a1 < a0 ? -1 : 1;
    // The same side drawn from 200 to 100 gets the limits -185 and -115 while its pixels run from
    // -200 to -100, so one pair of comparisons serves both directions.
    const int q15 = sign * RoundHalfAway(0.85f * a0 + 0.15f * a1), q85 = sign * RoundHalfAway(0.15f * a0 + 0.85f * a1);
    std::vector<VLPoint_<int>> pixels;
    side.GetPixelPoints(pixels, 1, 1, -1);
    int best = 0, bestStart = 0, bestEnd = 0, run = 0, runStart = 0, runEnd = 0;
    // The extra turn after the last pixel counts as not light and closes a run that reaches the
    // end of the side.
    for (size_t i = 0; i <= pixels.size(); ++i) {
        const bool light = i < pixels.size() && binary.IsInside(pixels[i].x, pixels[i].y) &&
                           binary.Ptr<uint8_t>(pixels[i].y)[pixels[i].x] == 255;
        if (light) {
            const int at = sign * (alongY ? pixels[i].y : pixels[i].x);
            if (run == 0) runStart = at;
            runEnd = at;
            ++run;
            continue;
        }
        if (run > best) {
            best = run;
            bestStart = runStart;
            bestEnd = runEnd;
        }
        run = 0;
    }
    count = best;
    return best != 0 && bestStart < q15 && bestEnd > q85;
}

// Works in two phases, with centralRegionFound as the phase flag. While it is false, sides that
// are not light move out until all four are light in one round; after that, light sides move on
// until they meet something dark and settle there. Because the flag is raised before the region is
// complete, the returns inside the loop put it back to false.
void ResistDeformationQRCode::FindCentralRegion() {
    centralRegionFound = false;
    const VLMatrix* binary = context.binaryImage.Get();
    if (!binary || binary->IsEmpty() || lineIndex.GetLevelCount() == 0) return;
    const float m = context.moduleSize;
    // The sums are 64 bits wide so that four large corner coordinates cannot overflow before the
    // division.
    const int64_t sx = static_cast<int64_t>(corners[0].x) + corners[1].x + corners[2].x + corners[3].x;
    const int64_t sy = static_cast<int64_t>(corners[0].y) + corners[1].y + corners[2].y + corners[3].y;
    const int cx = static_cast<int>(sx / 4), cy = static_cast<int>(sy / 4);
    const int W = std::max(corners[1].x - corners[0].x, corners[2].x - corners[3].x);
    const int H = std::max(corners[3].y - corners[0].y, corners[2].y - corners[1].y);
    // A region larger than the image, or a module wider than it, is no logo to look for.
    if (W <= 0 || H <= 0 || W > 4 * binary->Cols() || H > 4 * binary->Rows() || !(m < binary->Cols() + binary->Rows()))
        return;
    // The search reaches 20 percent of the symbol's size to each side of the centre, so a width of
    // 200 gives hw = 40. The orientation field is built two modules wider, which leaves directions
    // around a probe near the limit.
    const int hw = RoundHalfAway(0.2f * W), hh = RoundHalfAway(0.2f * H);
    const int j = RoundHalfAway(2.0f * m);
    const VLPoint_<int> box[4] = {{cx - hw - j, cy - hh - j}, {cx + hw + j, cy - hh - j},
                                  {cx + hw + j, cy + hh + j}, {cx - hw - j, cy + hh + j}};
    context.orientationField = orientationField.get();
    orientationField->BuildInsideQuad(VL_Quad(box));

    int d[4] = {RoundHalfAway(0.05f * W), RoundHalfAway(0.05f * W), RoundHalfAway(0.05f * H),
                RoundHalfAway(0.05f * H)};
    // A step of at least 1 is sure to change the integer distance. With m = 6 the first phase adds
    // 1.5, taking 10 to 11 after truncation, and the second adds 3.
    const float g1 = std::max(1.0f, 0.25f * m), g2 = std::max(1.0f, 0.5f * m);
    const int f = std::max(1, static_cast<int>(0.25f * m));
    bool settled[4] = {false, false, false, false}, white[4] = {false, false, false, false};
    int whiteCount[4] = {0, 0, 0, 0};
    bool retry = false;
    static const int kOutward[4] = {270, 90, 180, 0};
    static const int kFamily[4] = {0, 0, 1, 1}, kLowSide[4] = {1, 0, 1, 0};
    const int reach[4] = {hh, hh, hw, hw};
    // Every round moves a side out by at least a pixel or settles one; the sides stop at the
    // half sizes, so this bound is never the one that ends the search.
    const int rounds = 4 * (hw + hh) + 64;
    for (int round = 0; round < rounds; ++round) {
        if (NeedExit()) {
            centralRegionFound = false;
            return;
        }
        // The sides are held in the order top, bottom, left, right, and the per-side arrays use
        // the same order.
        const VLPoint_<int> probe[4] = {{cx, cy - d[0]}, {cx, cy + d[1]}, {cx - d[2], cy}, {cx + d[3], cy}};
        VL_LineSegmentEnhanced line[4];
        for (int i = 0; i < 4; ++i) {
            int tolerance = -1;
            // A side takes the field's direction at its own probe point, so the box is a general
            // quad that can follow a tilted or bent symbol.
            const int angle = orientationField->GetOrientationOneSided(probe[i], kFamily[i], tolerance, kLowSide[i]);
            line[i] = VL_LineSegmentEnhanced(probe[i], angle, i < 2 ? hw : hh);
        }
        VLPoint_<int> TL, TR, BR, BL;
        if (!CalcLineIntersection(line[0], line[2], TL) || !CalcLineIntersection(line[0], line[3], TR) ||
            !CalcLineIntersection(line[1], line[3], BR) || !CalcLineIntersection(line[1], line[2], BL)) {
            // Two parallel probe lines give no corner: no region.
            centralRegionFound = false;
            return;
        }
        const VL_LineSegmentEnhanced side[4] = {VL_LineSegmentEnhanced(TL, TR), VL_LineSegmentEnhanced(BL, BR),
                                                VL_LineSegmentEnhanced(TL, BL), VL_LineSegmentEnhanced(TR, BR)};
        for (int i = 0; i < 4; ++i) {
            // A settled side keeps its distance from the centre, though its corners can still
            // shift, being crossings with the neighbouring sides.
            if (settled[i]) continue;
            int count = 0;
            const bool ok = MeasureLightSpan(*binary, side[i], count);
            if (ok) whiteCount[i] = count;
            white[i] = ok;
            if (!centralRegionFound && !ok) {
                d[i] = static_cast<int>(static_cast<float>(d[i]) + g1);
                continue;
            }
            if (centralRegionFound && ok) {
                d[i] = static_cast<int>(static_cast<float>(d[i]) + g2);
                continue;
            }
            // In the second phase a side that is not light waits until all four fail in the same
            // round. It is measured again each round, since its neighbours' moves change its
            // length.
            if (!retry || ok) continue;
            // Looks for more light area beyond a dark bar, in shifts of f, 2f and so on that stay
            // within the half size. Beyond 2f the light run must be at least as long as the last
            // one that passed on this side, so a short light patch further out does not pull the
            // side along.
            const int a = std::max(0, reach[i] - d[i]);
            bool moved = false;
            for (int k = f; a > f && k < a && !moved; k += f) {
                VLPoint_<int> p = probe[i];
                if (i == 0) p.y -= k;
                if (i == 1) p.y += k;
                if (i == 2) p.x -= k;
                if (i == 3) p.x += k;
                if (!binary->IsInside(p.x, p.y) || binary->Ptr<uint8_t>(p.y)[p.x] != 255) continue;
                VL_LineSegmentEnhanced shifted = side[i];
                shifted.TranslateByAngle(kOutward[i], k);
                int c = 0;
                if (MeasureLightSpan(*binary, shifted, c) && (k <= 2 * f || c >= whiteCount[i])) {
                    d[i] += std::max(1, k);
                    white[i] = true;
                    moved = true;
                }
            }
            if (moved) continue;
            VL_LineSegmentEnhanced inward = side[i];
            inward.TranslateByAngle((kOutward[i] + 180) % 360, 2);
            int c = 0;
            // Light two pixels further in means the side stands just past the edge of the light
            // area: it moves out by two and is tested again next round. Otherwise it has settled.
            if (MeasureLightSpan(*binary, inward, c))
                d[i] += 2;
            else
                settled[i] = true;
        }
        if (!centralRegionFound) {
            if (white[0] && white[1] && white[2] && white[3]) {
                centralRegionFound = true;
                continue;
            }
        } else {
            // Settled sides count as not light here, because white stays false once they settle.
            // The retry flag is not lowered again.
            if (!white[0] && !white[1] && !white[2] && !white[3]) retry = true;
            if (settled[0] && settled[1] && settled[2] && settled[3]) {
                const VLPoint_<int> q[4] = {TL, TR, BR, BL};
                centralRegion.SetCorners(q);
                break;
            }
        }
        if (hh < d[0] || hh < d[1] || hw < d[2] || hw < d[3] || round + 1 == rounds) {
            centralRegionFound = false;
            return;
        }
    }
    if (!centralRegionFound || NeedExit() || !lineInfos || !context.contourLines) return;
    std::vector<VLPoint_<int>> cells;
    // Visits the index cells under the region instead of the whole segment list. A segment entered
    // in several cells is simply cleared again.
    centralRegion.GetInnerPixels(cells, 1, lineIndex.GetBaseLog2(), binary->Cols(), binary->Rows());
    for (const VLPoint_<int>& cell : cells) {
        if (cell.y < 0 || cell.x < 0 || cell.y >= lineIndex.GetLevelRows(0) || cell.x >= lineIndex.GetLevelCols(0))
            continue;
        for (const LineCellEntry& e : lineIndex.Cell(0, cell.y, cell.x).entries) {
            if (e.lineNumber < 0 || static_cast<size_t>(e.lineNumber) >= static_cast<size_t>(lineInfos->Length())) continue;
            const VL_ContourLine& l = (*context.contourLines)[static_cast<size_t>(e.lineNumber)];
            // Both ends have to pass, so a segment that crosses the region's border keeps its part
            // in the fit.
            if (centralRegion.LocatePoint(l.start, 1) != 5 && centralRegion.LocatePoint(l.end, 1) != 5)
                (*lineInfos)[static_cast<size_t>(e.lineNumber)].usable = false;
        }
    }
}

}  // namespace qtx
}  // namespace velorin
