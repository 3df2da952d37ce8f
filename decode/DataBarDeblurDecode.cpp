#include "decode/DataBarDeblurDecode.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "contour/GreyPreprocess.h"
#include "contour/QuadWarp.h"
#include "decode/CodeAreaDecoder.h"
#include "decode/DecodeSeams.h"
#include "decode/OnedDeblurDecode.h"
#include "region/QtxImgROI.h"
#include "geometry/LineSegment.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"

namespace velorin {
namespace qtx {

namespace {

double Length(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
}

VLPoint_<int> Midpoint(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return VLPoint_<int>((a.x + b.x) >> 1, (a.y + b.y) >> 1);
}

}  // namespace

VLRef<zxing::Result> DecodeDataBarStrip(const VLRef<VLMatrix>& strip, const DataBarBandDecode& decode) {
    if (!strip || strip->IsEmpty() || !decode) return VLRef<zxing::Result>();
    VLRef<VLMatrix> band = strip;
    if (strip->Rows() > 20) {
        const int third = strip->Rows() / 3;
        band = VLRef<VLMatrix>(new VLMatrix(*strip, 0, third, strip->Cols(), third));
    }
    VLRef<zxing::Result> kept = decode(band, false);
    if (!kept) return kept;
    const int first = kept->GetConfidence();
    if (first <= 59 && ShouldEqualizeGrayImage(*band, 6)) {
        VLRef<VLMatrix> equalised(new VLMatrix());
        EqualizeImageHistogram(band.Get(), equalised.Get(), 0, 255);
        VLRef<zxing::Result> again = decode(equalised, true);
        if (again && again->GetConfidence() > first) kept = again;
    }
    kept->SetConfidence(first - 10);
    return kept;
}

void PlaceDataBarDeblurResult(zxing::Result& result, const VLPoint_<int> imageCorners[4], int centreAngle,
                              const VLPoint_<int> stripCorners[4], float moduleSize) {
    cv::RotatedRect box;
    InitRotatedBoxFromQuad(box, stripCorners, 0);
    result.SetBarcodeWidth(static_cast<int>(box.size.width));
    result.SetBarcodeHeight(static_cast<int>(box.size.height));
    result.SetAngle(((result.IsReversed() ? centreAngle + 180 : centreAngle) % 360 + 360) % 360);
    result.SetModuleSize(static_cast<int>(moduleSize));
    zxing::ResultPointList& points = result.GetResultPoints();
    while (points.size() < 4) points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(0, 0)));
    static const int kAsRead[4] = {0, 1, 2, 3}, kReversed[4] = {2, 3, 0, 1};
    const int* order = result.IsReversed() ? kReversed : kAsRead;
    for (int k = 0; k < 4; ++k) {
        points[static_cast<size_t>(k)]->SetX(static_cast<float>(imageCorners[order[k]].x));
        points[static_cast<size_t>(k)]->SetY(static_cast<float>(imageCorners[order[k]].y));
    }
}

VLRef<zxing::Result> DataBarDeblurDecode(CodeAreaDecoder& decoder, const VLRef<VLMatrix>& image,
                                         CImageParameters* params, QTX_CodeArea& area, int scale,
                                         TaskFormatMasks& masks) {
    VLRef<zxing::Result> none;
    if (!(area.formatContainer.locatedFormatGroup & LFG_GS1_DATABAR) || !image || image->IsEmpty()) return none;
    // Stacked symbols are cut into their rows by the stacked DataBar decoders, which are not in the engine.
    if (area.onedInfo.rowCount >= 2) return none;
    const VLPoint_<int>* q = area.corners;
    const VLPoint_<int> from = Midpoint(q[3], q[0]), to = Midpoint(q[1], q[2]);
    const int centreAngle = DirectionAngleOf(to.x - from.x, to.y - from.y);
    const int s = std::max(1, scale);
    VLPoint_<int> c[4];
    for (int i = 0; i < 4; ++i) {
        c[i] = VLPoint_<int>(q[i].x * s, q[i].y * s);
        if (!image->IsInside(c[i].x, c[i].y)) return none;
    }
    CodeAreaDecodeUnit* unit = decoder.pUnit.Get();
    if (unit && !CodeAreaDecodeUnit::IsIdentityTransform(unit->stdWork) &&
        CodeAreaDecodeUnit::IsFirstCornerPastCentre(c, unit->stdWork.pTransform.Get())) {
        std::swap(c[0], c[2]);
        std::swap(c[1], c[3]);
    }
    const int width = static_cast<int>((Length(c[0], c[1]) + Length(c[2], c[3])) / 2);
    const int height = static_cast<int>((Length(c[1], c[2]) + Length(c[3], c[0])) / 2);
    const float moduleSize = area.moduleSize > 0 ? area.moduleSize * s : 1.0f;
    int margin = RoundHalfAway(4 * moduleSize);
    // The warp fills what lies outside the image black, which would read as bars.
    if (margin > 0 && width > 0 && height > 0) {
        const double tx = static_cast<double>(margin) / width, ty = static_cast<double>(margin) / height;
        for (int i = 0; i < 4 && margin > 0; ++i) {
            const VLPoint_<int>& a = c[i];
            const VLPoint_<int>& along = c[i ^ 1];
            const VLPoint_<int>& across = c[3 - i];
            const int x = static_cast<int>(a.x + (a.x - along.x) * tx + (a.x - across.x) * ty);
            const int y = static_cast<int>(a.y + (a.y - along.y) * tx + (a.y - across.y) * ty);
            if (!image->IsInside(x, y)) margin = 0;
        }
    }
    if (width < 8 || height < 1 ||
        static_cast<int64_t>(width + 2 * margin) * (height + 2 * margin) > kMaxStageImagePixels)
        return none;
    const int quad[8] = {c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y};
    VLRef<VLMatrix> strip(new VLMatrix());
    VLRef<VLMatrix> transform(new VLMatrix());
    int placed[8];
    WarpQuadToRect(image.Get(), quad, strip.Get(), width, height, transform.Get(), placed, margin, margin);
    if (strip->IsEmpty()) return none;
    QTX_CodeArea stripArea = area;
    VLPoint_<int> stripCorners[4];
    for (int i = 0; i < 4; ++i) stripCorners[i] = VLPoint_<int>(placed[2 * i], placed[2 * i + 1]);
    stripArea.SetCorners(stripCorners);
    VLContourImgBase* stop = decoder.GetRegion();
    int found = 0;
    VLRef<zxing::Result> result = DecodeDataBarStrip(strip, [&](const VLRef<VLMatrix>& band, bool equalised) {
        int size = 0;
        VLRef<zxing::Result> r = OnedDeblurDecode(stop, band, &stripArea, params, &size, masks.taskFormatMasks, equalised);
        if (r) found = size;
        return r;
    });
    if (!result || !(result->GetBarcodeFormat() & 0x3F800)) return none;
    PlaceDataBarDeblurResult(*result, c, centreAngle, stripCorners, static_cast<float>(s * found));
    return result;
}

}  // namespace qtx
}  // namespace velorin
