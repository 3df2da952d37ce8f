// Fuzz target: the QR and DataMatrix area complements and the 1D bar restoration on a small
// grey image with hostile records. Layout: width, height (16..96 each), four area corners
// (x, y bytes scaled into the image), module size, then per QR slot a centre (two bytes), a
// half side (byte), a score and a quality byte; per slot two edge segments (four bytes and a
// support byte each); four DataMatrix side types (byte mod 7); scan top, scan bottom and peak
// class bytes; then the pixels row by row (missing ones light).
#include <cstddef>
#include <cstdint>

#include "decode/CodeAreaDecodeUnit.h"
#include "decode/DataMatrixAreaComplement.h"
#include "decode/OnedBarRestoration.h"
#include "decode/QRAreaComplement.h"
#include "fuzz/FuzzInput.h"
#include "imaging/Binarization.h"

using velorin::VLMatrix;
using velorin::VLRef;
using namespace velorin::qtx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const int width = 16 + in.Byte() % 81, height = 16 + in.Byte() % 81;
    auto x = [&](uint8_t b) { return b * (width - 1) / 255; };
    auto y = [&](uint8_t b) { return b * (height - 1) / 255; };
    VLPoint_<int> corners[4];
    for (VLPoint_<int>& c : corners) {
        c.x = x(in.Byte());
        c.y = y(in.Byte());
    }
    const float moduleSize = static_cast<float>(in.Byte()) / 8.0f - 1.0f;
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(width, height));
    area->SetCorners(corners);
    area->moduleSize = moduleSize;
    for (CodeAreaSideRecord& r : area->cornerEvidence) {
        const int cx = x(in.Byte()), cy = y(in.Byte()), h = in.Byte() % 32;
        const VLPoint_<int> c[4] = {{cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy + h}, {cx - h, cy + h}};
        for (int k = 0; k < 4; ++k) r.corners[k] = c[k];
        r.centreX = static_cast<float>(cx);
        r.centreY = static_cast<float>(cy);
        r.moduleSize = h > 0 ? 2.0f * h / 7.0f : -1.0f;
        r.score = in.Byte();
        r.patternConfidence = in.Byte();
    }
    for (CodeAreaLineRecord& r : area->timingRecords) {
        r.start = VLPoint_<int>(x(in.Byte()), y(in.Byte()));
        r.end = VLPoint_<int>(x(in.Byte()), y(in.Byte()));
        r.score = static_cast<int8_t>(in.Byte());
    }
    for (CodeAreaSideBorder& b : area->sideBorders) b.type = in.Byte() % 7;
    const int scanTop = y(in.Byte()), scanBottom = y(in.Byte());
    const uint8_t peakClass = in.Byte() % 3;

    const double white = 255.0;
    VLRef<VLMatrix> grey(new VLMatrix(height, width, CV_8UC1, &white, true));
    const uint8_t* pixels = in.Rest();
    const size_t available = in.RestSize();
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const size_t i = static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col);
            if (i < available) grey->Ptr<uint8_t>(row)[col] = pixels[i];
        }

    QTX_CodeArea qrArea = *area;
    QRAreaComplement(grey, &qrArea, nullptr).Run();
    QTX_CodeArea dmArea = *area;
    DataMatrixAreaComplement(grey, &dmArea, nullptr, moduleSize).Run();

    VLRef<CImageParameters> params(new CImageParameters());
    VLRef<CodeAreaDecodeUnit> unit(new CodeAreaDecodeUnit(nullptr, params.Get(), area, 1));
    unit->iScanTop = unit->iOuterTop = std::min(scanTop, scanBottom);
    unit->iScanBottom = unit->iOuterBottom = std::max(scanTop, scanBottom);
    unit->iLightLevel = 220;
    unit->iDarkLevel = 30;
    unit->peakClass = peakClass;
    unit->codeArea.moduleSize = moduleSize;
    VLRef<VLMatrix> T1 = ThresholdImage(*grey, 60, -1), T2 = ThresholdImage(*grey, 180, -1);
    VLRef<VLMatrix> B = ThresholdImage(*grey, 128, -1);
    RestoreOnedBars(*unit, grey, B, T1, T2);
    KORVATH_FUZZ_CHECK(B && B->Rows() == height && B->Cols() == width);
    return 0;
}
