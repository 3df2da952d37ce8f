/*
 * Prepares a picture of a grid-shaped code for sampling and reports where the grid lies in the
 * caller's picture. NormalizeScale must run first, as it fills workImage; RefineBoundary then
 * straightens the code area, and AdoptGridLines takes row and column lines measured in that image.
 * Both preparation steps replace workImage, so area, moduleSize and sourceToWork have to change
 * with it. ResultCorners later inverts sourceToWork to get back to source pixels. The nested block
 * types work on corners and alignment nodes inside the grid.
 */
#include "deblur/Deblur2DBase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "contour/VLContourImgBase.h"
#include "deblur/CodeAreaRectification.h"
#include "deblur/SideEdgeSearch.h"
#include "geometry/LineSegment.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

namespace {

// Enlarging stops here: a module is never blown up more than 8 times nor the image past ~25 Mpx.
constexpr int kMaxEnlargeFactor = 8;
constexpr double kMaxEnlargedPixels = 25.0e6;

// The element type must stay CV_64F, because GridCornersInSource reads the inverse of this matrix
// through double pointers.
VLRef<VLMatrix> Identity3() {
    VLRef<VLMatrix> m(new VLMatrix(3, 3, CV_64F, nullptr, false));
    cv::setIdentity(m->Mat());
    return m;
}

}  // namespace

// Rectangles are laid out as top, bottom, left, right. Nothing here measures moduleSize, so a real
// value has to be set before NormalizeScale runs.
Deblur2DBase::Deblur2DBase(const VLMatrix* source, void* decodeOptions_, const int area_[4], int boundaryPasses_,
                           bool squareArea_)
    : sourceImage(source),
      decodeOptions(decodeOptions_),
      moduleSize(FLT_MIN),
      boundaryPasses(boundaryPasses_),
      squareArea(squareArea_) {
    std::memcpy(area, area_, sizeof(area));
    // This copy stays in source pixels while area is rescaled and refined, which lets
    // ResultCorners fall back on it.
    std::memcpy(callerArea, area_, sizeof(callerArea));
    areaHeight = area[1] - area[0];
    areaWidth = area[3] - area[2];
    workImage = VLRef<VLMatrix>(new VLMatrix());
    sourceToWork = Identity3();
    for (VLPoint_<int>& p : validQuad) p = VLPoint_<int>(0, 0);
}

// The body runs before members are destroyed, so this reference to moduleInfo, which was built
// from workImage's raw pointer, is given up while workImage still exists.
Deblur2DBase::~Deblur2DBase() { moduleInfo.Reset(); }

// Without a stopContext the work is never interrupted.
bool Deblur2DBase::Stopped() const { return stopContext && VLContourImgBase::IsNeedExiting(stopContext); }

// Scales by powers of two until a module is comfortable to sample: 4 px or less is enlarged, more
// than 20 px is reduced, the rest is copied. The result is made from sourceImage, and area,
// moduleSize and the matrix change only once the scaled image is known not to be empty.
bool Deblur2DBase::NormalizeScale() {
    if (!sourceImage || sourceImage->IsEmpty() || !std::isfinite(moduleSize) || moduleSize <= 0.0f) return false;
    float m = moduleSize;
    int f = rescaleFactor;
    const double pixels = static_cast<double>(sourceImage->Rows()) * sourceImage->Cols();
    // The factor 4 is the pixel cost of the first doubling, which the do loop makes without a
    // further check. A module of exactly 4 px is therefore still doubled to 8.
    if (m <= 4 && sourceImage->Rows() <= 2999 && sourceImage->Cols() <= 2999 && pixels * 4 <= kMaxEnlargedPixels) {
        do {
            m *= 2;
            // The test prices the next doubling, not the one just made. With module 1 and a 1500 x
            // 1500 image, factor 2 gives 9 Mpx, but factor 4 would give 36 Mpx, so it stops at 2.
            f *= 2;
        } while (m < 4 && f < kMaxEnlargeFactor && pixels * (2.0 * f) * (2.0 * f) <= kMaxEnlargedPixels);
        VLRef<VLMatrix> out(new VLMatrix());
        scale(sourceImage, out.Get(), 1, f, f);
        if (out->IsEmpty()) return false;
        workImage = out;
        for (int32_t& v : area) v *= f;
        // rescaleFactor holds just the magnitude; this state tells the direction, 1 for enlarged
        // and 2 for reduced.
        rescaleState = 1;
        ComposeScale(sourceToWork.Get(), f, f);
    } else if (m > 20) {
        const int shortSide = std::min(sourceImage->Rows(), sourceImage->Cols());
        // A 50 px module goes to 25 and then 12.5, giving factor 4. The second condition keeps the
        // short side from shrinking below one pixel.
        while (m > 20 && 2 * f <= shortSide) {
            m /= 2;
            f *= 2;
        }
        VLRef<VLMatrix> out(new VLMatrix());
        scale(sourceImage, out.Get(), 1, 1.0 / f, 1.0 / f);
        if (out->IsEmpty()) return false;
        workImage = out;
        for (int32_t& v : area) v = RoundHalfAway(static_cast<float>(v) / f);
        rescaleState = 2;
        ComposeScale(sourceToWork.Get(), 1.0 / f, 1.0 / f);
    } else {
        *workImage = *sourceImage;
    }
    moduleSize = m;
    rescaleFactor = f;
    // Called last so that it sees the new image, area, module size and factor together.
    OnImageRescaled();
    return true;
}

