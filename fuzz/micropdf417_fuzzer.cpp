// Fuzz target: Micro PDF417 decoding. Byte 0 bit 0 chooses the input:
// - 0, a binary image through the module table's grid decode (detector, RAP columns, layout,
//   codeword columns), then the codeword assembly and regeneration of every detection result.
//   Layout: flags (bit 1 composite, bit 2 no code area), expected composite columns, width
//   (two bytes), height, the area's corners (four signed two-byte values), then row templates:
//   a repeat count and run lengths alternating white and black up to a 0 byte.
// - 1, a candidate grid straight into the assembly: rows, grid width, EC count, a composite
//   byte, then per cell a candidate count (0..3) and per candidate a value (two bytes) and a
//   vote count; then the regeneration of the result.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "geometry/CodeArea.h"
#include "modules/QTXModuleLoader.h"
#include "pdf417/MicroPdf417Decoder.h"
#include "pdf417/MicroPdf417GridDecoder.h"
#include "pdf417/PDF417ResultMetadata.h"
#include "pdf417/SymbolRegeneration.h"

using velorin::VLMatrix;
using velorin::VLRef;
using namespace zxing::pdf417;

namespace {

void CheckMatrix(const VLRef<zxing::BitMatrix>& m, int gridColumns, int rows) {
    if (!m) return;
    KORVATH_FUZZ_CHECK(m->GetHeight() == static_cast<size_t>(rows));
    KORVATH_FUZZ_CHECK(m->GetWidth() == static_cast<size_t>(gridColumns * 17 + (gridColumns < 4 ? 21 : 14)));
}

void FuzzImage(korvath_fuzz::FuzzInput& in) {
    const uint8_t flags = in.Byte();
    const int expectedColumns = in.Byte() % 6;
    const int width = 4 + in.U16() % 509;
    const int height = 2 + in.Byte() % 255;
    const int x0 = in.I16(), y0 = in.I16(), x1 = in.I16(), y1 = in.I16();
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1, &white, true));
    std::vector<std::pair<int, std::vector<int>>> templates;
    while (in.RestSize() > 0 && templates.size() < 256) {
        std::pair<int, std::vector<int>> t{1 + in.Byte() % 16, {}};
        for (uint8_t run = in.Byte(); run != 0 && in.RestSize() > 0; run = in.Byte()) t.second.push_back(run);
        templates.push_back(t);
    }
    for (int y = 0, k = 0; !templates.empty() && y < height; k = (k + 1) % static_cast<int>(templates.size())) {
        const auto& t = templates[static_cast<size_t>(k)];
        for (int r = 0; r < t.first && y < height; ++r, ++y) {
            int x = 0;
            bool black = false;
            for (int run : t.second) {
                for (int i = 0; i < run && x < width; ++i, ++x)
                    if (black) image->Ptr<uint8_t>(y)[x] = 0;
                black = !black;
            }
        }
    }
    velorin::qtx::QTX_CodeArea area(width, height);
    const VLPoint_<int> corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    area.SetCorners(corners);
    area.compositeColumnCount = expectedColumns;
    PDF417CancelRecord cancel;
    velorin::qtx::QTXModuleLoader& loader = velorin::qtx::QTXModuleLoader::GetInstance();
    loader.BindModuleFunctions();
    std::vector<velorin::qtx::ModuleObjectRef> detections;
    velorin::qtx::ModuleObjectRef detector, infoRef;
    loader.DecodeMicroPDF417Grid(&detections, &detector, image, nullptr, &cancel, nullptr,
                                 (flags & 4) ? nullptr : &area, false, &infoRef, (flags & 2) != 0);
    VLRef<zxing::PDF417DecodeInfo> info(dynamic_cast<zxing::PDF417DecodeInfo*>(infoRef.Get()));
    for (const auto& ref : detections) {
        auto* dr = dynamic_cast<DetectionResult*>(ref.Get());
        KORVATH_FUZZ_CHECK(dr != nullptr);
        const int g = dr->GetBarcodeColumnCount();
        KORVATH_FUZZ_CHECK(g == 1 || g == 2 || g == 4 || g == 5);
        KORVATH_FUZZ_CHECK(dr->GetBarcodeRowCount() >= 3 && dr->GetBarcodeRowCount() <= 44);
        CodewordList codewords;
        VLRef<zxing::DecoderResult> d = DecodeMicroPdf417Symbol(*dr, codewords, info, nullptr, &cancel, nullptr);
        if (!d) continue;
        const zxing::PDF417CandidateCell* const* rows = info && info->candidateRows ? info->candidateRows->Data() : nullptr;
        CheckMatrix(RegenerateMicroPdf417Matrix(dr, rows, codewords, g, dr->GetBarcodeRowCount(), 0), g,
                    dr->GetBarcodeRowCount());
    }
}

void FuzzGrid(korvath_fuzz::FuzzInput& in) {
    const int rows = 1 + in.Byte() % 50;
    const int gridWidth = 1 + in.Byte() % 8;
    const int ec = in.Byte() % 64;
    const bool composite = in.Byte() & 1;
    std::vector<BarcodeValue> cells(static_cast<size_t>(rows * gridWidth));
    std::vector<BarcodeValue*> rowPointers;
    for (int r = 0; r < rows; ++r) rowPointers.push_back(&cells[static_cast<size_t>(r * gridWidth)]);
    for (BarcodeValue& cell : cells) {
        const int count = in.Byte() % 4;
        for (int c = 0; c < count; ++c) {
            const int value = in.U16() % 1000;
            const int votes = 1 + in.Byte() % 4;
            for (int v = 0; v < votes; ++v) cell.SetValue(value, 1 + value, 0, 0);
        }
    }
    VLRef<velorin::VLArray<zxing::PDF417CandidateCell*>> candidateRows;
    VLRef<velorin::VLArray<zxing::PDF417CandidateCell>> candidateTable;
    CodewordList codewords;
    VLRef<zxing::DecoderResult> d = AssembleMicroPdf417Codewords(candidateRows, candidateTable, codewords, rows,
                                                                 gridWidth, ec, nullptr, nullptr, rowPointers.data(),
                                                                 nullptr, nullptr, composite);
    if (!d) return;
    KORVATH_FUZZ_CHECK(codewords.size() <= static_cast<size_t>(kMaxMicroPdf417Codewords));
    const int g = gridWidth - 2;
    const int packed = LookupMicroPdf417Layout(g, rows, composite);
    CheckMatrix(RegenerateMicroPdf417Matrix(nullptr, candidateRows->Data(), codewords, g, rows, packed), g, rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    if (in.Byte() & 1)
        FuzzGrid(in);
    else
        FuzzImage(in);
    return 0;
}
