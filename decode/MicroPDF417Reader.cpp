/*
 * Turns the Micro PDF417 symbols found in a binarised area into results. The module loader's grid
 * decode delivers the detections, their outlines and a shared table of candidate cells; each
 * detection is then decoded, and its corners are turned back and scaled. A decoded symbol gets
 * sizes, a blended confidence and a regenerated matrix. One that fails still yields a result
 * holding only its measurements, provided the candidate information exists, so callers must be
 * ready for entries without text.
 */
#include "decode/MicroPDF417Reader.h"

#include <algorithm>

#include "modules/QTXModuleLoader.h"
#include "pdf417/MicroPdf417Decoder.h"
#include "pdf417/PDF417ResultMetadata.h"
#include "pdf417/PDF417DetectorResult.h"
#include "pdf417/SymbolRegeneration.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

typedef VLRef<zxing::ResultPoint> PointRef;

int Span(const PointRef& a, const PointRef& b) {
    // A missing corner counts as length 0, so the larger opposite side wins when the size is
    // taken.
    return a && b ? static_cast<int>(zxing::ResultPoint::Distance(*a, *b)) : 0;
}

// The measurements of a detected symbol that did not decode: its size, layout and corners
// (top-left, top-right, bottom-left, bottom-right) with its ranked cells.
VLRef<zxing::PDF417DecodeInfo> UndecodedSymbolInfo(const zxing::pdf417::DetectionResult& dr,
                                                   const zxing::PDF417DecodeInfo& cells,
                                                   const std::vector<PointRef>& points) {
    VLRef<zxing::PDF417DecodeInfo> info(new zxing::PDF417DecodeInfo());
    // The candidate cells come from the information shared by the whole area, while the layout
    // below belongs to this one detection.
    info->candidateRows = cells.candidateRows;
    info->candidateTable = cells.candidateTable;
    info->rowCount = dr.GetBarcodeRowCount();
    info->columnCount = dr.GetBarcodeColumnCount();
    info->ecLevel = dr.GetBarcodeECLevel();
    const int32_t widths = dr.GetMinCodewordWidth() + dr.GetMaxCodewordWidth();
    // Mean of the narrowest and widest codeword; without measured widths the field keeps its
    // initial value.
    if (widths > 0) info->codewordWidth = static_cast<float>(widths) / 2.0f;
    const auto sides = dr.GetRowIndicatorColumns();
    // Bit 2 stands for the first row indicator column and bit 1 for the second, so a symbol
    // showing both gives 3.
    info->rowIndicatorSides = static_cast<uint8_t>((sides.first ? 2 : 0) | (sides.second ? 1 : 0));
    info->compositeLayout = dr.GetSecondReaderFlag() ? 1 : 0;
    info->detectionScore = dr.GetDetectionScore();
    // The points arrive clockwise from the top left, so the last two are swapped to reach the
    // order top-left, top-right, bottom-left, bottom-right.
    const int order[4] = {0, 1, 3, 2};
    for (int k = 0; k < 4; ++k) {
        const PointRef& p = order[k] < static_cast<int>(points.size()) ? points[order[k]] : PointRef();
        // -1 marks a corner that was not found.
        info->cornerPoints[k][0] = p ? static_cast<int32_t>(p->GetX()) : -1;
        info->cornerPoints[k][1] = p ? static_cast<int32_t>(p->GetY()) : -1;
    }
    return info;
}

}  // namespace

MicroPDF417Reader::MicroPDF417Reader(const CImageParameters* imageParameters, ReaderFormatMasks* formatMasks,
                                     const QTX_CodeArea* codeArea, VLContourImgBase* contourImage)
    : Reader(imageParameters, formatMasks, codeArea, contourImage) {}

MicroPDF417Reader::~MicroPDF417Reader() {}

VLRef<zxing::Result> MicroPDF417Reader::Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>&,
                                               VLRef<VLMatrix>&) {
    // Asks for a single symbol. The front entry may be a measurement-only result if the first
    // detection did not decode.
    std::vector<VLRef<zxing::Result>> all = DecodeAll(binImage, false);
    return all.empty() ? VLRef<zxing::Result>() : all.front();
}

