// Corner points of a decoded result brought back from the image it was decoded in to region
// coordinates, with their order and count normalised.
#include <algorithm>
#include <cmath>
#include <numeric>

#include <opencv2/core.hpp>

#include "core/VLLogger.h"
#include "decode/CodeAreaDecoder.h"
#include "decode/DecodeSeams.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

typedef VLRef<zxing::ResultPoint> PointRef;

PointRef NewPoint(float x, float y) { return PointRef(new zxing::ResultPoint(x, y, true)); }

// Direction from a to b in whole degrees, 0 to 359, growing clockwise on screen because y points
// down. Adding 360 first keeps the value positive for the truncation: a step of (1, -1) gives -45
// and so 315.
int AngleOf(const zxing::ResultPoint& a, const zxing::ResultPoint& b) {
    const double deg = std::atan2(b.GetY() - a.GetY(), b.GetX() - a.GetX()) / 3.141592653 * 180 + 360;
    return static_cast<int>(deg) % 360;
}

// DECOMP_LU needs a square matrix; for a singular one OpenCV fills the result with zeros.
VLRef<VLMatrix> InverseOf(const VLMatrix& m) {
    VLRef<VLMatrix> inv(new VLMatrix());
    cv::invert(m.Mat(), inv->Mat(), cv::DECOMP_LU);
    return inv;
}

}  // namespace

// Applies a 2x3 matrix as an affine map and a 3x3 one as a perspective map. With no matrix, or one
// of another shape, the point comes back unchanged, so callers need no check of their own.
VLPoint_<float> CodeAreaDecoder::MapPointByTransform(const VLPoint_<float>& p, const VLMatrix* T) {
    if (!T || T->IsEmpty()) return p;
    cv::Mat m;
    // Converted to double first, because the element pointers below assume that type.
    T->Mat().convertTo(m, CV_64F);
    if (m.rows == 2 && m.cols >= 3) {
        const double* r0 = m.ptr<double>(0);
        const double* r1 = m.ptr<double>(1);
        return VLPoint_<float>(static_cast<float>(r0[0] * p.x + r0[1] * p.y + r0[2]),
                               static_cast<float>(r1[0] * p.x + r1[1] * p.y + r1[2]));
    }
    if (m.rows != 3 || m.cols != 3) return p;
    std::vector<cv::Point2d> in(1, cv::Point2d(p.x, p.y)), out;
    cv::perspectiveTransform(in, out, m);
    return VLPoint_<float>(static_cast<float>(out[0].x), static_cast<float>(out[0].y));
}