// Each pass looks for the four sides of the code, and either accepts them as upright or warps the
// image and tries again. The result of the last permitted warp is accepted without another search.
// On false, the members may already have been changed by earlier passes or by part of the current
// one.
bool Deblur2DBase::RefineBoundary(int formatGroup, VLRef<VLMatrix>* transforms, float* moduleSizes) {
    if (!workImage || workImage->IsEmpty()) return false;
    // Starts as the whole image, clockwise from top left, and is carried through each warp, so it
    // keeps marking where the original picture lies inside the warped one.
    validQuad[0] = VLPoint_<int>(0, 0);
    validQuad[1] = VLPoint_<int>(workImage->Cols() - 1, 0);
    validQuad[2] = VLPoint_<int>(workImage->Cols() - 1, workImage->Rows() - 1);
    validQuad[3] = VLPoint_<int>(0, workImage->Rows() - 1);
    // Taken once, before any warp, so the straightness tolerance stays the same in later passes
    // even though moduleSize changes.
    const int r0 = RoundHalfAway(moduleSize);
    codeAxisScale[0] = codeAxisScale[1] = 1.0f;
    if (boundaryPasses < 1) return true;
    for (int k = 0; k < boundaryPasses; ++k) {
        // Built anew in each pass because it holds a raw pointer to workImage, which the warp
        // below replaces.
        EdgeSearchContext ctx;
        ctx.image = workImage.Get();
        ctx.stopContext = stopContext;
        ctx.width = workImage->Cols();
        ctx.height = workImage->Rows();
        VLPoint_<float> F[4];
        const bool limited = formatGroup == 8 || formatGroup == 4;
        if (!FindSideEdgeInBand(ctx, area, static_cast<int>(3 * moduleSize), true, 0, 1, F, formatGroup, false,
                                limited ? validQuad : nullptr) ||
            Stopped())
            return false;
        VLPoint_<int> P[4];
        // Corners run top right, top left, bottom left, bottom right, unlike validQuad. The
        // truncated copies serve the tests and the warp, while the accepted area is averaged from
        // the untruncated values.
        for (int i = 0; i < 4; ++i) P[i] = VLPoint_<int>(static_cast<int>(F[i].x), static_cast<int>(F[i].y));
        // Opposite ends of a side may differ by less than a tenth of a module: with r0 = 20 an
        // offset of 1 px passes and 2 px does not.
        const bool straight = 10 * std::abs(P[0].x - P[3].x) < r0 && 10 * std::abs(P[0].y - P[1].y) < r0 &&
                              10 * std::abs(P[1].x - P[2].x) < r0 && 10 * std::abs(P[2].y - P[3].y) < r0;
        const int w = std::abs(P[0].x - P[1].x), h = std::abs(P[2].y - P[1].y);
        if (straight && (!squareArea || (w >= 15 && h >= 15 && 1.1 * w > h && w > 0.91 * h))) {
            area[0] = RoundHalfAway((F[0].y + F[1].y) / 2);
            area[1] = RoundHalfAway((F[2].y + F[3].y) / 2);
            area[2] = RoundHalfAway((F[1].x + F[2].x) / 2);
            area[3] = RoundHalfAway((F[3].x + F[0].x) / 2);
            return true;
        }
        for (int i = 0; i < 4; ++i) {
            const VLPoint_<int>& a = P[i];
            const VLPoint_<int>& b = P[(i + 1) % 4];
            const int L = RoundHalfAway(std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y)));
            // Sides 0 and 2 are the horizontal ones and are compared with the width, the others
            // with the height. In an image 1000 px wide, a top side shorter than 400 px ends the
            // search.
            const int extent = (i == 0 || i == 2) ? workImage->Cols() : workImage->Rows();
            if (extent > 2.5 * L) return false;
        }
        VLRef<VLMatrix> upright, transform;
        VLPoint_<float> Q[4];
        if (!RectifyCodeArea(*workImage, P, upright, Q, transform, squareArea ? 1.0f : -1.0f)) return false;
        const int oldRows = workImage->Rows(), oldColumns = workImage->Cols();
        const int oldSum = oldRows + oldColumns;
        workImage = upright;
        for (VLPoint_<int>& p : validQuad) TransformPointPerspective(&p, &p, transform.Get());
        if (Stopped()) return false;
        const int rows = workImage->Rows(), columns = workImage->Cols();
        // After rectification two opposite corners, top right and bottom left, are enough to give
        // the rectangle. Clamping keeps it inside the new image.
        area[0] = std::max(0, RoundHalfAway(Q[0].y));
        area[1] = std::min(RoundHalfAway(Q[2].y), rows - 1);
        area[2] = std::max(0, RoundHalfAway(Q[2].x));
        area[3] = std::min(RoundHalfAway(Q[0].x), columns - 1);
        {
            // Side lengths before and after: the code's own stretch per axis.
            auto length = [](float ax, float ay, float bx, float by) { return std::hypot(bx - ax, by - ay); };
            auto sideOfP = [&](int i, int j) {
                return length(static_cast<float>(P[i].x), static_cast<float>(P[i].y), static_cast<float>(P[j].x),
                              static_cast<float>(P[j].y));
            };
            auto sideOfQ = [&](int i, int j) { return length(Q[i].x, Q[i].y, Q[j].x, Q[j].y); };
            // Opposite sides are summed so that a slanted code gives one average stretch per axis.
            // Top and bottom of 200 and 220 px that both become 315 px give 630 / 420 = 1.5. Index
            // 0 is vertical, index 1 horizontal, and the factors multiply up over the passes.
            const float across = sideOfP(0, 1) + sideOfP(2, 3), down = sideOfP(1, 2) + sideOfP(3, 0);
            if (across > 0 && down > 0) {
                const float wide = (sideOfQ(0, 1) + sideOfQ(2, 3)) / across;
                const float tall = (sideOfQ(1, 2) + sideOfQ(3, 0)) / down;
                if (std::isfinite(wide) && std::isfinite(tall)) {
                    codeAxisScale[1] *= wide;
                    codeAxisScale[0] *= tall;
                }
            }
        }
        const int newSum = rows + columns;
        if (moduleSizes) {
            moduleSizes[0] *= static_cast<float>(rows) / oldRows;
            moduleSizes[1] *= static_cast<float>(columns) / oldColumns;
        }
        // Uses one ratio for both axes, from the sum of the image sides: 600 x 800 becoming 900 x
        // 1200 gives 2100 / 1400, so a 10 px module becomes 15.
        moduleSize *= static_cast<float>(newSum) / oldSum;
        // This and MapPointBack need the forward transform, so they must come before the inversion
        // below, which works on the same matrix.
        PreMultiply(sourceToWork.Get(), transform.Get());
        MapPointBack(*transform);
        if (transforms) {
            VLMatrix::Invert(transform.Get());
            // What the caller receives leads from the warped image back to the one before it. Just
            // the first two passes are stored, and a pass that finds the code already straight
            // stores nothing.
            if (k < 2) transforms[k] = transform;
        }
        if (k + 1 == boundaryPasses) return true;
    }
    return true;
}

