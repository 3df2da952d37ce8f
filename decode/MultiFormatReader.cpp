/*
 * Turns one located area into one decoded result by trying a list of format readers one after
 * another. The constructor builds that list from the two format mask words, and its order is the
 * order of priority. Decode hands the list to DecodeInOrder, which holds the policy for results
 * and exceptions. The Reader base keeps the borrowed pointers and the corner scaling that concrete
 * readers can use.
 */
#include "decode/MultiFormatReader.h"

#include <exception>

#include "core/VLLogger.h"
#include "decode/AztecReader.h"
#include "decode/DataMatrixReader.h"
#include "decode/MicroPDF417Reader.h"
#include "decode/MaxiCodeDotCodeReaders.h"
#include "decode/MicroQRCodeReader.h"
#include "decode/PDF417Reader.h"
#include "decode/QRCodeReader.h"

namespace velorin {
namespace qtx {

Reader::Reader(const CImageParameters* imageParameters, ReaderFormatMasks* formatMasks, const QTX_CodeArea* codeArea,
               VLContourImgBase* contourImage)
    : imageParameters(imageParameters),
      contourImage(contourImage),
      codeArea(codeArea),
      mirrorMode(0),
      formatMasks(formatMasks) {}

Reader::~Reader() {}

// Both divisors are written before the early return, so sx and sy are usable even when no corner
// moves. The points themselves are changed, so a second call would divide them again: with a
// divisor of 2, x = 100 becomes 50 and then 25.
void Reader::ApplyScaleDivisors(zxing::ResultPointList& corners, float& sx, float& sy) const {
    const int sxi = imageParameters ? imageParameters->GetScaleDivisorX() : 1;
    const int syi = imageParameters ? imageParameters->GetScaleDivisorY() : 1;
    sx = sxi > 0 ? static_cast<float>(sxi) : 1.0f;
    sy = syi > 0 ? static_cast<float>(syi) : 1.0f;
    if (sx == 1.0f && sy == 1.0f) return;
    for (VLRef<zxing::ResultPoint>& p : corners) {
        p->SetX(p->GetX() / sx);
        p->SetY(p->GetY() / sy);
    }
}

// The base gets null for parameters, area and contour because the inner readers receive those
// pointers directly; GetImageParameters and GetCodeArea of this object therefore return null. Null
// masks select no format, so the list stays empty and Decode returns an empty reference.
MultiFormatReader::MultiFormatReader(const CImageParameters* params, const QTX_CodeArea* area,
                                     VLContourImgBase* contour, ReaderFormatMasks* masks)
    : Reader(nullptr, masks, nullptr, nullptr) {
    const int32_t word0 = masks ? masks->taskFormatMasks[0] : 0;
    const int32_t word1 = masks ? masks->taskFormatMasks[1] : 0;
    if (word0 & kReaderBitQR) readers.emplace_back(new QRCodeReader(params, masks, area, contour));
    if (word0 & kReaderBitDataMatrix) readers.emplace_back(new DataMatrixReader(params, masks, area, contour));
    if (word0 & kReaderBitPDF417) readers.emplace_back(new PDF417Reader(params, masks, area, contour));
    if (word0 & kReaderBitAztec) readers.emplace_back(new AztecReader(params, masks, area, contour));
    if (word0 & kReaderBitMaxiCode) readers.emplace_back(new MaxiCodeReader(params, masks, area, contour));
    if (word0 & kReaderBitMicroQR) readers.emplace_back(new MicroQRCodeReader(params, masks, area, contour));
    if (word0 & kReaderBitMicroPDF417) readers.emplace_back(new MicroPDF417Reader(params, masks, area, contour));
    if (word1 & kReaderBit2DotCode) readers.emplace_back(new DotCodeReader(params, masks, area, contour));
}

MultiFormatReader::~MultiFormatReader() {
    while (!readers.empty()) readers.pop_back();
}

// A result with neither decode information nor text is not held back; it counts as decoded.
bool IsDecodeInfoOnly(const zxing::Result& result) {
    return (result.dataMatrixDecodeInfo || result.HasPDF417DecodeInfo()) && result.GetText().empty() &&
           !result.GetRawBytes();
}

VLRef<zxing::Result> MultiFormatReader::Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                               VLRef<VLMatrix>& moduleGrayMatrix) {
    return DecodeInOrder(readers, binImage, grayImage, moduleGrayMatrix);
}

VLRef<zxing::Result> DecodeInOrder(const std::vector<VLRef<Reader>>& readers, const VLRef<VLMatrix>& binImage,
                                   const VLRef<VLMatrix>& grayImage, VLRef<VLMatrix>& moduleGrayMatrix) {
    VLRef<zxing::Result> kept;
    for (const VLRef<Reader>& reader : readers) {
        VLRef<zxing::Result> result;
        try {
            result = reader->Decode(binImage, grayImage, moduleGrayMatrix);
        } catch (const std::exception& e) {
            VLLogger::GetInstance().Log(5, "reader exception: %s", e.what());
            continue;
        } catch (...) {
            VLLogger::GetInstance().Log(5, "reader exception");
            continue;
        }
        if (!result) continue;
        if (!IsDecodeInfoOnly(*result)) return result;
        // The first such result is kept and later ones are dropped, so the build order decides
        // here too.
        if (!kept) kept = result;
    }
    return kept;
}

}  // namespace qtx
}  // namespace velorin