void CodeAreaDecoder::NormalizeResultCorners(zxing::Result& R) {
    zxing::ResultPointList& pts = R.GetResultPoints();
    // Null entries go first, as the steps below dereference each point.
    pts.erase(std::remove_if(pts.begin(), pts.end(), [](const PointRef& p) { return !p; }), pts.end());
    const size_t n = std::min<size_t>(4, pts.size());
    if (n >= 2) {
        float cx = 0, cy = 0;
        for (size_t i = 0; i < n; ++i) {
            cx += pts[i]->GetX();
            cy += pts[i]->GetY();
        }
        cx /= n;
        cy /= n;
        // Bubble sort by direction around the centroid of the first four points. A negative cross
        // product means the pair runs anticlockwise on screen: around (5, 5), the points (0, 10)
        // and (10, 10) give -50 and are swapped.
        for (size_t i = 0; i + 1 < n; ++i)
            for (size_t j = 0; j + 1 < n - i; ++j) {
                zxing::ResultPoint& a = *pts[j];
                zxing::ResultPoint& b = *pts[j + 1];
                const float cross = (a.GetX() - cx) * (b.GetY() - cy) - (a.GetY() - cy) * (b.GetX() - cx);
                if (cross < 0) {
                    // Coordinates are exchanged rather than the references, so each point object
                    // keeps its slot. Just the swapped points are cut to whole pixels here.
                    const float ax = a.GetX(), ay = a.GetY();
                    a.SetX(static_cast<float>(static_cast<int>(b.GetX())));
                    a.SetY(static_cast<float>(static_cast<int>(b.GetY())));
                    b.SetX(static_cast<float>(static_cast<int>(ax)));
                    b.SetY(static_cast<float>(static_cast<int>(ay)));
                }
            }
    }
    if (pts.size() > 4) pts.resize(4);
    // Completes three corners to a parallelogram. The longest side is taken as the diagonal, and
    // the new corner lies opposite the point not on it: (0, 0), (10, 0), (10, 10) gain (0, 10). It
    // is inserted between the diagonal's ends to keep the order around the shape; if no side is
    // strictly longest, three points remain.
    if (pts.size() == 3 && R.GetBarcodeFormat() == 0x4000000) {
        const int x0 = static_cast<int>(pts[0]->GetX()), y0 = static_cast<int>(pts[0]->GetY());
        const int x1 = static_cast<int>(pts[1]->GetX()), y1 = static_cast<int>(pts[1]->GetY());
        const int x2 = static_cast<int>(pts[2]->GetX()), y2 = static_cast<int>(pts[2]->GetY());
        const long B = static_cast<long>(x2 - x1) * (x2 - x1) + static_cast<long>(y2 - y1) * (y2 - y1);
        const long E = static_cast<long>(x0 - x2) * (x0 - x2) + static_cast<long>(y0 - y2) * (y0 - y2);
        const long G = static_cast<long>(x1 - x0) * (x1 - x0) + static_cast<long>(y1 - y0) * (y1 - y0);
        if (E > B && E > G)
            pts.push_back(NewPoint(static_cast<float>(x0 + x2 - x1), static_cast<float>(y0 + y2 - y1)));
        else if (G > B && G > E)
            pts.insert(pts.begin() + 1, NewPoint(static_cast<float>(x0 + x1 - x2), static_cast<float>(y0 + y1 - y2)));
        else if (B > E && B > G)
            pts.insert(pts.begin() + 2, NewPoint(static_cast<float>(x1 + x2 - x0), static_cast<float>(y1 + y2 - y0)));
    }
    // Starts the list at the corner with the smallest x + y. Rotating, unlike sorting, preserves
    // the order around the shape.
    if (pts.size() == 4 && R.GetBarcodeFormat() == 0x2000000) {
        size_t first = 0;
        int best = static_cast<int>(pts[0]->GetX()) + static_cast<int>(pts[0]->GetY());
        for (size_t i = 1; i < 4; ++i) {
            const int s = static_cast<int>(pts[i]->GetX()) + static_cast<int>(pts[i]->GetY());
            if (s < best) {
                best = s;
                first = i;
            }
        }
        std::rotate(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(first), pts.end());
    }
}

// Replaces the corners by the positions that the nearest deform grid nodes hold. Needs four points
// and a usable grid, otherwise the points stay as they are.
void CodeAreaDecoder::MapPointsThroughDeformGrid(zxing::Result& R) {
    if (!pUnit) return;
    CodeAreaDecodeUnit& U = *pUnit;
    zxing::ResultPointList& pts = R.GetResultPoints();
    const DeformGridView grid = ViewDeformGrid(U.pDeformGrid);
    if (pts.size() < 4 || grid.rows <= 0 || grid.cols <= 0 || U.fDeformModuleSize <= 0 || U.iDeformUpscale <= 0) return;
    std::vector<size_t> order(pts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return static_cast<int>(pts[a]->GetX() + pts[a]->GetY()) < static_cast<int>(pts[b]->GetX() + pts[b]->GetY());
    });
    // Rank of the first point by x + y, which tells which corner of the upright shape it is.
    const size_t r = static_cast<size_t>(std::find(order.begin(), order.end(), 0) - order.begin());
    const float x0 = pts[0]->GetX(), y0 = pts[0]->GetY();
    // Rebuilds the third corner from its neighbours as if the shape were an upright rectangle.
    // Starting top-left with neighbours (40, 0) and (0, 40) it becomes (40, 40); starting
    // top-right, x comes from point 3 and y from point 1 instead.
    if (r == 1 || (r == 2 && pts.size() == 4)) {
        pts[2]->SetX(x0 + static_cast<int>(pts[3]->GetX() - x0));
        pts[2]->SetY(y0 + static_cast<int>(pts[1]->GetY() - y0));
    } else {
        pts[2]->SetX(x0 + static_cast<int>(pts[1]->GetX() - x0));
        pts[2]->SetY(y0 + static_cast<int>(pts[3]->GetY() - y0));
    }
    const float L = U.fDeformModuleSize;
    zxing::ResultPointList mapped;
    for (size_t i = 0; i < 4; ++i) {
        // Rounds to the nearest node and clamps to the grid: 37 pixels at a node spacing of 10
        // gives column 4.
        const int c = std::min(std::max(static_cast<int>(pts[i]->GetX() / L + 0.5f), 0), grid.cols - 1);
        const int rr = std::min(std::max(static_cast<int>(pts[i]->GetY() / L + 0.5f), 0), grid.rows - 1);
        const VLPoint_<int> node = grid.nodes[static_cast<size_t>(rr) * grid.cols + c];
        mapped.push_back(NewPoint(static_cast<float>(node.x / U.iDeformUpscale),
                                  static_cast<float>(node.y / U.iDeformUpscale)));
    }
    // Keep the clockwise order of the located corners.
    const float cross = (mapped[2]->GetY() - mapped[0]->GetY()) * (mapped[1]->GetX() - mapped[0]->GetX()) -
                        (mapped[1]->GetY() - mapped[0]->GetY()) * (mapped[2]->GetX() - mapped[0]->GetX());
    // Swapping the second and fourth reverses the direction while the first corner stays first.
    if (cross < 0) std::swap(mapped[1], mapped[3]);
    pts = mapped;
}

