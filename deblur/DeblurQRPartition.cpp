// The alignment-partition pass of the QR deblur: large symbols bend and drift, so the symbol is
// cut into cells between alignment patterns, each rectified onto its ideal place and sampled on
// its own.
#include <algorithm>
#include <climits>
#include <cmath>

#include "deblur/DeblurQRCode.h"
#include "deblur/GridLines.h"
#include "deblur/PatternSearchInWindow.h"
#include "deblur/RegionOfInterest1D.h"
#include "decode/ModuleSampler.h"
#include "decode/QRModuleSampler.h"
#include "geometry/LineSegment.h"
#include "imaging/Binarization.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"
#include "imaging/Threshold.h"
#include "deblur/SideEdgeSearch.h"

namespace velorin {
namespace qtx {

namespace {

// Versions 2..40: positions per axis, then the pattern centres in modules (ISO/IEC 18004 Annex E).
constexpr int kAlignmentPositions[39][8] = {
    {2, 6, 18, -1, -1, -1, -1, -1},       {2, 6, 22, -1, -1, -1, -1, -1},       {2, 6, 26, -1, -1, -1, -1, -1},
    {2, 6, 30, -1, -1, -1, -1, -1},       {2, 6, 34, -1, -1, -1, -1, -1},       {3, 6, 22, 38, -1, -1, -1, -1},
    {3, 6, 24, 42, -1, -1, -1, -1},       {3, 6, 26, 46, -1, -1, -1, -1},       {3, 6, 28, 50, -1, -1, -1, -1},
    {3, 6, 30, 54, -1, -1, -1, -1},       {3, 6, 32, 58, -1, -1, -1, -1},       {3, 6, 34, 62, -1, -1, -1, -1},
    {4, 6, 26, 46, 66, -1, -1, -1},       {4, 6, 26, 48, 70, -1, -1, -1},       {4, 6, 26, 50, 74, -1, -1, -1},
    {4, 6, 30, 54, 78, -1, -1, -1},       {4, 6, 30, 56, 82, -1, -1, -1},       {4, 6, 30, 58, 86, -1, -1, -1},
    {4, 6, 34, 62, 90, -1, -1, -1},       {5, 6, 28, 50, 72, 94, -1, -1},       {5, 6, 26, 50, 74, 98, -1, -1},
    {5, 6, 30, 54, 78, 102, -1, -1},      {5, 6, 28, 54, 80, 106, -1, -1},      {5, 6, 32, 58, 84, 110, -1, -1},
    {5, 6, 30, 58, 86, 114, -1, -1},      {5, 6, 34, 62, 90, 118, -1, -1},      {6, 6, 26, 50, 74, 98, 122, -1},
    {6, 6, 30, 54, 78, 102, 126, -1},     {6, 6, 26, 52, 78, 104, 130, -1},     {6, 6, 30, 56, 82, 108, 134, -1},
    {6, 6, 34, 60, 86, 112, 138, -1},     {6, 6, 30, 58, 86, 114, 142, -1},     {6, 6, 34, 62, 90, 118, 146, -1},
    {7, 6, 30, 54, 78, 102, 126, 150},    {7, 6, 24, 50, 76, 102, 128, 154},    {7, 6, 28, 54, 80, 106, 132, 158},
    {7, 6, 32, 58, 84, 110, 136, 162},    {7, 6, 26, 54, 82, 110, 138, 166},    {7, 6, 30, 58, 86, 114, 142, 170},
};

// Gives every node a usable position: where the window search missed, the place interpolated from
// the grid lines stands in, so a cell with an unfound corner still has four points.
VLPoint_<int> NodePoint(const Deblur2DBase::AlignmentPatternInfo& node) {
    return node.IsFound() ? node.found : node.predicted;
}

// Applies the 3 x 3 homography t, whose elements must be doubles, and divides by the homogeneous
// coordinate w. When w is practically zero the point has no finite image and comes back unmoved,
// so callers get no infinity from this division.
VLPoint_<float> MapPoint(const VLMatrix& t, float x, float y) {
    const double* r0 = t.Ptr<double>(0);
    const double* r1 = t.Ptr<double>(1);
    const double* r2 = t.Ptr<double>(2);
    const double w = r2[0] * x + r2[1] * y + r2[2];
    if (std::fabs(w) < 1e-12) return VLPoint_<float>(x, y);
    return VLPoint_<float>(static_cast<float>((r0[0] * x + r0[1] * y + r0[2]) / w),
                           static_cast<float>((r1[0] * x + r1[1] * y + r1[2]) / w));
}

VLPoint_<int> RoundPoint(const VLPoint_<float>& p) { return VLPoint_<int>(RoundHalfAway(p.x), RoundHalfAway(p.y)); }

// The point on the line through a and b at the given y (or x).
VLPoint_<int> AlongTo(const VLPoint_<int>& a, const VLPoint_<int>& b, int value, bool atY) {
    // With a = (10, 100), b = (20, 50) and y = 0, da is -50 and f is 2, so x becomes 10 + 2 * 10 =
    // 30: values outside the segment extrapolate. Two points at the same y (or x) give no slope,
    // so a's other coordinate is kept.
    const int da = atY ? b.y - a.y : b.x - a.x;
    if (da == 0) return atY ? VLPoint_<int>(a.x, value) : VLPoint_<int>(value, a.y);
    const double f = static_cast<double>(value - (atY ? a.y : a.x)) / da;
    if (atY) return VLPoint_<int>(RoundHalfAway(a.x + f * (b.x - a.x)), value);
    return VLPoint_<int>(value, RoundHalfAway(a.y + f * (b.y - a.y)));
}

}  // namespace

const int* DeblurQRCode::AlignmentPositions(int index) {
    // Index 0 stands for version 2. Version 1 has no alignment patterns and would be index -1, so
    // it ends here too, and callers must test for null. In a row, entry 0 is the count and -1
    // fills the unused places.
    if (index < 0 || index > 38) return nullptr;
    return kAlignmentPositions[index];
}

// Lays out the n x n nodes row by row, predicts each centre from the traced grid lines and
// searches the working image around it. A node whose search misses keeps only its prediction and
// is no failure; false means no table, no image, too few grid lines or a stop request. The three
// finder nodes get their found points later, in DecodeByAlignmentPartition.
bool DeblurQRCode::FindAlignmentNodes() {
    const int* table = AlignmentPositions(versionIndex);
    if (!table || !workImage) return false;
    const int n = table[0];
    nodeCount = n;
    patterns = VLRef<VLArray<AlignmentPatternInfo>>(new VLArray<AlignmentPatternInfo>(n * n));
    // Centre module of the far finders. The dimension is 4 * versionIndex + 25 and a finder is 7
    // modules wide, so its centre is the fourth module from the end: index 5 gives dimension 45
    // and centre 41.
    const int far = 4 * versionIndex + 21;
    const int rowCount = static_cast<int>(rowLines.size()), columnCount = static_cast<int>(columnLines.size());
    for (int i = 0; i < n; ++i) {
        if (Stopped()) return false;
        for (int j = 0; j < n; ++j) {
            AlignmentPatternInfo& node = (*patterns)[static_cast<size_t>(i * n + j)];
            // Three corners of the node grid fall on finder patterns, where the symbol has no
            // alignment pattern. The bottom-right corner is a real alignment pattern and is
            // searched like the others.
            const bool finder = (i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0);
            // The table starts at 6 on both axes, which is not a finder's centre, so finder nodes
            // take 3 or the far centre instead. The other nodes of the first row and column stay
            // at 6, on the timing pattern.
            node.moduleRow = finder ? (i == 0 ? 3 : far) : table[1 + i];
            node.moduleColumn = finder ? (j == 0 ? 3 : far) : table[1 + j];
            const int row = node.moduleRow, col = node.moduleColumn;
            // Module k lies between lines k and k + 1, so both must exist before the prediction
            // can take their middle.
            if (row + 1 >= rowCount || col + 1 >= columnCount) return false;
            node.predicted = VLPoint_<int>((columnLines[static_cast<size_t>(col)] + columnLines[static_cast<size_t>(col + 1)]) / 2,
                                           (rowLines[static_cast<size_t>(row)] + rowLines[static_cast<size_t>(row + 1)]) / 2);
            if (finder) continue;
            // 13 modules around the centre.
            const int c0 = std::max(0, col - 6), c1 = std::min(columnCount - 1, col + 7);
            const int r0 = std::max(0, row - 6), r1 = std::min(rowCount - 1, row + 7);
            node.window[0] = columnLines[static_cast<size_t>(c0)];
            node.window[1] = columnLines[static_cast<size_t>(c1)];
            node.window[2] = rowLines[static_cast<size_t>(r0)];
            node.window[3] = rowLines[static_cast<size_t>(r1)];
            const int expected[2] = {node.predicted.x, node.predicted.y};
            int out[2];
            // The window is stored as left, right, top, bottom, but the search takes left, top,
            // right and, after the module size, bottom. Keep the indices as they are when touching
            // this call.
            if (FindAlignmentPatternInWindow(workImage.Get(), expected, out, node.window[0], node.window[2],
                                             node.window[1], finderModuleSize, node.window[3], stopContext, settings))
                node.found = VLPoint_<int>(out[0], out[1]);
            else if (Stopped())
                return false;
        }
    }
    return true;
}

// Thresholds the node's window, opens the result, looks for a dark square in it and then fits the
// square's sides in the grey crop. The mean of the four fitted corners becomes the found point; on
// failure the node is left as it was.
bool DeblurQRCode::LocateAlignmentNodeByShape(AlignmentPatternInfo& node, const VLMatrix& grey, float m) const {
    if (!(m > 0) || !std::isfinite(m) || grey.IsEmpty()) return false;
    // window {left, right, top, bottom}
    const int x0 = std::max(0, node.window[0]), x1 = std::min(grey.Cols(), node.window[1]);
    // The window is clamped to the image, and from here on all coordinates are relative to the
    // crop until x0 and y0 are added back at the end.
    const int y0 = std::max(0, node.window[2]), y1 = std::min(grey.Rows(), node.window[3]);
    if (x1 <= x0 || y1 <= y0) return false;
    const VLMatrix crop(grey, x0, y0, x1 - x0, y1 - y0);
    const double white = 255;
    VLMatrix binary(crop.Rows(), crop.Cols(), crop.Type(), &white, true);
    AdaptiveThresholdMatrix(&crop, &binary, 0, 0, 21, 21, 255, 10, 0);
    // Eroding and then dilating with the same k x k element removes light specks narrower than k
    // while wider light areas keep their size. A third of a module, 3 pixels for m = 9, stays well
    // below the one-module ring of the pattern, which must survive.
    const int k = std::max(2, RoundHalfAway(m / 3));
    VLRef<VLMatrix> eroded, opened;
    ApplyMorphology(&eroded, &binary, MORPH_INDEX_ERODE, 0, k, k);
    if (!eroded || eroded->IsEmpty()) return false;
    ApplyMorphology(&opened, eroded.Get(), MORPH_INDEX_DILATE, 0, k, k);
    int square[4];
    if (!opened || opened->IsEmpty() || !FindDarkSquareByProbes(*opened, m, square, 4.0f)) return false;
    EdgeSearchContext ctx;
    ctx.image = &crop;
    ctx.stopContext = stopContext;
    ctx.width = crop.Cols();
    ctx.height = crop.Rows();
    VLPoint_<float> F[4];
    if (!FindSideEdgeInBand(ctx, square, RoundHalfAway(m), false, 0, 0, F, 16, false, nullptr)) return false;
    int64_t sx = 0, sy = 0;
    for (const VLPoint_<float>& p : F) {
        sx += RoundHalfAway(p.x);
        sy += RoundHalfAway(p.y);
    }
    const int cx = static_cast<int>(sx / 4), cy = static_cast<int>(sy / 4);
    int light = 0;
    for (int y = cy - 1; y <= cy + 1; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x) light += binary.IsInside(x, y) && binary.Ptr<uint8_t>(y)[x] == 255;
    // The middle of an alignment pattern is a dark module. If at least 7 of the 9 pixels around
    // the fitted centre are light in the unopened binary crop, the fit sits on something else.
    // Pixels outside the crop do not count as light.
    if (light >= 7) return false;
    node.found = VLPoint_<int>(x0 + cx, y0 + cy);
    return true;
}

// Tries every rectangle of node rows t < b and columns l < r around the cell, starting with the
// cell's own four nodes. Rectangles with four real nodes rank before those that use a code border,
// and within one kind the smallest wins; on equal area the first one tried stays.
bool DeblurQRCode::FindEnclosingRect(int a, int v, AlignmentRect& out) const {
    const int n = nodeCount;
    if (!patterns || n < 2) return false;
    auto nodeFound = [&](int r, int c) {
        if (r < 0 || r >= n || c < 0 || c >= n) return true;  // a code edge needs no node
        return (*patterns)[static_cast<size_t>(r * n + c)].IsFound();
    };
    bool have = false;
    int64_t bestArea = 0;
    bool bestInner = false;
    for (int t = a; t >= -1; --t)
        for (int l = v; l >= -1; --l)
            for (int r = v + 1; r <= n; ++r)
                for (int b = a + 1; b <= n; ++b) {
                    // Spanning from border to border on either axis would put all four corners on
                    // code edges, which need no node. Skipping these ensures that at least one
                    // corner is a node that was really found.
                    if ((t == -1 && b == n) || (l == -1 && r == n)) continue;
                    if (!nodeFound(t, l) || !nodeFound(t, r) || !nodeFound(b, r) || !nodeFound(b, l)) continue;
                    const bool inner = t >= 0 && l >= 0 && r < n && b < n;
                    // The area is counted in node steps, not pixels, with the borders at -1 and n
                    // one step outside the outer nodes.
                    const int64_t area = static_cast<int64_t>(b - t) * (r - l);
                    // Kind comes before size: an inner rectangle of area 4 replaces a border
                    // rectangle of area 2, and never the other way round. Only within the same
                    // kind does the next test compare areas.
                    if (have && (bestInner && !inner)) continue;
                    if (have && bestInner == inner && area >= bestArea) continue;
                    have = true;
                    bestInner = inner;
                    bestArea = area;
                    out = AlignmentRect();
                    out.top = t;
                    out.bottom = b;
                    out.left = l;
                    out.right = r;
                    out.inner = inner;
                }
    return have;
}

// Gives each cell the index of a rectangle in rects. One rectangle may serve several cells, so a
// rectangle found for one cell is also entered in the other free cells it covers, and those are
// not searched again. A cell without a rectangle is passed over here, but makes RectifyCells fail.
bool DeblurQRCode::AssignAlignmentRects() {
    const int n = nodeCount;
    if (n < 2) return false;
    const int cellsPerAxis = n - 1;
    cells = VLRef<VLArray<SubBlock>>(new VLArray<SubBlock>(cellsPerAxis * cellsPerAxis));
    rects.clear();
    for (int r = 0; r < cellsPerAxis; ++r)
        for (int c = 0; c < cellsPerAxis; ++c) {
            if ((*cells)[static_cast<size_t>(r * cellsPerAxis + c)].rectIndex >= 0) continue;
            if (Stopped()) return false;
            AlignmentRect rect;
            if (!FindEnclosingRect(r, c, rect)) continue;
            rects.push_back(rect);
            const int index = static_cast<int>(rects.size()) - 1;
            // Node rows top to bottom enclose cell rows top to bottom - 1. The clamps turn the
            // border values into real cells: with n = 3, a rectangle from -1 to 3 would cover cell
            // rows 0 and 1.
            for (int i = std::max(0, rect.top); i < std::min(rect.bottom, n - 1); ++i)
                for (int j = std::max(0, rect.left); j < std::min(rect.right, n - 1); ++j) {
                    SubBlock& cell = (*cells)[static_cast<size_t>(i * cellsPerAxis + j)];
                    // A cell that already has a rectangle keeps it, so the result depends on the
                    // row-by-row order of the search.
                    if (cell.rectIndex < 0) cell.rectIndex = index;
                }
        }
    return true;
}

// Warps each cell of the working image through its rectangle's transform and pastes it into
// rectifiedImage, which has the same size. It also fills the cells' nodes and corner arrays, which
// BuildGridBlocks needs, and moves finder quads in place, so a second call on the same quads would
// map them twice.
bool DeblurQRCode::RectifyCells() {
    if (!workImage || !cells || !patterns) return false;
    const double zero = 0;
    // Starts at zero, so places that no patch covers stay black.
    rectifiedImage = VLRef<VLMatrix>(new VLMatrix(workImage->Rows(), workImage->Cols(), workImage->Type(), &zero, true));
    const int n = nodeCount;
    if (n < 2) return true;
    const int cellsPerAxis = n - 1;
    const int rows = workImage->Rows(), columns = workImage->Cols();
    // Margin of five whole modules, added outside the symbol for cells on its edge: a module size
    // of 4.4 rounds to 4 and gives 20 pixels.
    const int e = 5 * RoundHalfAway(callerModuleSize);
    const std::pair<std::vector<int>, std::vector<int>> lines(rowLines, columnLines);
    for (int r = 0; r < cellsPerAxis; ++r)
        for (int c = 0; c < cellsPerAxis; ++c) {
            if (Stopped()) return false;
            SubBlock& cell = (*cells)[static_cast<size_t>(r * cellsPerAxis + c)];
            // A cell that no rectangle of found nodes encloses cannot be rectified.
            if (cell.rectIndex < 0 || cell.rectIndex >= static_cast<int>(rects.size())) return false;
            AlignmentRect& rect = rects[static_cast<size_t>(cell.rectIndex)];
            rect.LocateCorners(n, *patterns, lines, -1);
            // Corner order is top-left, top-right, bottom-right, bottom-left, and all corner
            // arrays of the cell follow it. With n = 3, cell (1, 0) has nodes 3, 4, 7 and 6.
            const int nodeIndex[4] = {r * n + c, r * n + c + 1, (r + 1) * n + c + 1, (r + 1) * n + c};
            VLPoint_<int> corner[4], widened[4];
            for (int i = 0; i < 4; ++i) {
                cell.nodes[i] = &(*patterns)[static_cast<size_t>(nodeIndex[i])];
                // The two copies part here: corner stays on the node centres, while widened is
                // pushed outwards for cells at the symbol's edge.
                corner[i] = widened[i] = NodePoint(*cell.nodes[i]);
            }
            // The outer nodes lie inside the symbol, so edge cells must grow to take in the
            // modules beyond them. The corners slide along the cell's own sides, which keeps the
            // tilt of a slanted symbol.
            if (r == 0) {
                const int y = std::max(0, rowLines.front() - e);
                widened[0] = AlongTo(widened[3], widened[0], y, true);
                widened[1] = AlongTo(widened[2], widened[1], y, true);
            }
            if (r == cellsPerAxis - 1) {
                const int y = std::min(rows - 1, rowLines.back() + e);
                widened[3] = AlongTo(widened[0], widened[3], y, true);
                widened[2] = AlongTo(widened[1], widened[2], y, true);
            }
            // Works on corners that the row steps may already have moved, so a cell in a corner of
            // the symbol grows in both directions.
            if (c == 0) {
                const int x = std::max(0, columnLines.front() - e);
                widened[0] = AlongTo(widened[1], widened[0], x, false);
                widened[3] = AlongTo(widened[2], widened[3], x, false);
            }
            if (c == cellsPerAxis - 1) {
                const int x = std::min(columns - 1, columnLines.back() + e);
                widened[1] = AlongTo(widened[0], widened[1], x, false);
                widened[2] = AlongTo(widened[3], widened[2], x, false);
            }
            const VLRef<VLMatrix>& T = rect.GetTransform();
            if (!T || T->IsEmpty()) return false;
            float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
            for (int i = 0; i < 4; ++i) {
                cell.sourceCorners[i] = widened[i];
                const VLPoint_<float> p = MapPoint(*T, static_cast<float>(widened[i].x), static_cast<float>(widened[i].y));
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
                // Patch corners come from the widened outline, region corners from the node
                // centres. BuildGridBlocks pairs the latter with the nodes' module positions, so
                // they must not include the margin.
                cell.patchCorners[i] = RoundPoint(p);
                cell.regionCorners[i] = RoundPoint(MapPoint(*T, static_cast<float>(corner[i].x), static_cast<float>(corner[i].y)));
                minX = std::min(minX, p.x);
                minY = std::min(minY, p.y);
                maxX = std::max(maxX, p.x);
                maxY = std::max(maxY, p.y);
            }
            // Matches the order of finderQuads: 0 top-left, 1 top-right, 2 bottom-left.
            const int finder = (r == 0 && c == 0) ? 0 : (r == 0 && c == cellsPerAxis - 1) ? 1
                             : (r == cellsPerAxis - 1 && c == 0) ? 2 : -1;
            if (finder >= 0)
                for (VLPoint_<int>& q : finderQuads[finder])
                    q = RoundPoint(MapPoint(*T, static_cast<float>(q.x), static_cast<float>(q.y)));
            const int x0 = RoundHalfAway(minX), y0 = RoundHalfAway(minY);
            const int x1 = RoundHalfAway(maxX), y1 = RoundHalfAway(maxY);
            // A cell mapped far beyond the image is no use and would cost a huge patch.
            if (x1 < 0 || y1 < 0 || x0 >= columns || y0 >= rows || x1 - x0 > 4 * columns || y1 - y0 > 4 * rows)
                continue;
            // Puts a shift by (-x0, -y0) after T by subtracting x0 or y0 times the third row from
            // the first or second. The patch then starts at its own pixel (0, 0): with x0 = 40, a
            // point that T maps to x = 55 lands in patch column 15.
            VLMatrix shifted(3, 3, CV_64F);
            const double* t = nullptr;
            for (int i = 0; i < 3; ++i) {
                t = T->Ptr<double>(i);
                double* s = shifted.Ptr<double>(i);
                const double* w = T->Ptr<double>(2);
                const double dx = i == 0 ? -x0 : 0, dy = i == 1 ? -y0 : 0;
                for (int k = 0; k < 3; ++k) s[k] = t[k] + (i == 0 ? dx * w[k] : i == 1 ? dy * w[k] : 0);
            }
            VLMatrix patch;
            VLWarpPerspective(workImage.Get(), &patch, &shifted, x1 - x0 + 1, y1 - y0 + 1, 1, 0);
            if (patch.IsEmpty()) continue;
            // Cuts the patch to the image. With x0 = -12 and a patch 100 wide, columns 12 to 99 of
            // the patch go to image columns 0 to 87, if the image is that wide.
            const int cx0 = std::max(0, x0), cy0 = std::max(0, y0);
            const int cx1 = std::min(columns, x0 + patch.Cols()), cy1 = std::min(rows, y0 + patch.Rows());
            if (cx1 <= cx0 || cy1 <= cy0) continue;
            // This header shares its pixels with rectifiedImage, so copying into it changes the
            // image itself. The whole bounding box is copied, not just the cell's outline, so
            // where the boxes of neighbours overlap the later cell wins.
            cv::Mat target = rectifiedImage->Mat()(cv::Rect(cx0, cy0, cx1 - cx0, cy1 - cy0));
            patch.Mat()(cv::Rect(cx0 - x0, cy0 - y0, cx1 - cx0, cy1 - cy0)).copyTo(target);
        }
    return true;
}

// Samples straight from the binarized working image, not from the rectified one: each cell gets
// its own perspective from module to pixel coordinates, and all cells write into one matrix.
// sampledMatrix is replaced only after every cell succeeded.
bool DeblurQRCode::SampleCellsByNodes() {
    if (!workImage || !cells || !patterns || nodeCount < 2) return false;
    VLRef<VLMatrix> binary(new VLMatrix());
    BinImgWithFillInnerSpace(*workImage, *binary, 21, 21, 10, 4,
                             static_cast<int64_t>(workImage->Rows()) * workImage->Cols() < 40000001, -1);
    // The node points are pixels of the working image, so a binary image of another size could not
    // be sampled with them.
    if (binary->Rows() != workImage->Rows() || binary->Cols() != workImage->Cols()) return false;
    // The dimension is 17 + 4 * version with version = versionIndex + 2, so index 5, version 7,
    // gives 45.
    const int D = 4 * versionIndex + 25;
    QTXQRModuleSampler sampler(binary, binary, decodeOptions, model1);
    VLRef<zxing::BitMatrix> matrix(new zxing::BitMatrix(D, D));
    const int n = nodeCount, cellsPerAxis = n - 1;
    for (int i = 0; i < cellsPerAxis; ++i)
        for (int j = 0; j < cellsPerAxis; ++j) {
            const AlignmentPatternInfo* node[4] = {
                &(*patterns)[static_cast<size_t>(i * n + j)], &(*patterns)[static_cast<size_t>(i * n + j + 1)],
                &(*patterns)[static_cast<size_t>((i + 1) * n + j + 1)], &(*patterns)[static_cast<size_t>((i + 1) * n + j)]};
            std::vector<VLPoint_<float>> from, to;
            for (const AlignmentPatternInfo* p : node) {
                // Module k covers k to k + 1 in module coordinates, so the half puts the source
                // point on the centre of the node's module, matching the pattern centre in pixels.
                from.emplace_back(p->moduleColumn + 0.5f, p->moduleRow + 0.5f);
                const VLPoint_<int> q = NodePoint(*p);
                to.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
            }
            VLRef<VLMatrix> transform;
            GetPerspectiveTransform(&transform, from, to);
            if (!transform || transform->IsEmpty()) return false;
            // The ranges cover the matrix without gap or overlap: a cell begins one module after
            // its first node and ends on the next, and the outer cells run to the border. For
            // version 7, with nodes at 22 between the edges, the columns split into 0 to 22 and 23
            // to 44.
            const int firstColumn = j == 0 ? 0 : node[0]->moduleColumn + 1;
            const int lastColumn = j == cellsPerAxis - 1 ? D - 1 : node[1]->moduleColumn;
            const int firstRow = i == 0 ? 0 : node[0]->moduleRow + 1;
            const int lastRow = i == cellsPerAxis - 1 ? D - 1 : node[3]->moduleRow;
            if (lastColumn < firstColumn || lastRow < firstRow) return false;
            VLRef<VLMatrix> grey;
            int confidence = 0;
            VLRef<zxing::BitMatrix> sampled =
                SampleModuleGrid(&sampler, binary, grey, lastColumn - firstColumn + 1, lastRow - firstRow + 1,
                                 transform.Get(), confidence, finderModuleSize >= 5, false, false, firstColumn,
                                 firstRow, matrix, false);
            if (!sampled) return false;
        }
    sampledMatrix = matrix;
    return true;
}

bool DeblurQRCode::FillEvenLinesForCounts(std::pair<std::vector<int>, std::vector<int>>& lines,
                                          const int rowBounds[2], const int columnBounds[2], const int counts[2]) {
    std::vector<int>* axis[2] = {&lines.first, &lines.second};
    const int* bounds[2] = {rowBounds, columnBounds};
    for (int a = 0; a < 2; ++a) {
        const int count = counts[a];
        // An axis that already has count + 1 lines keeps its traced positions; the other is
        // rebuilt from nothing, so its old lines are lost even when the call then fails.
        if (count > 0 && axis[a]->size() == static_cast<size_t>(count) + 1) continue;
        axis[a]->clear();
        // The given last bound is inclusive, while the closing line lies one past it.
        const int f = bounds[a][0], l = bounds[a][1] + 1;
        // Modules narrower than one pixel would make lines coincide, so such a count is refused.
        if (count <= 0 || count > l - f) return false;
        axis[a]->push_back(f);
        for (int k = 1;; ++k) {
            // Each line is rounded from the exact position, so errors do not add up. For bounds 10
            // to 30 and 4 modules, l is 31 and the lines are 10, 15, 21, 26 and 31; the next would
            // be 36 and ends the loop. As the step is at least one pixel, exactly count + 1 lines
            // result.
            const int v = RoundHalfAway(f + static_cast<double>(k) * (l - f) / count);
            if (v > l) break;
            axis[a]->push_back(v);
        }
    }
    return true;
}

// Settles the version, finds the nodes, rectifies the cells and first samples them by the node
// positions alone. Only if that does not decode, and some pattern lay off its predicted place, are
// the grid lines traced again cell by cell.
bool DeblurQRCode::DecodeByAlignmentPartition() {
    // Inverts lines = 4 * index + 26: 46 lines give 44 / 4 - 6 = 5. The division drops remainders,
    // so up to three surplus lines still give the same index, and too few lines give a negative
    // one that is refused below.
    const int gi = static_cast<int>(rowLines.size() - 2) / 4 - 6;
    if (versionIndex < 0) {
        versionIndex = gi;
    } else if (versionIndex != gi) {
        // A version that was already set outranks the line count, so the lines are fitted to its
        // dimension before the nodes are predicted from them.
        const int D = 4 * versionIndex + 25;
        const int dims[2] = {D, D};
        GridLineLists lines(rowLines, columnLines);
        RegularizeGridLines(finderArea, dims, lines, 0);
        rowLines = lines.first;
        columnLines = lines.second;
    }
    if (versionIndex < 0 || versionIndex > 38) return false;
    ResetGridBlocks(VLRef<GridBlock>(new GridBlock(0, 0, GridLineLists(rowLines, columnLines))));
    if (!FindAlignmentNodes() || !patterns) return false;
    const int n = nodeCount;
    int d = 0, k = 0;  // found, and found within a quarter module of the prediction
    for (int i = 0; i < n * n; ++i) {
        const AlignmentPatternInfo& node = (*patterns)[static_cast<size_t>(i)];
        if (!node.IsFound()) continue;
        ++d;
        const double dx = node.found.x - node.predicted.x, dy = node.found.y - node.predicted.y;
        // For a module size of 8 the found point must lie less than 2 pixels from the prediction.
        if (callerModuleSize > 4 * std::sqrt(dx * dx + dy * dy)) ++k;
    }
    // At least half of the alignment patterns.
    if (2 * d < n * n - 3) return false;
    // Finder centres are the mean of the quad corners. They are set before the rectangles are
    // chosen, so that finders can serve as found corners, and before RectifyCells, which moves the
    // quads.
    const int finderNodes[3] = {0, n - 1, (n - 1) * n};
    for (int f = 0; f < 3; ++f) {
        int64_t sx = 0, sy = 0;
        for (const VLPoint_<int>& q : finderQuads[f]) {
            sx += q.x;
            sy += q.y;
        }
        (*patterns)[static_cast<size_t>(finderNodes[f])].found = VLPoint_<int>(static_cast<int>(sx / 4), static_cast<int>(sy / 4));
    }
    if (!AssignAlignmentRects() || !RectifyCells()) return false;
    if (SampleCellsByNodes()) {
        SampleAndDecode(false);
        if (result) return true;
    }
    // Every found pattern already sat where the grid put it: tracing again would change nothing.
    if (k == d) return false;
    const float sizes[2] = {finderModuleSize, finderModuleSize};
    if (!BuildGridBlocks(sizes, wideValleys)) return false;
    const VLMatrix* image = gridBlocks.blocks.size() == 1 ? workImage.Get() : rectifiedImage.Get();
    moduleInfo = VLRef<ImageModuleInfo>(new ImageModuleInfo(image, gridBlocks));
    if (BuildModuleMatrix()) SampleAndDecode(false);
    return false;
}

// Traces the lines of each cell in rectifiedImage and adds them as a block placed by its module
// offset. sizes holds the module height, then the width. It relies on the nodes, corners and
// finder quads left by RectifyCells.
bool DeblurQRCode::BuildGridBlocks(const float sizes[2], bool gridOption) {
    if (!cells || !patterns || !rectifiedImage || nodeCount < 2) return false;
    const int n = nodeCount, cellsPerAxis = n - 1, D = 4 * versionIndex + 25;
    const int rows = rectifiedImage->Rows(), columns = rectifiedImage->Cols();
    const int hy = RoundHalfAway(sizes[0]) / 2, hx = RoundHalfAway(sizes[1]) / 2;
    const VLPoint_<int>(&TL)[4] = finderQuads[0];
    const VLPoint_<int>(&TR)[4] = finderQuads[1];
    const VLPoint_<int>(&BL)[4] = finderQuads[2];
    // Cleared as soon as one expected box leaves the image. It is declared outside the loops, so
    // for that cell and the later ones the traced line counts are accepted as they are.
    bool recheck = true;
    for (int r = 0; r < cellsPerAxis; ++r)
        for (int c = 0; c < cellsPerAxis; ++c) {
            if (Stopped()) return false;
            const SubBlock& cell = (*cells)[static_cast<size_t>(r * cellsPerAxis + c)];
            for (const AlignmentPatternInfo* node : cell.nodes)
                if (!node) return false;
            const bool firstRow = r == 0, lastRow = r == cellsPerAxis - 1;
            const bool firstColumn = c == 0, lastColumn = c == cellsPerAxis - 1;
            // Modules of the cell: after its top-left node up to its bottom-right node.
            const int row0 = firstRow ? 0 : cell.nodes[0]->moduleRow + 1;
            const int row1 = lastRow ? D - 1 : cell.nodes[3]->moduleRow;
            const int column0 = firstColumn ? 0 : cell.nodes[0]->moduleColumn + 1;
            const int column1 = lastColumn ? D - 1 : cell.nodes[1]->moduleColumn;
            const int counts[2] = {row1 - row0 + 1, column1 - column0 + 1};
            if (counts[0] < 1 || counts[1] < 1) return false;
            int32_t bounds[4];
            cell.GetBounds(bounds);
            // Expected first and last line per axis: the symbol border at the code's edges, half a
            // module past the node centres inside, or the line a neighbouring block already has.
            int32_t neighbour[4];
            // At the symbol's border two finder corners bound the side, and the one further inside
            // is used: the larger y at the top, the smaller at the bottom.
            int expectTop = firstRow ? std::max(TL[0].y, TR[1].y) : bounds[0] + hy;
            int expectLeft = firstColumn ? std::max(TL[2].x, BL[1].x) : bounds[2] + hx;
            // Cells are handled row by row, so the blocks above and to the left are already there.
            // Starting on their bottom or right line makes neighbouring blocks share a border.
            if (!firstRow && gridBlocks.GetCellBounds(row0 - 1, column0, neighbour)) expectTop = neighbour[1];
            if (!firstColumn && gridBlocks.GetCellBounds(row0, column0 - 1, neighbour)) expectLeft = neighbour[3];
            const int expectBottom = lastRow ? std::min(BL[2].y, BL[3].y) : bounds[1] + hy;
            const int expectRight = lastColumn ? std::min(TR[0].x, TR[3].x) : bounds[3] + hx;
            // Half a module of margin on each side leaves room for the true border line on either
            // side of the expected one.
            int box[4] = {expectTop - hy, expectBottom + hy, expectLeft - hx, expectRight + hx};
            if (box[0] < 0 || box[2] < 0 || box[1] > rows - 1 || box[3] > columns - 1) recheck = false;
            box[0] = std::max(0, box[0]);
            box[2] = std::max(0, box[2]);
            box[1] = std::min(rows - 1, box[1]);
            box[3] = std::min(columns - 1, box[3]);
            if (box[1] <= box[0] || box[3] <= box[2]) return false;
            AxisRegions regions;
            CreateAxisRegions(rectifiedImage.Get(), box, sizes, regions, stopContext);
            if (!regions.first || !regions.second) return false;
            // For a module size of 10, a line on the symbol's top or left border may lie 5 pixels
            // from the expected place, and a block border inside 7.
            const float tolRows = (firstRow ? 0.5f : 0.7f) * sizes[0], tolColumns = (firstColumn ? 0.5f : 0.7f) * sizes[1];
            const int range[4] = {SnapToPeak(*regions.first, expectTop, tolRows, firstRow),
                                  SnapToPeak(*regions.first, expectBottom, 0.7f * sizes[0], false),
                                  SnapToPeak(*regions.second, expectLeft, tolColumns, firstColumn),
                                  SnapToPeak(*regions.second, expectRight, 0.7f * sizes[1], false)};
            if (range[1] <= range[0] || range[3] <= range[2]) return false;
            GridLineLists lines;
            TraceGridLines(range, sizes, regions, lines, gridOption || keepFinderLines, false, counts);
            if (recheck && (lines.first.size() != static_cast<size_t>(counts[0]) + 1 ||
                            lines.second.size() != static_cast<size_t>(counts[1]) + 1)) {
                RegularizeGridLines(range, counts, lines, 0);
                // The range ends are themselves the last lines, and FillEvenLinesForCounts adds
                // one to its last bound, hence the minus one.
                const int rowBounds[2] = {range[0], range[1] - 1}, columnBounds[2] = {range[2], range[3] - 1};
                if (!FillEvenLinesForCounts(lines, rowBounds, columnBounds, counts)) return false;
            }
            VLRef<GridBlock> block(new GridBlock(0, 0, lines));
            std::vector<VLPoint_<int>> points;
            std::vector<std::pair<int, int>> expected;
            for (int i = 0; i < 4; ++i)
                if (cell.nodes[i]->IsFound()) {
                    points.push_back(cell.regionCorners[i]);
                    expected.emplace_back(cell.nodes[i]->moduleRow, cell.nodes[i]->moduleColumn);
                }
            // The found nodes vote for the block's offset by comparing their rectified positions
            // with their module numbers. The returned bits tell which axis got no vote: 0x100 for
            // rows, 1 for columns.
            const int missing = VoteGridBlockOffset(*block, points, expected, 0x4000000);
            // Without a vote the block starts at the cell's own first module.
            if (missing & 0x100) block->rowOffset = row0;
            if (missing & 1) block->columnOffset = column0;
            AddGridBlock(gridBlocks, block);
        }
    return keepFinderLines ? true : AlignNeighbourBlocks();
}

// Compares each block's last line with the first line of the cell beyond it. If they disagree, it
// looks for a shift of one or two modules that makes a line agree with the block beside it. Block
// 0 is not moved and serves as the reference.
bool DeblurQRCode::AlignNeighbourBlocks() {
    const int a = std::max(1, RoundHalfAway(callerModuleSize));
    const int cellRows = gridBlocks.cellRows, cellColumns = gridBlocks.cellColumns;
    for (size_t index = 1; index < gridBlocks.blocks.size(); ++index) {
        if (Stopped()) return false;
        const GridBlock& b = *gridBlocks.blocks[index];
        const int lastRow = static_cast<int>(b.rowLines.size()) - 1, lastColumn = static_cast<int>(b.columnLines.size()) - 1;
        if (lastRow < 1 || lastColumn < 1) return false;
        int rowShift = 0, columnShift = 0;
        int32_t bounds[4];
        // lastRow equals the number of module rows in the block, so this row is the first one
        // below it. A block that ends at the symbol's edge has nothing there to compare with.
        if (b.rowOffset + lastRow < cellRows) {
            const int gridRow = b.rowOffset + lastRow, gridColumn = b.columnOffset + lastColumn / 2;
            if (gridColumn < 0 || gridColumn >= cellColumns) return false;
            // A gap of a third of a module or more counts as a miss: 3 pixels for a = 9.
            if (gridBlocks.GetCellBounds(gridRow, gridColumn, bounds) && 3 * std::abs(b.rowLines.back() - bounds[0]) >= a) {
                // The column just left of the block is the witness, or the one just right of it
                // when the block starts at column 0.
                const int side = b.columnOffset > 0 ? b.columnOffset - 1 : b.columnOffset + lastColumn;
                // The first line that meets a shifted neighbour line within a fifth of a module, 2
                // pixels for a = 10, decides. If no line fits, the shift stays 0 and the block is
                // left in place.
                for (int k = 0; k <= lastRow && rowShift == 0; ++k)
                    for (int s : {-2, -1, 1, 2})
                        if (gridBlocks.GetCellBounds(k + b.rowOffset + s, side, bounds) &&
                            5 * std::abs(bounds[0] - b.rowLines[static_cast<size_t>(k)]) <= a) {
                            rowShift = s;
                            break;
                        }
            }
        }
        // The same test for columns, with the cell to the right of the block; the witness is the
        // row above, or below when the block starts at row 0.
        if (b.columnOffset + lastColumn < cellColumns) {
            const int gridRow = b.rowOffset + lastRow / 2, gridColumn = b.columnOffset + lastColumn;
            if (gridRow < 0 || gridRow >= cellRows) return false;
            if (gridBlocks.GetCellBounds(gridRow, gridColumn, bounds) &&
                3 * std::abs(b.columnLines.back() - bounds[2]) >= a) {
                const int side = b.rowOffset > 0 ? b.rowOffset - 1 : b.rowOffset + lastRow;
                for (int k = 0; k <= lastColumn && columnShift == 0; ++k)
                    for (int s : {-2, -1, 1, 2})
                        if (gridBlocks.GetCellBounds(side, k + b.columnOffset + s, bounds) &&
                            5 * std::abs(bounds[2] - b.columnLines[static_cast<size_t>(k)]) <= a) {
                            columnShift = s;
                            break;
                        }
            }
        }
        if (rowShift != 0 || columnShift != 0) ShiftGridBlock(gridBlocks, static_cast<int>(index), rowShift, columnShift);
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
