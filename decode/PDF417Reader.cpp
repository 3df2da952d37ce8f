/*
 * Turns a binarised area into PDF417 results. One detection pass yields the symbols and their
 * point lists, and each symbol is then decoded on the detector's image, which may be the input
 * turned half round. Positions are therefore first mirrored back and, for a decoded symbol, then
 * divided by the scale divisors, in that order. A decoded symbol gets its corners, size, details
 * and a regenerated module matrix. An undecoded one leaves its points, score and height in the
 * detection's decode info, which the deblur path can pick up later.
 */
#include "decode/PDF417Reader.h"

#include <algorithm>
#include <cstring>

#include "geometry/LineSegment.h"
#include "pdf417/PDF417ResultMetadata.h"
#include "pdf417/Pdf417Services.h"
#include "pdf417/SymbolRegeneration.h"

namespace velorin {
namespace qtx {

namespace {

typedef VLRef<zxing::ResultPoint> PointRef;

// Which pairs of the eight points measure the symbol's extent, and which row indicators the
// points tell were found.
struct Extent {
    // These defaults are what the caller gets when no pair of points is present: no size, and both
    // indicators taken as found.
    int width = 0, height = 0;
    bool left = true, right = true;
};

Extent MeasureExtent(const std::vector<PointRef>& p) {
    static const struct {
        int a, b;  // the two points that must be present
        int w[4];  // width pairs (top, bottom)
        int h[4];  // height pairs (left, right)
        bool left, right;
    } kRows[] = {
        {0, 2, {0, 2, 1, 3}, {0, 1, 2, 3}, true, true},  {0, 6, {0, 6, 1, 7}, {0, 1, 6, 7}, true, true},
        {0, 4, {0, 4, 1, 5}, {0, 1, 4, 5}, true, false}, {2, 4, {2, 4, 3, 5}, {2, 3, 4, 5}, true, true},
        {2, 6, {2, 6, 3, 7}, {2, 3, 6, 7}, false, true},
    };
    Extent e;
    for (const auto& r : kRows) {
        if (!p[r.a] || !p[r.b]) continue;
        auto measure = [&](const int* q) {
            if (!p[q[0]] || !p[q[1]] || !p[q[2]] || !p[q[3]]) return 0;
            return std::max(static_cast<int>(zxing::ResultPoint::Distance(*p[q[0]], *p[q[1]])),
                            static_cast<int>(zxing::ResultPoint::Distance(*p[q[2]], *p[q[3]])));
        };
        e.width = measure(r.w);
        e.height = measure(r.h);
        e.left = r.left;
        e.right = r.right;
        return e;
    }
    return e;
}

// Fresh copies (the detector result keeps its own), mirrored through the image centre when the
// symbols were found in the turned image.
void ToCallersImage(std::vector<PointRef>& points, bool rotated, int W, int H) {
    for (PointRef& p : points) {
        if (!p) continue;
        // The extra 1 maps pixel centres onto pixel centres: for W = 100, x = 10 goes to 89 and x
        // = 99 to 0.
        p = rotated ? new zxing::ResultPoint(static_cast<float>(W) - p->GetX() - 1,
                                             static_cast<float>(H) - p->GetY() - 1, true)
                    : new zxing::ResultPoint(p->GetX(), p->GetY(), true);
    }
}

}  // namespace

PDF417Reader::PDF417Reader(const CImageParameters* imageParameters, ReaderFormatMasks* formatMasks,
                           const QTX_CodeArea* codeArea, VLContourImgBase* contourImage)
    : Reader(imageParameters, formatMasks, codeArea, contourImage) {}

PDF417Reader::~PDF417Reader() {}

// Only the binarised image is used; the grey image is not read and the last argument is left
// untouched.
VLRef<zxing::Result> PDF417Reader::Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>&, VLRef<VLMatrix>&) {
    // A symbol that decoded wins over an earlier one that only left its codeword grid.
    std::vector<VLRef<zxing::Result>> all = DecodeAll(binImage, false);
    for (const VLRef<zxing::Result>& r : all)
        if (!IsDecodeInfoOnly(*r)) return r;
    return all.empty() ? VLRef<zxing::Result>() : all.front();
}

// An empty image or a failed detection gives an empty list. A symbol can only be decoded, or leave
// its grid, when the detection supplied a decode info.
std::vector<VLRef<zxing::Result>> PDF417Reader::DecodeAll(const VLRef<VLMatrix>& binImage, bool multiple) {
    using namespace zxing::pdf417;
    std::vector<VLRef<zxing::Result>> out;
    if (!binImage || binImage->IsEmpty()) return out;
    Pdf417DecodeParameters parameters(formatMasks);
    Pdf417Detection detection =
        DetectPdf417Symbols(parameters, binImage, imageParameters, contourImage, codeArea, multiple);
    if (!detection.detectorResult) return out;
    const bool rotated = detection.detectorResult->IsRotated();
    // The detection and every position refer to the detector's image, turned when rotated.
    const VLRef<VLMatrix> image = detection.detectorResult->GetBits() ? detection.detectorResult->GetBits() : binImage;
    const std::vector<std::vector<PointRef>> pointLists = detection.detectorResult->GetPoints();
    const int W = image->Cols(), H = image->Rows();
    const bool lineAngles = imageParameters && imageParameters->GetUseLineAngles();
    const int dxi = imageParameters ? imageParameters->GetScaleDivisorX() : 1;
    const int dyi = imageParameters ? imageParameters->GetScaleDivisorY() : 1;
    // Missing parameters or a divisor of 0 or less count as 1, so the divisions below cannot fail.
    const float sx = dxi > 0 ? static_cast<float>(dxi) : 1.0f, sy = dyi > 0 ? static_cast<float>(dyi) : 1.0f;

    // Result i belongs to point list i, so the loop ends with the shorter of the two.
    for (size_t i = 0; i < detection.results.size() && i < pointLists.size(); ++i) {
        DetectionResult& dr = *detection.results[i];
        std::vector<PointRef> points = pointLists[i];
        // Padding with null points makes the fixed indices 0 to 7 valid for a shorter list.
        points.resize(8);
        const float c = dr.GetDetectionScore();
        const int columns = dr.GetBarcodeColumnCount();
        dr.SetReaderFlag(codeArea && codeArea->pdf417ReaderFlag != 0);
        CodewordList codewords;
        VLRef<zxing::DecoderResult> d;
        if (detection.decodeInfo)
            d = DecodePdf417Symbol(image, points, dr, codewords, *detection.decodeInfo, imageParameters, formatMasks,
                                   contourImage);
        const VLRef<BoundingBox>& box = dr.GetBoundingBox();
        if (d) {
            const int angle = lineAngles ? (rotated ? 180 : 0) : (codeArea ? codeArea->angle : 0);
            // Mirroring uses W and H of the detector's image, so it must come before the scaling:
            // with W = 100 and a divisor of 2, x = 9 becomes 90 and then 45.
            ToCallersImage(points, rotated, W, H);
            if (sx != 1.0f || sy != 1.0f)
                for (PointRef& p : points)
                    if (p) {
                        p->SetX(p->GetX() / sx);
                        p->SetY(p->GetY() / sy);
                    }
            Extent e = MeasureExtent(points);
            const int w1 = dr.GetMinCodewordWidth(), w2 = dr.GetMaxCodewordWidth();
            // The sum of the smallest and largest codeword widths over 34 is their mean per
            // module: 32 and 36 give 2.
            const float m = static_cast<float>(w1 + w2) / 34.0f / sx;
            // This is the mean of the two widths, so one whole codeword: 34 for 32 and 36.
            const int half = (w1 + w2) / 2;
            // The expected symbol width with three codewords added to the columns: 5 columns at m
            // = 2 give 8 * 17 * 2 = 272.
            const int span = static_cast<int>(static_cast<float>((columns + 3) * 17) * m);
            int leftLimit = 0, rightLimit = W;
            if (codeArea) {
                leftLimit = std::min(codeArea->corners[0].x, codeArea->corners[3].x);
                rightLimit = std::max(codeArea->corners[1].x, codeArea->corners[2].x);
            }
            if (box) {
                int minX = box->GetMinX(), maxX = box->GetMaxX(), minY = box->GetMinY(), maxY = box->GetMaxY();
                bool left = e.left, right = e.right;
                // The box lies in the turned image: mirrored like the points, it frames the
                // symbol where the caller sees it, its start side now on the right.
                if (rotated) {
                    // Swapping first keeps the minimum below the maximum after the mirroring: for
                    // W = 100, 10 and 30 become 69 and 89.
                    std::swap(minX, maxX);
                    minX = W - 1 - minX;
                    maxX = W - 1 - maxX;
                    std::swap(minY, maxY);
                    minY = H - 1 - minY;
                    maxY = H - 1 - maxY;
                    // Only the local copies are swapped. The flags in e stay tied to the symbol's
                    // own start and stop sides, as the details need them.
                    std::swap(left, right);
                }
                // A side that was found is moved out by one codeword; a missing one is estimated
                // from the opposite side by the span. With a limit of 80 and half = 34, minX = 100
                // gives 80; if the left is missing, maxX = 400 and a span of 272 give 128.
                const int xL = left ? std::max(leftLimit, minX - half) : std::max(leftLimit, maxX - span);
                const int xR = right ? std::min(rightLimit, maxX + half) : std::min(rightLimit, minX + span);
                const float top = static_cast<float>(minY) / sy, bottom = static_cast<float>(maxY) / sy;
                const float l = static_cast<float>(xL) / sx, r = static_cast<float>(xR) / sx;
                if (rotated) {
                    // Points 0 and 1 stay the top and bottom of the symbol's start side, which the
                    // caller sees at the right and upside down.
                    points[0] = new zxing::ResultPoint(r, bottom, true);
                    points[1] = new zxing::ResultPoint(r, top, true);
                    points[2] = new zxing::ResultPoint(l, bottom, true);
                    points[3] = new zxing::ResultPoint(l, top, true);
                } else {
                    points[0] = new zxing::ResultPoint(l, top, true);
                    points[1] = new zxing::ResultPoint(l, bottom, true);
                    points[2] = new zxing::ResultPoint(r, top, true);
                    points[3] = new zxing::ResultPoint(r, bottom, true);
                }
            }
            // With one side missing, the measured points do not cover the whole symbol, so the
            // expected width replaces theirs.
            if (!e.left || !e.right) e.width = span;
            const int moduleSize = RoundHalfAway(m);
            VLRef<zxing::Result> result(new zxing::Result(d->GetText(), d->GetRawBytes(), d->GetBytesWithMacroPrefix(),
                                                          points, kReaderBitPDF417, moduleSize, e.width, e.height,
                                                          angle));
            const std::string ecText = d->GetECLevel();
            const int ecLevel = ecText.empty() ? 0 : ecText[0] - '0';
            tagPDF417Details details;
            std::memset(&details, 0, sizeof(details));
            details.moduleSize = moduleSize;
            details.rows = dr.GetBarcodeRowCount();
            details.columns = columns;
            details.errorCorrectionLevel = ecLevel;
            details.hasLeftRowIndicator = e.left ? 1 : 0;
            details.hasRightRowIndicator = e.right ? 1 : 0;
            result->SetFormatDetails(kReaderBitPDF417, &details);
            result->SetErrorCorrectionLevel(ecLevel);
            result->samplingConfidence = static_cast<int32_t>(c);
            result->SetConfidence(static_cast<int32_t>(d->pdf417Confidence));
            const zxing::PDF417CandidateCell* const* candidateRows =
                detection.decodeInfo && detection.decodeInfo->candidateRows ? detection.decodeInfo->candidateRows->Data()
                                                                            : nullptr;
            // The column count goes in as it is, while PDF417OnlyDeblurDecode has to take 2 off
            // its own.
            result->SetSamplingMatrix(
                RegeneratePdf417Matrix(&dr, candidateRows, codewords, columns, dr.GetBarcodeRowCount(), ecLevel));
            result->SetCompositeFlag(d->pdf417Flag);
            out.push_back(result);
        } else if (detection.decodeInfo) {
            zxing::PDF417DecodeInfo& info = *detection.decodeInfo;
            // Mirrored as a decoded symbol's are: W - x alone would put a point on the image's
            // far edge one pixel outside it.
            ToCallersImage(points, rotated, W, H);
            for (size_t k = 0; k < 8; ++k) {
                const PointRef& p = points[k];
                // The -1 marks a missing corner, which KeepPdf417DecodeInfo skips.
                info.cornerPoints[k][0] = p ? static_cast<int32_t>(p->GetX()) : -1;
                info.cornerPoints[k][1] = p ? static_cast<int32_t>(p->GetY()) : -1;
            }
            // PDF417OnlyDeblurDecode sorts the kept infos by this score.
            info.detectionScore = c;
            if (box) {
                int top = box->GetMinY(), bottom = box->GetMaxY();
                // Rows read outside the box widen the height, and negative ones are ignored. A box
                // from 20 to 80 with rows 15 and 90 gives 76, both ends included.
                if (box->GetFirstRow() >= 0 && box->GetFirstRow() < top) top = box->GetFirstRow();
                if (box->GetLastRow() >= 0 && box->GetLastRow() > bottom) bottom = box->GetLastRow();
                info.symbolHeight = bottom - top + 1;
            }
            // This result carries nothing but the decode info, so Decode returns it only when no
            // symbol decoded.
            out.push_back(VLRef<zxing::Result>(new zxing::Result(detection.decodeInfo)));
        }
    }
    return out;
}

}  // namespace qtx
}  // namespace velorin
