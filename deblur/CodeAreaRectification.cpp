/*
 * Sizes an upright rectangle for the code area, then warps the entire image with the perspective
 * that takes the four corners onto that rectangle. RectifyCodeArea gets the size from
 * RectifiedTargetSize, builds the perspective, maps the image's own corners through it to find the
 * bounds, and shifts the result so that those bounds start at zero. Source and target points are
 * paired by index, so the corner order must hold throughout.
 */
#include "deblur/CodeAreaRectification.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "geometry/LineSegment.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

bool RectifiedTargetSize(int width, int height, const VLPoint_<int> corners[4], float aspect, int& W, int& H) {
    int minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, corners[i].x);
        maxX = std::max(maxX, corners[i].x);
        minY = std::min(minY, corners[i].y);
        maxY = std::max(maxY, corners[i].y);
    }
    // The corners' bounding box grows by 16 pixels on each side and is clipped to the image: x
    // from 100 to 300 in a 1000 pixel wide image gives 316 - 84 = 232.
    W = std::min(maxX + 16, width - 1) - std::max(minX - 16, 0);
    H = std::min(maxY + 16, height - 1) - std::max(minY - 16, 0);
    // One side is stretched and the other kept: W 200 and H 100 become W 300 for aspect 3, but H
    // 200 for aspect 1.
    if (aspect > 0) {
        if (H * static_cast<double>(aspect) > W)
            W = RoundHalfAway(H * static_cast<double>(aspect));
        else
            H = RoundHalfAway(W / static_cast<double>(aspect));
    }
    // The product is taken in 64 bits because two large int sides could overflow before the
    // comparison.
    return W > 0 && H > 0 && static_cast<int64_t>(W) * H <= 50000000;
}

bool RectifyCodeArea(const VLMatrix& image, const VLPoint_<int> corners[4], VLRef<VLMatrix>& outImage,
                     VLPoint_<float> outCorners[4], VLRef<VLMatrix>& outTransform, float aspect) {
    if (image.IsEmpty()) return false;
    const int width = image.Cols(), height = image.Rows();
    int W = 0, H = 0;
    if (!RectifiedTargetSize(width, height, corners, aspect, W, H)) return false;
    std::vector<VLPoint_<float>> from, to;
    for (int i = 0; i < 4; ++i) from.emplace_back(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y));
    to = {VLPoint_<float>(static_cast<float>(W), 0.0f), VLPoint_<float>(0.0f, 0.0f),
          VLPoint_<float>(0.0f, static_cast<float>(H)), VLPoint_<float>(static_cast<float>(W), static_cast<float>(H))};
    VLRef<VLMatrix> P;
    GetPerspectiveTransform(&P, from, to);
    if (!P || P->IsEmpty()) return false;
    outTransform = P;
    std::vector<VLPoint_<float>> imageCorners = {
        VLPoint_<float>(0.0f, 0.0f), VLPoint_<float>(0.0f, static_cast<float>(height)),
        VLPoint_<float>(static_cast<float>(width), 0.0f),
        VLPoint_<float>(static_cast<float>(width), static_cast<float>(height))};
    std::vector<VLPoint_<float>> mapped;
    TransformPoints(imageCorners, mapped, P.Get());
    if (mapped.size() != 4) return false;
    float minX = FLT_MAX, minY = FLT_MAX, maxX = FLT_MIN, maxY = FLT_MIN;
    for (const VLPoint_<float>& p : mapped) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    VLRef<VLMatrix> T(new VLMatrix(3, 3, P->Type(), nullptr, false));
    cv::setIdentity(T->Mat());
    // Moves the smallest mapped x and y to 0. Writing through at<double> relies on P holding
    // doubles, since T takes its type.
    T->Mat().at<double>(0, 2) = -minX;
    T->Mat().at<double>(1, 2) = -minY;
    outTransform = VLMatrix::Multiply(*T, *P);
    const double E = std::round(static_cast<double>(maxX) - minX), F = std::round(static_cast<double>(maxY) - minY);
    // Checked before the warp, so an extreme perspective cannot request a huge image.
    if (E > 10000 || F > 10000 || E < 1 || F < 1) return false;
    VLRef<VLMatrix> warped(new VLMatrix());
    VLWarpPerspective(&image, warped.Get(), outTransform.Get(), static_cast<int>(E), static_cast<int>(F), 1, 0);
    if (warped->IsEmpty()) return false;
    outImage = warped;
    std::vector<VLPoint_<float>> mappedCorners;
    // The shifted transform is used here, so the corners are in outImage coordinates.
    TransformPoints(from, mappedCorners, outTransform.Get());
    for (int i = 0; i < 4 && i < static_cast<int>(mappedCorners.size()); ++i) outCorners[i] = mappedCorners[i];
    return true;
}

}  // namespace qtx
}  // namespace velorin
