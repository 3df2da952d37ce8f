// Bytes -> the stacked GS1 DataBar decoders. Mode byte: bit 0 picks a small binary image read
// across its rows by the Stacked Omnidirectional and Expanded Stacked area decoders (width and
// height bytes, then one bit a pixel), else rows of element widths (a 0 byte ends a row) through
// the module table's stacked entry for both formats, forwards and backwards.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "databar/DataBarExpandedStacked.h"
#include "databar/DataBarFragmentDecoders.h"
#include "databar/DataBarStacked.h"
#include "imaging/VLMatrix.h"
#include "oned/OnedFormats.h"
#include "oned/StackedRows.h"
#include "params/ImageParameters.h"

using namespace velorin;
using namespace velorin::qtx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 8192) return 0;
    korvath_fuzz::FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    CImageParameters params;
    if (mode & 1) {
        const int width = 8 + in.Byte() % 200, height = 2 + in.Byte() % 64;
        VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1));
        image->Mat().setTo(255);
        // Bits run along rows; each byte covers eight pixels, repeated down (mode bits 1-3) rows.
        const int repeat = 1 + ((mode >> 1) & 7);
        for (int y = 0; y < height; y += repeat)
            for (int x = 0; x < width; x += 8) {
                const uint8_t bits = in.Byte();
                for (int b = 0; b < 8 && x + b < width; ++b)
                    if (bits & (1 << b))
                        for (int r = y; r < std::min(height, y + repeat); ++r) image->Mat().at<uint8_t>(r, x + b) = 0;
            }
        image->SetBinary(true);
        QTX_CodeArea area(width, height);
        const VLPoint_<int> corners[4] = {{0, 0}, {width - 1, 0}, {width - 1, height - 1}, {0, height - 1}};
        area.SetCorners(corners);
        area.moduleSize = 1.0f + (mode >> 4);
        const int directions[2] = {0, 1};
        OnedDecodeControl control;
        control.formatBits = static_cast<int32_t>(oned::kDataBarStackedOmni);
        QTXDataBarStackedDecoder omni(nullptr, &area, &params);
        omni.fragmentDecoder = &DataBarOmnidirectionalFragmentDecoder();
        omni.decodeControl = &control;
        omni.binaryImage = image;
        omni.DecodeInDirections(&params, directions, 1.0f);
        OnedDecodeControl expandedControl;
        expandedControl.formatBits = static_cast<int32_t>(oned::kDataBarExpandedStacked);
        QTXDataBarExpandedStackedDecoder expanded(nullptr, &area, &params);
        expanded.fragmentDecoder = &DataBarExpandedFragmentDecoder();
        expanded.decodeControl = &expandedControl;
        expanded.binaryImage = image;
        expanded.DecodeInDirections(&params, directions, 1.0f);
        return 0;
    }
    std::vector<StackedRow> rows(1);
    while (in.RestSize() > 0 && rows.size() <= 12) {
        const uint8_t w = in.Byte();
        if (w == 0) {
            rows.emplace_back();
            continue;
        }
        rows.back().push_back({static_cast<int32_t>(w % 32) * 10, -1});
    }
    std::vector<int32_t> units;
    for (int format : {0x4000, 0x10000}) DecodeDataBarStacked(&units, nullptr, &params, rows, {}, format);
    return 0;
}
