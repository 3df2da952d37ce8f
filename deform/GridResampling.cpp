// Handing a line-grid fit to the decoders: the unrolled image of a broad-warp fit, or the
// working image rewarped cell by cell along the fitted module grid.
#include <algorithm>
#include <cmath>

#include "deform/ResistDeformationByLines.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

// Produces an image together with the corners and module size that describe the code in it. A
// broad-warp fit hands over its finished image and reference points. Otherwise a scale is chosen
// from the extent of the fitted grid, the output is divided into tiles of one or more cells, and
// each tile is filled through its own perspective transform. area and out are written only on
// success, so after a false result the caller still has its previous values.
bool ResistDeformationByLines::ResampleGrid(QTX_CodeArea& area, VLRef<VLMatrix>& out, int s, int limit) {
    if (!(context.moduleSize > 0)) return false;
    if (useBroadWarp || mode == kDrmBroadWarp) {
        if (!broadWarpResult || !warpedImage) return false;
        area.SetCorners(referencePoints);
        area.moduleSize = context.moduleSize;
        out = warpedImage;
        return true;
    }
    const GridPointPositionInfo* G = grid.Get();
    if (!G || G->rows < 6 || G->columns < 6 || !context.image || s < 1) return false;
    const int R = G->rows, C = G->columns;
    int left = G->At(0, 0).x, right = G->At(0, C - 1).x;
    // The extent is taken from the outer rows and columns only. Each is scanned in full because a
    // bent edge can bulge past its corners.
    for (int r = 1; r < R; ++r) {
        left = std::min(left, G->At(r, 0).x);
        right = std::max(right, G->At(r, C - 1).x);
    }
    int top = G->At(0, 0).y, bottom = G->At(R - 1, 0).y;
    for (int c = 1; c < C; ++c) {
        top = std::min(top, G->At(0, c).y);
        bottom = std::max(bottom, G->At(R - 1, c).y);
    }
    if (right < left || bottom < top) return false;
    // q is the output module size: the source pixels per cell divided by s, in the tighter
    // direction, and at most limit. A height of 420 pixels over 21 cells with s = 2 gives 10,
    // which a limit of 8 reduces to 8.
    const float q = std::min({static_cast<float>(limit),
                              static_cast<float>(bottom - top + 1) / static_cast<float>(R - 1) / static_cast<float>(s),
                              static_cast<float>(right - left + 1) / static_cast<float>(C - 1) / static_cast<float>(s)});
    const int W = RoundHalfAway((C - 1) * q), H = RoundHalfAway((R - 1) * q);
    // Caps the output at 50 million pixels; the 64-bit product keeps the test itself from
    // overflowing.
    if (!(q > 0) || W <= 0 || H <= 0 || static_cast<int64_t>(W) * H > 50000000) return false;
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(H, W, CV_8UC1, &white, true));
    const bool tiled = gridCorners[0].x != INT_MIN;
    // With gridCorners set, tiles grow by one cell for every 30 cells of the grid: 29 cells give
    // tiles of 1, 60 give tiles of 3. Otherwise each cell is its own tile.
    const int tc = tiled ? std::max(1, (C - 1) / 30 + 1) : 1, tr = tiled ? std::max(1, (R - 1) / 30 + 1) : 1;
    const cv::Mat& src = context.image->Mat();
    cv::Mat& dst = image->Mat();
    for (int c0 = 0; c0 < C - 1; c0 += tc) {
        const int c1 = std::min(C - 1, c0 + tc);
        // Neighbouring tiles round the same product for their shared edge, so they meet without a
        // gap or an overlap.
        const int x0 = RoundHalfAway(c0 * q), x1 = RoundHalfAway(c1 * q);
        for (int r0 = 0; r0 < R - 1; r0 += tr) {
            const int r1 = std::min(R - 1, r0 + tr);
            const int y0 = RoundHalfAway(r0 * q), y1 = RoundHalfAway(r1 * q);
            auto f = [](const VLPoint_<int>& p) { return VLPoint_<float>(static_cast<float>(p.x), static_cast<float>(p.y)); };
            const std::vector<VLPoint_<float>> from = {f(G->At(r0, c0)), f(G->At(r0, c1)), f(G->At(r1, c1)),
                                                       f(G->At(r1, c0))};
            const std::vector<VLPoint_<float>> to = {
                VLPoint_<float>(static_cast<float>(x0), static_cast<float>(y0)),
                VLPoint_<float>(static_cast<float>(x1), static_cast<float>(y0)),
                VLPoint_<float>(static_cast<float>(x1), static_cast<float>(y1)),
                VLPoint_<float>(static_cast<float>(x0), static_cast<float>(y1))};
            VLRef<VLMatrix> T;
            GetPerspectiveTransform(&T, from, to);
            // A tile without a usable transform is skipped and stays white from the initial fill.
            if (!T || T->Rows() != 3 || T->Cols() != 3 || T->Type() != CV_64F) continue;
            // The transform maps source to output. Inverting it lets the loop look up a source
            // pixel for each output pixel, which leaves no holes where the image is stretched.
            VLMatrix::Invert(T.Get());
            const double* t = T->Mat().ptr<double>(0);
            for (int y = y0; y < y1 && y < H; ++y) {
                uint8_t* row = dst.ptr<uint8_t>(y);
                for (int x = x0; x < x1 && x < W; ++x) {
                    const double w = 1.0 / (t[6] * x + t[7] * y + t[8]);
                    const double u = (t[0] * x + t[1] * y + t[2]) * w;
                    // The cast below truncates towards zero, so values just above -1 still land on
                    // pixel 0. The negated form also skips NaN from a degenerate divide.
                    if (!(u > -1.0 && u < src.cols)) continue;
                    const double v = (t[3] * x + t[4] * y + t[5]) * w;
                    if (!(v > -1.0 && v < src.rows)) continue;
                    row[x] = src.ptr<uint8_t>(static_cast<int>(v))[static_cast<int>(u)];
                }
            }
        }
    }
    const int p = RoundHalfAway(q);
    // The corners lie one module inside the image, on the second and the last but one grid lines.
    // With q = 8 and W = 200 they are at x = 8 and x = 192.
    const VLPoint_<int> symbol[4] = {VLPoint_<int>(p, p), VLPoint_<int>(RoundHalfAway(W - q), p),
                                     VLPoint_<int>(RoundHalfAway(W - q), RoundHalfAway(H - q)),
                                     VLPoint_<int>(p, RoundHalfAway(H - q))};
    area.SetCorners(symbol);
    area.moduleSize = q;
    out = image;
    return true;
}

}  // namespace qtx
}  // namespace velorin
