// A small grey image and a code area through the multi-format 1D scoring, then
// the classic decode of the best-scoring format, one of the two-width codes or
// MSI, and the Pharmacode and Patch Code decoders over the same image. Layout: width, height, four
// corners (x, y bytes), a mode byte, then grey pixels row by row (missing
// pixels are white); the image is binarized at 128 as the decode stage would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "geometry/BarcodeFormatContainer.h"
#include "geometry/CodeArea.h"
#include "matrix/Result.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedEntries.h"
#include "oned/PharmacodeDecoder.h"

using namespace velorin;
using namespace velorin::qtx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 8192) return 0;
    korvath_fuzz::FuzzInput in(data, size);
    const int width = 8 + in.Byte() % 121;
    const int height = 1 + in.Byte() % 48;
    VLPoint_<int> corners[4];
    for (VLPoint_<int>& p : corners) {
        p.x = in.Byte() % (width + 8) - 4;
        p.y = in.Byte() % (height + 8) - 4;
    }
    const uint8_t mode = in.Byte();
    VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image->Ptr<uint8_t>(y);
        for (int x = 0; x < width; ++x) row[x] = in.RestSize() > 0 && in.Byte() < 128 ? 0 : 255;
    }
    image->SetBinary(true);
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(width, height));
    area->SetCorners(corners);
    area->moduleSize = static_cast<float>(mode & 7);
    area->angle = (mode & 8) ? 180 : 0;
    CImageParameters parameters;
    BarcodeFormatContainer formats;
    formats.locatedFormatGroup = (mode & 16) ? LFG_ONED : 33;
    std::vector<OnedFormatScore> scores;
    bool uniform = false;
    DecodeOnedMultiFormat(&scores, nullptr, area.Get(), &parameters, image, formats, &uniform);
    int32_t best = 0x2, bestScore = -1;
    for (const OnedFormatScore& r : scores) {
        const int32_t score = std::max(r.scores[0], r.scores[1]);
        if (score > bestScore) bestScore = score, best = r.format;
    }
    OnedDecodeControl control;
    control.formatBits = best;
    unsigned int directions[2] = {static_cast<unsigned>((mode >> 5) & 1), static_cast<unsigned>((mode >> 6) & 3)};
    OnedInfoRecord info;
    ResetOnedInfoRecord(info);
    ResultRef result;
    DecodeDataBar(&result, nullptr, &parameters, area.Get(), image.Get(), (mode & 128) != 0, &info, 0, 0, 0, 0,
                  directions, reinterpret_cast<const int32_t*>(&control));
    if (result) KORVATH_FUZZ_CHECK(result->samplingConfidence <= 100);

    static const int32_t kMore[6] = {0x8, 0x10, 0x200, 0x100000, 0x200000, 0x10};
    control.formatBits = kMore[(mode >> 1) % 6];
    ResultRef more;
    DecodeDataBar(&more, nullptr, &parameters, area.Get(), image.Get(), (mode & 128) != 0, &info, 0, 0, 0, 0,
                  directions, reinterpret_cast<const int32_t*>(&control));
    if (more) KORVATH_FUZZ_CHECK(more->samplingConfidence <= 100);

    CImageParameters pharmacode;
    pharmacode.SetBarcodeFormatIds_2(4);
    QTXPharmaCodeDecoder pharma(nullptr, area.Get(), &pharmacode);
    pharma.binaryImage = image;
    ResultRef p = pharma.FinishCode((mode & 8) != 0, false);
    if (p) KORVATH_FUZZ_CHECK(p->GetPartialResults().size() == 1);
    DecodePatchCode(nullptr, &parameters, image.Get());
    return 0;
}
