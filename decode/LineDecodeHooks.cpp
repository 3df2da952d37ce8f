#include "decode/LineDecodeHooks.h"

#include <cmath>
#include <cstdlib>

namespace velorin {
namespace qtx {

namespace {

int Mod360(int a) { return ((a % 360) + 360) % 360; }

// Smallest difference of two directions, 0..180.
int CircularDifference(int a, int b) {
    const int d = std::abs(Mod360(a) - Mod360(b));
    return d > 180 ? 360 - d : d;
}

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

bool ValidSegment(const std::vector<VL_LineSegmentEnhanced>& segments, const std::vector<int>& indices, int at) {
    return at >= 0 && static_cast<size_t>(at) < indices.size() && indices[static_cast<size_t>(at)] >= 0 &&
           static_cast<size_t>(indices[static_cast<size_t>(at)]) < segments.size();
}

}  // namespace

void SetResultCornerPoints(zxing::Result& result, const VLPoint_<int> corners[4]) {
    zxing::ResultPointList& points = result.GetResultPoints();
    if (points.empty()) {
        for (int i = 0; i < 4; ++i)
            points.push_back(VLRef<zxing::ResultPoint>(
                new zxing::ResultPoint(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y), true)));
        return;
    }
    for (size_t i = 0; i < 4 && i < points.size(); ++i) {
        if (!points[i]) points[i] = VLRef<zxing::ResultPoint>(new zxing::ResultPoint());
        points[i]->SetX(static_cast<float>(corners[i].x));
        points[i]->SetY(static_cast<float>(corners[i].y));
    }
}

bool PlaceResultOnBarSegments(zxing::Result& result, int first, int last, bool reversed,
                              const std::vector<VL_LineSegmentEnhanced>& segments, const std::vector<int>& indices,
                              size_t widthCount) {
    int K = last;
    if (indices.size() >= 2 * widthCount) K = 2 * K + 1;
    if (static_cast<size_t>(K + 1) >= indices.size()) K = static_cast<int>(indices.size()) - 2;
    if (!ValidSegment(segments, indices, first) || !ValidSegment(segments, indices, K + 1)) return false;

    zxing::ResultPointList& points = result.GetResultPoints();
    while (!points.empty() && points.size() < 4) points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint()));

    const VL_LineSegmentEnhanced& A = segments[static_cast<size_t>(indices[static_cast<size_t>(first)])];
    VL_LineSegmentEnhanced B = segments[static_cast<size_t>(indices[static_cast<size_t>(K + 1)])];
    const VLPoint_<int> ma = A.GetMidPoint(), mb = B.GetMidPoint();
    const int l = DirectionAngleOf(mb.x - ma.x, mb.y - ma.y);
    const int a = A.GetDirectionAngle();
    if (CircularDifference(a, B.GetDirectionAngle()) <= 4) B.Reverse();
    const int across = Mod360(Mod360(l) + 90);
    VLPoint_<int> c[4];
    if (CircularDifference(across, a) < 5) {
        if (!reversed) {
            c[0] = A.start; c[1] = B.end; c[2] = B.start; c[3] = A.end;
        } else {
            c[0] = B.start; c[1] = A.end; c[2] = A.start; c[3] = B.end;
        }
    } else if (!reversed) {
        c[0] = A.end; c[1] = B.start; c[2] = B.end; c[3] = A.start;
    } else {
        c[0] = B.end; c[1] = A.start; c[2] = A.end; c[3] = B.start;
    }
    SetResultCornerPoints(result, c);
    result.SetBarcodeWidth(static_cast<int32_t>(Distance(c[0], c[1])));
    result.SetBarcodeHeight(static_cast<int32_t>(Distance(c[0], c[3])));
    result.SetAngle(Mod360(DirectionAngleOf(c[1].x - c[0].x, c[1].y - c[0].y)));
    return true;
}

}  // namespace qtx
}  // namespace velorin
