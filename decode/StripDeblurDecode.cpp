// The deblur path of a located linear-code area: the area is warped to an upright grey strip
// and bands of it go through the 1D deblur decode.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include "contour/GreyPreprocess.h"
#include "contour/QuadWarp.h"
#include "contour/VLContourImgBase.h"
#include "decode/CodeAreaDecoder.h"
#include "decode/DecodeSeams.h"
#include "decode/StripDeblurDecode.h"
#include "decode/OnedDeblurDecode.h"
#include "decode/StripEndTilt.h"
#include "core/VLLogger.h"
#include "geometry/LineSegment.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

float StripScaleFactor(float m) {
    if (m < 4) return m < 2 ? 4.0f : 2.0f;
    if (m > 8) {
        float g = 2;
        while (m / g > 8 && g <= 128) g *= 2;
        return 1.0f / g;
    }
    return 1.0f;
}

namespace {

double Length(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
}

VLRef<VLMatrix> Band(const VLMatrix& strip, int top, int height) {
    top = std::max(0, std::min(top, strip.Rows() - 1));
    height = std::max(1, std::min(height, strip.Rows() - top));
    return VLRef<VLMatrix>(new VLMatrix(strip, 0, top, strip.Cols(), height));
}

// The band of height H / q in the middle of the strip (the whole strip up to 20 rows).
VLRef<VLMatrix> CentredBand(const VLRef<VLMatrix>& strip, int q, int* top) {
    const int H = strip->Rows();
    *top = 0;
    if (H <= 20) return strip;
    *top = static_cast<int>((0.5 - 1.0 / (2 * q)) * H);
    return Band(*strip, *top, H / q);
}

VLRef<VLMatrix> Equalised(const VLRef<VLMatrix>& band) {
    VLRef<VLMatrix> out(new VLMatrix());
    EqualizeImageHistogram(band.Get(), out.Get(), 0, 255);
    return out;
}

bool IsEanUpc(int64_t format) { return format == 0x20 || format == 0x40 || format == 0x80 || format == 0x100; }

std::string WithoutLeadingZeros(const std::string& s) { return s.substr(std::min(s.find_first_not_of('0'), s.size())); }

// A deblurred EAN/UPC text stands on one band of the strip, and blur on a slanted label can move
// an edge in one band and not in another; the check digit lets two moved edges pass. Below this
// deblur fit, a band from each half of the strip is read too, and one that reads another text
// refutes it (a better fit is left alone: the two bands cost as much as the first).
constexpr int kBandCheckedFit = 60;

bool RefutedByOtherBands(VLContourImgBase* stop, const VLMatrix& strip, int bandHeight, QTX_CodeArea* area,
                         CImageParameters* params, const int32_t masks[2], const zxing::Result& r) {
    const int H = strip.Rows();
    if (!IsEanUpc(r.GetBarcodeFormat()) || r.GetConfidence() >= kBandCheckedFit || H <= 20 || bandHeight >= H)
        return false;
    const std::string text = WithoutLeadingZeros(r.GetText());
    for (double at : {0.25, 0.75}) {
        if (stop && VLContourImgBase::IsNeedExiting(stop)) return false;
        int size = 0;
        const int top = static_cast<int>(at * H) - bandHeight / 2;
        const VLRef<zxing::Result> other =
            OnedDeblurDecode(stop, Band(strip, top, bandHeight), area, params, &size, masks, false);
        if (other && IsEanUpc(other->GetBarcodeFormat()) && WithoutLeadingZeros(other->GetText()) != text)
            return true;
    }
    return false;
}

}  // namespace