// Appends to the vectors without clearing them, and the row lines may already be filled when the
// column axis fails.
bool Deblur2DBase::FillEvenGridLines(std::pair<std::vector<int>, std::vector<int>>& lines, const int rect[4],
                                     const int counts[2]) {
    for (int axis = 0; axis < 2; ++axis) {
        const int first = rect[2 * axis], last = rect[2 * axis + 1];
        if (counts[axis] <= 0) return false;
        const float step = static_cast<float>(last - first) / counts[axis];
        // A zero or negative step would keep the loop below from ever ending.
        if (!(step > 0.0f)) return false;
        std::vector<int>& out = axis == 0 ? lines.first : lines.second;
        // The extra pixel in the limit keeps the closing line when summed float steps drift
        // slightly past last. From 10 to 110 with 20 modules the step is 5, giving 21 lines, both
        // borders included.
        for (float t = static_cast<float>(first); t <= last + 1; t += step) out.push_back(RoundHalfAway(t));
    }
    return true;
}

bool Deblur2DBase::AdoptGridLines(const std::pair<std::vector<int>, std::vector<int>>& lines) {
    for (const std::vector<int>* L : {&lines.first, &lines.second})
        if (L->size() < 2 || L->back() - L->front() < 2 * static_cast<int>(L->size() - 1)) return false;
    rowLines = lines.first;
    columnLines = lines.second;
    moduleInfo = VLRef<ImageModuleInfo>(new ImageModuleInfo(workImage.Get(), rowLines, columnLines, false));
    return !Stopped();
}

