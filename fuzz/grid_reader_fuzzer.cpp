// Fuzz target: a small grey image and a located quadrilateral through the multi-format reader
// (QR, DataMatrix, Aztec and Micro QR samplers and decoders). Layout: width, height (16..96
// each), four corners (x, y bytes scaled into the image), module size, format byte (bit 0 QR,
// bit 1 DataMatrix, bit 2 the other DataMatrix family too, bit 3 ECC 000-140 first, bit 4 QR
// Model 1, bit 5 the finder evidence at the corners, bit 6 Aztec, bit 7 Micro QR), then the
// pixels row by row (missing ones light).
#include <cstddef>
#include <cstdint>

#include "decode/MultiFormatReader.h"
#include "modules/QTXModuleLoader.h"
#include "fuzz/FuzzInput.h"
#include "modules/QTXModuleLoader.h"

using velorin::VLMatrix;
using velorin::VLRef;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The Micro QR reader samples and decodes through the module function table.
    static const bool bound = (velorin::qtx::QTXModuleLoader::GetInstance().BindModuleFunctions(), true);
    (void)bound;
    korvath_fuzz::FuzzInput in(data, size);
    const int width = 16 + in.Byte() % 81, height = 16 + in.Byte() % 81;
    VLPoint_<int> corners[4];
    for (VLPoint_<int>& c : corners) {
        c.x = in.Byte() * (width - 1) / 255;
        c.y = in.Byte() * (height - 1) / 255;
    }
    const float moduleSize = 1.0f + static_cast<float>(in.Byte() % 64) / 4.0f;
    const uint8_t flags = in.Byte();
    const double white = 255.0;
    VLRef<VLMatrix> grey(new VLMatrix(height, width, CV_8UC1, &white, true));
    VLRef<VLMatrix> binary(new VLMatrix(height, width, CV_8UC1, &white, true));
    const uint8_t* pixels = in.Rest();
    const size_t available = in.RestSize();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            if (i >= available) break;
            grey->Ptr<uint8_t>(y)[x] = pixels[i];
            binary->Ptr<uint8_t>(y)[x] = pixels[i] < 128 ? 0 : 255;
        }
    velorin::qtx::QTX_CodeArea area(width, height);
    area.SetCorners(corners);
    area.moduleSize = moduleSize;
    area.angle = 0;
    area.ecc000To140Enabled = (flags & 4) != 0;
    area.ecc000To140Size = (flags & 8) != 0;
    area.qrModel1 = (flags & 16) != 0;
    if (flags & 32) {
        for (int k : {0, 1, 3}) {
            area.cornerEvidence[k].centreX = static_cast<float>(corners[k].x);
            area.cornerEvidence[k].centreY = static_cast<float>(corners[k].y);
            area.cornerEvidence[k].moduleSize = moduleSize;
            area.cornerEvidence[k].score = 80;
        }
    }
    velorin::qtx::ReaderFormatMasks masks;
    masks.taskFormatMasks[0] = ((flags & 1) ? velorin::qtx::kReaderBitQR : 0) |
                               ((flags & 2) ? velorin::qtx::kReaderBitDataMatrix : 0) |
                               ((flags & 64) ? velorin::qtx::kReaderBitAztec : 0) |
                               ((flags & 128) ? velorin::qtx::kReaderBitMicroQR : 0);
    // The Aztec reader reaches its sampler through the module table.
    velorin::qtx::QTXModuleLoader::GetInstance().BindModuleFunctions();
    VLRef<velorin::qtx::MultiFormatReader> reader(new velorin::qtx::MultiFormatReader(nullptr, &area, nullptr, &masks));
    VLRef<VLMatrix> moduleGrey;
    VLRef<zxing::Result> result = reader->Decode(binary, grey, moduleGrey);
    if (result) {
        KORVATH_FUZZ_CHECK(result->GetConfidence() >= 0 && result->GetConfidence() <= 100);
        (void)result->GetText().size();
    }
    return 0;
}