std::vector<VLRef<zxing::Result>> MicroPDF417Reader::DecodeAll(const VLRef<VLMatrix>& binImage, bool multiple) {
    using namespace zxing::pdf417;
    std::vector<VLRef<zxing::Result>> out;
    if (!binImage || binImage->IsEmpty()) return out;
    std::vector<ModuleObjectRef> detections;
    ModuleObjectRef detectorRef, infoRef;
    const bool composite = codeArea && codeArea->pdf417ReaderFlag != 0;
    QTXModuleLoader::GetInstance().DecodeMicroPDF417Grid(
        &detections, &detectorRef, binImage, const_cast<CImageParameters*>(imageParameters), formatMasks,
        dynamic_cast<QtxImgROI*>(contourImage), const_cast<QTX_CodeArea*>(codeArea), multiple, &infoRef, composite);
    const auto* detector = dynamic_cast<PDF417DetectorResult*>(detectorRef.Get());
    if (!detector || detections.empty()) return out;
    // May be null. Decoding still goes ahead, but a symbol that fails then leaves no entry and the
    // matrix is regenerated without candidate rows.
    VLRef<zxing::PDF417DecodeInfo> info(dynamic_cast<zxing::PDF417DecodeInfo*>(infoRef.Get()));
    const std::vector<std::vector<PointRef>> pointLists = detector->GetPoints();
    const bool rotated = detector->IsRotated();
    const int W = binImage->Cols(), H = binImage->Rows();
    const bool lineAngles = imageParameters && imageParameters->GetUseLineAngles();
    const int dxi = imageParameters ? imageParameters->GetScaleDivisorX() : 1;
    const int dyi = imageParameters ? imageParameters->GetScaleDivisorY() : 1;
    // Divisors of zero or less count as 1, which keeps the divisions below defined.
    const float sx = dxi > 0 ? static_cast<float>(dxi) : 1.0f, sy = dyi > 0 ? static_cast<float>(dyi) : 1.0f;

    // The test for an empty list also protects size() - 1 below from wrapping around.
    for (size_t i = 0; i < detections.size() && !pointLists.empty(); ++i) {
        auto* dr = dynamic_cast<DetectionResult*>(detections[i].Get());
        if (!dr) continue;
        const float c = dr->GetDetectionScore();
        CodewordList codewords;
        VLRef<zxing::DecoderResult> d =
            DecodeMicroPdf417Symbol(*dr, codewords, info, imageParameters, formatMasks, contourImage);
        // The detector outlines one symbol per point list, corners clockwise from the top left.
        std::vector<PointRef> points;
        // With more detections than outlines, the surplus detections share the last outline.
        for (const PointRef& p : pointLists[std::min(i, pointLists.size() - 1)]) {
            if (!p) {
                points.push_back(p);
                continue;
            }
            float x = p->GetX(), y = p->GetY();
            if (rotated) {
                // The outline was found on the image turned by 180 degrees. W and H are pixels of
                // the binarised image, so this comes before the scaling: with W = 200, x = 30
                // becomes 169.
                x = static_cast<float>(W) - x - 1;
                y = static_cast<float>(H) - y - 1;
            }
            points.push_back(PointRef(new zxing::ResultPoint(x / sx, y / sy, true)));
        }
        // Brings the list to exactly four entries, padding with null points, so the indices below
        // are valid.
        points.resize(4);
        if (!d) {
            // What the grid found stays for the grey-image deblur of the same area.
            if (info) out.push_back(VLRef<zxing::Result>(new zxing::Result(UndecodedSymbolInfo(*dr, *info, points))));
            continue;
        }
        // Opposite sides can differ under perspective, and the longer one is taken: top against
        // bottom here, left against right for the height.
        const int width = std::max(Span(points[0], points[1]), Span(points[3], points[2]));
        const int height = std::max(Span(points[0], points[3]), Span(points[1], points[2]));
        // A codeword is 17 modules wide, and halving the sum of the two widths makes the divisor
        // 34. Widths of 33 and 35 give 68 / 34 = 2 pixels per module at scale 1.
        const float m = static_cast<float>(dr->GetMinCodewordWidth() + dr->GetMaxCodewordWidth()) / 34.0f / sx;
        const int moduleSize = RoundHalfAway(m);
        const int angle = rotated && lineAngles ? 180 : 0;
        VLRef<zxing::Result> result(new zxing::Result(d->GetText(), d->GetRawBytes(), d->GetBytesWithMacroPrefix(),
                                                      points, kReaderBitMicroPDF417, moduleSize, width, height,
                                                      angle));
        const std::string ecText = d->GetECLevel();
        // Takes the first character as a digit; an empty level text becomes 0.
        result->SetErrorCorrectionLevel(ecText.empty() ? 0 : ecText[0] - '0');
        result->samplingConfidence = static_cast<int32_t>(c);
        const float M = static_cast<float>(d->GetCodewordCount());
        // Without codewords the ratios are undefined, so the confidence is left as the constructor
        // set it.
        if (M > 0) {
            const float D = static_cast<float>(d->dataCodewordCount), E = static_cast<float>(d->GetErrorsCorrected());
            // Scores the share of error correction codewords on a straight line: 14 of 50 (0.28)
            // gives 100, 32 of 50 (0.64) gives 80.
            const float q = ((M - D) / M - 0.28f) / -0.36f * 20.0f + 100.0f;
            const float e = c * (M - E) / M;
            result->SetConfidence(zxing::BlendConfidence(q, e, 0.4f, 0.0f, 70.0f));
        }
        const zxing::PDF417CandidateCell* const* candidateRows =
            info && info->candidateRows ? info->candidateRows->Data() : nullptr;
        // Needs the codewords list that was handed to the decode of this same symbol.
        result->SetSamplingMatrix(RegenerateMicroPdf417Matrix(dr, candidateRows, codewords,
                                                              dr->GetBarcodeColumnCount(), dr->GetBarcodeRowCount(),
                                                              0));
        result->SetCompositeFlag(d->pdf417Flag);
        out.push_back(result);
    }
    return out;
}

}  // namespace qtx
}  // namespace velorin