// The qtx:: prefix is needed because the member's own name hides the free function of the same
// name.
void Deblur2DBase::ResetGridBlocks(const VLRef<GridBlock>& block) { qtx::ResetGridBlocks(gridBlocks, block); }

// Corners run clockwise from top left. Those on an alignment node use its position, and those on
// the border of the grid are built from a neighbouring corner and the outermost grid line.
void Deblur2DBase::AlignmentRect::LocateCorners(int n, const VLArray<AlignmentPatternInfo>& nodes,
                                                const std::pair<std::vector<int>, std::vector<int>>& lines, int last) {
    // INT_MIN marks corners not yet located, so later calls change nothing. Returning on empty
    // lines leaves the mark in place, and a later call can still do the work.
    if (imageCorners[0].x != INT_MIN || lines.first.empty() || lines.second.empty()) return;
    if (last < 0) last = n;
    const bool noTop = top == -1, noLeft = left == -1, noRight = right == n, noBottom = bottom == last;
    auto node = [&](int r, int c) -> const AlignmentPatternInfo* {
        const int64_t index = static_cast<int64_t>(r) * n + c;
        if (r < 0 || c < 0 || index >= nodes.Length()) return nullptr;
        return &nodes[static_cast<size_t>(index)];
    };
    const int rowsOf[4] = {top, top, bottom, bottom}, columnsOf[4] = {left, right, right, left};
    // A right edge equal to n must be caught here, since the index formula would otherwise pick
    // the first node of the next row.
    const bool missing[4] = {noTop || noLeft, noTop || noRight, noBottom || noRight, noBottom || noLeft};
    for (int i = 0; i < 4; ++i) {
        const AlignmentPatternInfo* p = missing[i] ? nullptr : node(rowsOf[i], columnsOf[i]);
        imageCorners[i] = p ? p->found : VLPoint_<int>(0, 0);
    }
    // Rows come before columns because a block in a grid corner needs both steps. At top left just
    // corner 2 has a node, say (80,75); with first lines y = 10 and x = 12 this step gives corner
    // 1 as (80,10), and the next completes (12,10) and (12,75).
    if (noTop) {
        imageCorners[0] = VLPoint_<int>(imageCorners[3].x, lines.first.front());
        imageCorners[1] = VLPoint_<int>(imageCorners[2].x, lines.first.front());
    } else if (noBottom) {
        imageCorners[2] = VLPoint_<int>(imageCorners[1].x, lines.first.back());
        imageCorners[3] = VLPoint_<int>(imageCorners[0].x, lines.first.back());
    }
    if (noLeft) {
        imageCorners[0] = VLPoint_<int>(lines.second.front(), imageCorners[1].y);
        imageCorners[3] = VLPoint_<int>(lines.second.front(), imageCorners[2].y);
    } else if (noRight) {
        imageCorners[1] = VLPoint_<int>(lines.second.back(), imageCorners[0].y);
        imageCorners[2] = VLPoint_<int>(lines.second.back(), imageCorners[3].y);
    }
    for (int i = 0; i < 4; ++i) {
        const AlignmentPatternInfo* p = missing[i] ? nullptr : node(rowsOf[i], columnsOf[i]);
        // Border corners have no prediction, so they map onto themselves and the transform leaves
        // them fixed.
        referenceCorners[i] = p ? p->predicted : imageCorners[i];
    }
}

// Maps found positions to predicted ones. LocateCorners has to run first, because the matrix is
// kept after the first call and later corner changes do not reach it.
const VLRef<VLMatrix>& Deblur2DBase::AlignmentRect::GetTransform() {
    if (!transform) {
        std::vector<VLPoint_<float>> from, to;
        for (int i = 0; i < 4; ++i) {
            from.emplace_back(static_cast<float>(imageCorners[i].x), static_cast<float>(imageCorners[i].y));
            to.emplace_back(static_cast<float>(referenceCorners[i].x), static_cast<float>(referenceCorners[i].y));
        }
        GetPerspectiveTransform(&transform, from, to);
    }
    return transform;
}