// Undoes the processing steps in reverse: work transform and scale, then the deform grid, then the
// back transform, and last the region offset. The corners are normalised even when nothing is
// mapped afterwards.
void CodeAreaDecoder::ProcessResultPoints(zxing::Result& R, int s, int M) {
    VLLogScope scope("ProcessResultPoints", 1);
    NormalizeResultCorners(R);
    if (R.GetBarcodeFormat() == 0x20000000 || !pUnit) return;
    CodeAreaDecodeUnit& U = *pUnit;
    zxing::ResultPointList& pts = R.GetResultPoints();
    const int ox = pRegion ? pRegion->m_roiRect.x : 0, oy = pRegion ? pRegion->m_roiRect.y : 0;
    auto removeOffset = [&]() {
        for (PointRef& p : pts) {
            p->SetX(p->GetX() - ox);
            p->SetY(p->GetY() - oy);
        }
    };
    const int32_t f = R.GetBarcodeFormat();
    // For these formats in mode 32 no transform is undone; just the region offset is removed, and
    // that only for a full image.
    if (M == 32 && f != 0 && (f & ~0x33FFFF) == 0) {
        if (U.bFullImage) removeOffset();
        return;
    }
    VLRef<VLMatrix> T = U.stdWork.pTransform;
    // This transform takes the place of the work transform, and the caller's scale no longer
    // applies.
    if (M == 32 && U.pDeepAnalysisTransform) {
        T = U.pDeepAnalysisTransform;
        s = 1;
    }
    if (M == 128) T = U.pLocBinTransform;
    VLRef<VLMatrix> inv = T ? InverseOf(*T) : VLRef<VLMatrix>();
    if (M == 128) {
        const VLRef<VLMatrix> own = RegionOwnTransform(pRegion);
        if (own && inv) {
            cv::Mat a, b;
            own->Mat().convertTo(a, CV_64F);
            inv->Mat().convertTo(b, CV_64F);
            // The product applies the inverse first and the region's own transform second. Both
            // were converted to double because OpenCV multiplies only matrices of equal type.
            if (a.rows == 3 && a.cols == 3) inv->Mat() = a * b;
        }
        if (U.bDeformed) s = U.iInitScale;
    }
    for (PointRef& p : pts) {
        const VLPoint_<float> q = MapPointByTransform(VLPoint_<float>(p->GetX(), p->GetY()), inv.Get());
        // Scaled before truncating: 10.6 at scale 2 gives 21, while truncating first would give
        // 20.
        p->SetX(static_cast<float>(static_cast<int>(q.x * s)));
        p->SetY(static_cast<float>(static_cast<int>(q.y * s)));
    }
    if (M != 128) {
        // This may replace the list's contents; pts refers to the same list, so the loop below
        // works on the new points.
        if (U.bDeformed && U.pDeformGrid) MapPointsThroughDeformGrid(R);
        VLRef<VLMatrix> back = U.pBackTransform ? InverseOf(*U.pBackTransform) : VLRef<VLMatrix>();
        for (PointRef& p : pts) {
            const VLPoint_<float> q = MapPointByTransform(VLPoint_<float>(p->GetX(), p->GetY()), back.Get());
            p->SetX(static_cast<float>(static_cast<int>(q.x)));
            p->SetY(static_cast<float>(static_cast<int>(q.y)));
        }
    }
    // Taken after the mapping, so the angle describes the region and not the work image; removing
    // the offset afterwards does not change it.
    if ((f == 0x4000000 || f == 0x10000000 || R.GetBarcodeFormat2() == 2) && pts.size() >= 2)
        R.SetAngle(AngleOf(*pts[0], *pts[1]));
    if (M != 128 && U.bFullImage) removeOffset();
}

}  // namespace qtx
}  // namespace velorin