VLRef<zxing::Result> StripDeblurDecode(CodeAreaDecoder& decoder, CodeAreaDecodeUnit& unit, CImageParameters* params,
                                       int equaliseFirst, TaskFormatMasks& masks) {
    VLRef<zxing::Result> none;
    VLLogger& logger = VLLogger::GetInstance();
    if (logger.IsEnabled(9, VLLogger::kModeLogLines)) logger.Log(9, "DeblurDecode Begin");
    const int32_t t0 = GetProcessCpuTimeMs();
    if (unit.IsAreaBinary()) return none;
    float factor = 1.0f;
    if (unit.pInitArea && unit.pInitArea->moduleSize > 0) factor = StripScaleFactor(unit.iInitScale * unit.pInitArea->moduleSize);
    if (factor != 1.0f) {
        if (unit.pInitImg) unit.pImgAfterPrePro = unit.pInitImg;
        unit.pLocArea = unit.pInitArea;
        if (unit.pLocArea && unit.pLocArea->formatContainer.locatedFormatGroup == 1) unit.codeArea = *unit.pLocArea;
    }
    const VLRef<VLMatrix> image = unit.pImgAfterPrePro;
    if (!image || image->Rows() < 2 || image->Cols() < 2) return none;
    const int s = std::max(1, unit.iScale);
    VLPoint_<int> c[4];
    auto scaledCorners = [&]() {
        for (int i = 0; i < 4; ++i) {
            c[i] = VLPoint_<int>(unit.codeArea.corners[i].x * s, unit.codeArea.corners[i].y * s);
            if (!image->IsInside(c[i].x, c[i].y)) return false;
        }
        return true;
    };
    if (!scaledCorners()) return none;
    // A long code's located ends may lean against its bars; turned ends keep the strip's end
    // characters unsheared.
    if (unit.codeArea.moduleSize > 0 &&
        Length(c[0], c[1]) / (s * unit.codeArea.moduleSize) > 45 &&
        RefineStripEnds(*image, unit.codeArea, s, factor) && !scaledCorners())
        return none;
    if (logger.IsEnabled(9, VLLogger::kModeLogLines))
        logger.Log(9, "location loc codeArea %s, locatedType %d, iScale %d", unit.codeArea.ToString().c_str(),
                   unit.codeArea.formatContainer.locatedFormatGroup, s);
    VLContourImgBase* stop = decoder.GetRegion();
    if (stop && VLContourImgBase::IsNeedExiting(stop)) return none;

    const int width = static_cast<int>((Length(c[0], c[1]) + Length(c[2], c[3])) / 2 * factor);
    const int height = static_cast<int>((Length(c[1], c[2]) + Length(c[3], c[0])) / 2 * factor);
    const float moduleSize = unit.codeArea.moduleSize > 0 ? unit.codeArea.moduleSize : 1.0f;
    int margin = static_cast<int>(2 * moduleSize * factor);
    // The warp fills what lies outside the image black, which would read as a bar: a margin
    // that leaves the image is dropped.
    if (margin > 0 && width > 0) {
        const double t = static_cast<double>(margin) / width;
        const VLPoint_<int>* ends[4][2] = {{&c[0], &c[1]}, {&c[1], &c[0]}, {&c[2], &c[3]}, {&c[3], &c[2]}};
        for (auto& e : ends) {
            const int x = static_cast<int>(e[0]->x + (e[0]->x - e[1]->x) * t);
            const int y = static_cast<int>(e[0]->y + (e[0]->y - e[1]->y) * t);
            if (!image->IsInside(x, y)) margin = 0;
        }
    }
    if (width < 8 || height < 1 ||
        static_cast<int64_t>(width + 2 * margin) * height > kMaxStageImagePixels)
        return none;
    const int quad[8] = {c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y};
    VLRef<VLMatrix> strip(new VLMatrix());
    VLRef<VLMatrix> transform(new VLMatrix());
    int placed[8];
    WarpQuadToRect(image.Get(), quad, strip.Get(), width, height, transform.Get(), placed, margin, 0);
    if (strip->Rows() < 1 || strip->Cols() < 8) return none;
    VLMatrix::Invert(transform.Get());

    const int H = strip->Rows();
    int top = 0;
    VLRef<VLMatrix> band = CentredBand(strip, std::max(2, H / 30), &top);
    if (equaliseFirst) band = Equalised(band);
    int size = 0;
    VLRef<zxing::Result> r = OnedDeblurDecode(stop, band, &unit.codeArea, params, &size, masks.taskFormatMasks, false);
    int resultTop = top;
    if ((!r || r->GetConfidence() <= 59) && ShouldEqualizeGrayImage(*band, 6)) {
        int top2 = 0;
        const VLRef<VLMatrix> band2 = CentredBand(strip, std::max(2, H / 50), &top2);
        VLRef<zxing::Result> r2 =
            OnedDeblurDecode(stop, Equalised(band2), &unit.codeArea, params, &size, masks.taskFormatMasks, true);
        if (r2 && r2->GetConfidence() > (r ? r->GetConfidence() : 0) + 5) {
            r = r2;
            resultTop = top2;
        }
    }
    if (!r && H >= 301) {
        for (double at : {0.167, 0.833}) {
            const int t = static_cast<int>(at * H);
            r = OnedDeblurDecode(stop, Band(*strip, t, 20), &unit.codeArea, params, &size, masks.taskFormatMasks,
                                 false);
            if (r) {
                resultTop = t;
                break;
            }
        }
    }
    if (r && RefutedByOtherBands(stop, *strip, band->Rows(), &unit.codeArea, params, masks.taskFormatMasks, *r))
        r.Reset();
    if (logger.IsEnabled(9, VLLogger::kModeLogLines)) logger.Log(9, "deblurCost %d", GetProcessCpuTimeMs() - t0);
    if (!r || r->GetResultPoints().size() < 4) return r;

    if (unit.codeArea.angle != INT32_MIN) r->SetAngle(r->IsReversed() ? (unit.codeArea.angle + 180) % 360 : unit.codeArea.angle);
    VLPoint_<int> from[4], to[4];
    zxing::ResultPointList& points = r->GetResultPoints();
    for (int i = 0; i < 4; ++i)
        from[i] = VLPoint_<int>(static_cast<int>(points[i]->GetX()), static_cast<int>(points[i]->GetY()) + resultTop);
    TransformPointsPerspective(from, to, 4, transform.Get());
    // Snap the ends onto the located area's long sides.
    const VL_LineSegmentEnhanced A(to[0], to[3]), B(to[1], to[2]), E0(c[0], c[1]), E2(c[2], c[3]);
    VLPoint_<int> snapped[4] = {to[0], to[1], to[2], to[3]};
    auto meet = [](const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b, VLPoint_<int>& p) {
        VLPoint_<int> q;
        const int rc = VL_LineSegmentEnhanced::GetIntersection(a, b, q);
        if (rc != 4 && rc != 5) p = q;
    };
    meet(A, E0, snapped[0]);
    meet(A, E2, snapped[3]);
    meet(B, E0, snapped[1]);
    meet(B, E2, snapped[2]);
    for (int i = 0; i < 4; ++i) {
        const VLPoint_<int>& p = snapped[r->IsReversed() ? 3 - i : i];
        points[i]->SetX(static_cast<float>(p.x));
        points[i]->SetY(static_cast<float>(p.y));
    }
    return r;
}

}  // namespace qtx
}  // namespace velorin
