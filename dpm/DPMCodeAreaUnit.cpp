/*
 * Keeps the images and the geometry of one candidate area on a common scale while it is refined.
 * ScaleImages resizes both images and carries the area's measures and points along. SetSidePitches
 * derives the side pitches from the module pitches as they stand, so it has to run again after a
 * change of scale. RefineQuadEdges runs AdjustQuadEdges and then takes the recorded scale and
 * origin back out of the result.
 */
#include "dpm/DPMCodeAreaUnit.h"

#include <algorithm>
#include <cstdlib>

#include "imaging/GeometricTransforms.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

DPMCodeAreaUnit::DPMCodeAreaUnit(const VLRef<VLMatrix>& binary, const VLRef<VLMatrix>& gray, QtxImgROI* region,
                                 const VLRef<QTX_CodeArea>& candidate, CImageParameters* settings)
    : binaryImage(binary), grayImage(gray), roi(region), regionSettings(settings), codeArea(candidate) {}

void DPMCodeAreaUnit::SetSidePitches() {
    if (!codeArea) return;
    const int p0 = codeArea->modulePitch(0), p1 = codeArea->modulePitch(1);
    const int lo = std::min(p0, p1), hi = std::max(p0, p1);
    // The test of lo comes first and keeps the division from a zero divisor. Pitches 6 and 13 have
    // a ratio of about 2.17, so all four sides take 6.
    if (lo <= 0 || static_cast<float>(hi) / static_cast<float>(lo) > 2.0f) {
        std::fill(sidePitch, sidePitch + 4, lo);
        return;
    }
    const VL_LineSegmentEnhanced side0(codeArea->dpmCorners[0], codeArea->dpmCorners[1]);
    const bool across = std::abs(side0.GetDirectionAngle() - codeArea->areaAngle()) > 2;
    sidePitch[0] = sidePitch[1] = across ? p0 : p1;
    sidePitch[2] = sidePitch[3] = across ? p1 : p0;
}

void DPMCodeAreaUnit::ScaleImages(const VLPoint_<int>& offset, float f) {
    // One matrix may serve as both images; without this test it would be resized twice.
    const bool shared = binaryImage.Get() == grayImage.Get();
    if (binaryImage && !binaryImage->Mat().empty()) scale(binaryImage.Get(), binaryImage.Get(), 3, f, f);
    if (!shared && grayImage && !grayImage->Mat().empty()) scale(grayImage.Get(), grayImage.Get(), 3, f, f);
    if (!codeArea) return;
    for (int i = 0; i < 2; ++i) {
        codeArea->modulePitch(i) = static_cast<int32_t>(static_cast<float>(codeArea->modulePitch(i)) * f);
        codeArea->dotSize(i) = static_cast<int32_t>(static_cast<float>(codeArea->dotSize(i)) * f);
    }
    auto move = [&](VLPoint_<int>& p) {
        // The offset comes off before the scaling: with offset 100 and f 2, x 130 becomes 60.
        // Fractions are cut off.
        p.x = static_cast<int>(static_cast<float>(p.x - offset.x) * f);
        p.y = static_cast<int>(static_cast<float>(p.y - offset.y) * f);
    };
    for (VLPoint_<int>& p : codeArea->dpmCorners) move(p);
    for (VLPoint_<int>& p : codeArea->markPoints()) move(p);
}

void DPMCodeAreaUnit::GetCornerBounds(const VLPoint_<int>* points, int count, std::vector<int>& out) {
    // Four zeros let a caller index the box even when there are no points.
    out.assign(4, 0);
    if (!points || count < 1) return;
    int x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (int i = 1; i < count; ++i) {
        x0 = std::min(x0, points[i].x);
        x1 = std::max(x1, points[i].x);
        y0 = std::min(y0, points[i].y);
        y1 = std::max(y1, points[i].y);
    }
    out = {x0, x1, y0, y1};
}

bool DPMCodeAreaUnit::StopRequested() const { return roi && VLContourImgBase::IsNeedExiting(roi); }

bool DPMCodeAreaUnit::CheapStopRequested() const { return roi && roi->IsStopRequested(); }

bool DPMCodeAreaUnit::RefineQuadEdges() {
    if (!codeArea) return false;
    statisticMarksMode = 1;
    dotSize = static_cast<float>(std::max(codeArea->dotSize(0), codeArea->dotSize(1)));
    SetSidePitches();
    imageScale = 1;
    std::fill(sideChanged, sideChanged + 4, 0);
    originX = originY = 0;
    const int32_t regionW = codeArea->imageWidth, regionH = codeArea->imageHeight;
    if (!AdjustQuadEdges()) return false;
    // The corners go back to the region, so the image size they are clamped against does too.
    codeArea->imageWidth = regionW;
    codeArea->imageHeight = regionH;
    // This reverses the move in ScaleImages, so the division comes before the origin is added: at
    // scale 2 and origin 100, x 60 returns to 130. The lower limit of 1 rules out a division by
    // zero.
    const int s = std::max(1, imageScale);
    for (int i = 0; i < 4; ++i)
        codeArea->dpmCorners[i] = VLPoint_<int>(codeArea->corners[i].x / s + originX, codeArea->corners[i].y / s + originY);
    for (int i = 0; i < 2; ++i) {
        codeArea->modulePitch(i) /= s;
        codeArea->dotSize(i) /= s;
    }
    codeArea->SetCorners(codeArea->dpmCorners);
    return true;
}

// The task is held by plain pointer and must outlive the decoder.
DPMDataMatrixDecoder::DPMDataMatrixDecoder(DPMCodeAreaUnit* task)
    : grayProfiles(2), binaryProfiles(2), extraProfiles(2), workPair(2), gridLines(2), codeBounds(4, 0), unit(task) {}

}  // namespace qtx
}  // namespace velorin