void Deblur2DBase::SubBlock::GetBounds(int32_t out[4]) const {
    // Per side: the two corners, the two nodes and the pick when neither node was found.
    struct Side {
        int a, b;
        bool coord;  // false y, true x
        bool largerWhenNeither;
    };
    // Sides are in the order top, bottom, left, right. With neither node found the pick goes
    // inward: top corners at y 10 and 13 give 13, bottom ones at 90 and 94 give 90.
    static constexpr Side kSides[4] = {{0, 1, false, true}, {2, 3, false, false}, {0, 3, true, true}, {1, 2, true, false}};
    for (int s = 0; s < 4; ++s) {
        const Side& side = kSides[s];
        const int va = side.coord ? regionCorners[side.a].x : regionCorners[side.a].y;
        const int vb = side.coord ? regionCorners[side.b].x : regionCorners[side.b].y;
        // A missing node counts as -1 and an unset position as 0. Neither is above zero, so both
        // mean not found.
        const int fa = nodes[side.a] ? nodes[side.a]->found.x : -1, fb = nodes[side.b] ? nodes[side.b]->found.x : -1;
        const bool foundA = fa > 0, foundB = fb > 0;
        if (foundA && foundB)
            out[s] = std::max(va, vb);
        else if (foundA)
            out[s] = va;
        else if (foundB)
            out[s] = fa == 0 ? vb : va;
        else
            out[s] = side.largerWhenNeither ? std::max(va, vb) : std::min(va, vb);
    }
}

// Takes the outer grid corners back to source pixels, clockwise from top left. It fails if the
// matrix is singular or a corner lands outside the picture.
bool Deblur2DBase::GridCornersInSource(zxing::ResultPointList& out) const {
    if (rowLines.size() < 2 || columnLines.size() < 2 || !sourceToWork || !sourceImage) return false;
    cv::Mat inverse;
    if (cv::invert(sourceToWork->Mat(), inverse, cv::DECOMP_LU) == 0) return false;
    const float x0 = static_cast<float>(columnLines.front()), x1 = static_cast<float>(columnLines.back());
    const float y0 = static_cast<float>(rowLines.front()), y1 = static_cast<float>(rowLines.back());
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float W = static_cast<float>(sourceImage->Cols()), H = static_cast<float>(sourceImage->Rows());
    zxing::ResultPointList points;
    for (int i = 0; i < 4; ++i) {
        const double* r0 = inverse.ptr<double>(0);
        const double* r1 = inverse.ptr<double>(1);
        const double* r2 = inverse.ptr<double>(2);
        // The inverse may be a perspective matrix, so each point is divided by its own w; a w near
        // zero would throw the point towards infinity.
        const double w = r2[0] * xs[i] + r2[1] * ys[i] + r2[2];
        if (std::fabs(w) < 1e-12) return false;
        const float x = static_cast<float>((r0[0] * xs[i] + r0[1] * ys[i] + r0[2]) / w);
        const float y = static_cast<float>((r1[0] * xs[i] + r1[1] * ys[i] + r1[2]) / w);
        // Up to one pixel beyond the top or left edge is tolerated as rounding and then clamped to
        // 0 below.
        if (!std::isfinite(x) || !std::isfinite(y) || x < -1 || y < -1 || x > W || y > H) return false;
        points.emplace_back(new zxing::ResultPoint(std::max(0.0f, x), std::max(0.0f, y)));
    }
    // Assigned after all four corners pass. ResultCorners relies on this, since it appends its
    // fallback to the same list and would otherwise return more than four points.
    out = points;
    return true;
}

// Gives four points in the same order either way, from the adopted grid if it maps back, else from
// the rectangle the caller passed in.
zxing::ResultPointList Deblur2DBase::ResultCorners() const {
    zxing::ResultPointList points;
    if (GridCornersInSource(points)) return points;
    const int t = callerArea[0], b = callerArea[1], l = callerArea[2], r = callerArea[3];
    points.emplace_back(new zxing::ResultPoint(l, t));
    points.emplace_back(new zxing::ResultPoint(r, t));
    points.emplace_back(new zxing::ResultPoint(r, b));
    points.emplace_back(new zxing::ResultPoint(l, b));
    return points;
}

}  // namespace qtx
}  // namespace velorin
