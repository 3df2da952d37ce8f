/*
 * Routes a located postal area to the matching decoder, by its postal kind or by its number of
 * reference points, and returns what that decoder reads. Each call builds its own decoder and,
 * where an image is used, keeps it alive through a counted reference. An unknown kind or point
 * count gives an empty result rather than an error.
 */
#include "postal/PostalDecoding.h"

#include "postal/FourStateBarcodeDecoder.h"
#include "postal/MultiStateBarcodeDecoder.h"
#include "postal/TwoStateBarcodeDecoder.h"

namespace velorin {
namespace qtx {

namespace {

// The image as a counted reference; an image no reference holds yet is copied, so releasing the
// reference never frees the caller's object.
VLRef<VLMatrix> HoldImage(VLMatrix* image) {
    if (image->GetRefCount() > 0) return VLRef<VLMatrix>(image);
    return VLMatrix::Clone(*image);
}

}  // namespace

ResultRef DecodePostalCodeArea(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* params, VLMatrix* image,
                               int* formatOverride) {
    if (!image || !area) return ResultRef();
    // The decoders store only a pointer to these lines, so they are declared ahead of any decoder
    // and outlive it.
    PostalProbeLines lines;
    const VLRef<VLMatrix> held = HoldImage(image);
    switch (area->postalKind) {
        case 0:
        case 2: {
            VLRef<QTXMultiStateBarcodeDecoderBase> decoder;
            if (area->postalKind == 0)
                decoder = VLRef<QTXMultiStateBarcodeDecoderBase>(
                    new QTXTwoStateBarcodeDecoder(region, area, params, formatOverride));
            else
                decoder = VLRef<QTXMultiStateBarcodeDecoderBase>(
                    new QTXFourStateBarcodeDecoder(region, area, params, formatOverride));
            decoder->image = held;
            decoder->probeLines = &lines;
            return decoder->Decode();
        }
        case 3: {
            QTXMultiStateBarcodeDecoder decoder(region, area, params, formatOverride);
            decoder.image = held;
            decoder.probeLines = &lines;
            // Handed over empty for the decoder to fill; if it sets nothing, the caller gets an
            // empty reference.
            ResultRef result;
            decoder.DecodeMultiState(&result);
            return result;
        }
        default:
            return ResultRef();
    }
}

void DecodePostBarcodeByScanLines(std::vector<int>* out, int lineCount, VLMatrix* image, QtxImgROI* region,
                                  CImageParameters* params, QTX_CodeArea* area, int* formatOverride) {
    if (!out || !image || lineCount <= 0) return;
    QTXPostBarcodeDecoder decoder(region, area, params, formatOverride);
    decoder.image = HoldImage(image);
    out->reserve(out->size() + static_cast<size_t>(lineCount));
    // Dividing by lineCount + 1 keeps the rows off the borders: 100 rows and 4 lines give rows 20,
    // 40, 60 and 80. With no more rows than lines the step is 0 and each probe reads row 0.
    const int step = image->Rows() / (lineCount + 1);
    PostalRunList runs;
    for (int k = 1; k <= lineCount; ++k) {
        decoder.ProbeRow(k * step, runs);
        out->push_back(static_cast<int>(runs.size()));
    }
}

// No format override applies here, so the decoder starts from the formats in the parameters. No
// probe lines are attached either; the two-state decoder supplies its own.
ResultRef DecodePostalCodeFromReferenceLines(VLMatrix* image, QtxImgROI* region, CImageParameters* params,
                                             QTX_CodeArea* area) {
    if (!image || !area) return ResultRef();
    const VLRef<VLMatrix> held = HoldImage(image);
    if (area->postalReferencePoints.size() == 4) {
        QTXTwoStateBarcodeDecoder decoder(region, area, params, nullptr);
        decoder.image = held;
        return decoder.DecodeReferenceLines(area->postalReferencePoints);
    }
    if (area->postalReferencePoints.size() == 6) {
        QTXFourStateBarcodeDecoder decoder(region, area, params, nullptr);
        decoder.image = held;
        return decoder.DecodeReferenceLines(area->postalReferencePoints);
    }
    return ResultRef();
}

ResultRef DecodeFourStatePostal(QtxImgROI* region, const QTX_CodeArea& area, CImageParameters* params) {
    // No image is attached, so the image size reads as 0 and the stored states are the only input.
    QTXFourStateBarcodeDecoder decoder(region, &area, params, nullptr);
    const std::vector<int> states = area.postalBarStates;
    return decoder.DecodeGivenStates(states);
}

}  // namespace qtx
}  // namespace velorin
