// Fuzz target: a binary image through the PDF417 detection driver (start/stop patterns, the
// turned retry, row-indicator metadata, codeword columns) and the row numbering after it.
// Layout: width (two bytes), height, the search rectangle (four signed two-byte values), flags
// (bit 0 no cancel record, bit 1 no code area), then row templates: a repeat count and run
// lengths alternating white and black up to a 0 byte; the templates fill the rows in turn.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "geometry/CodeArea.h"
#include "pdf417/Pdf417DecodeParameters.h"

using velorin::VLMatrix;
using velorin::VLRef;
using namespace zxing::pdf417;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const int width = 8 + in.U16() % 1017;
    const int height = 4 + in.Byte() % 253;
    const int rx = in.I16(), ry = in.I16(), rw = in.I16(), rh = in.I16();
    const uint8_t flags = in.Byte();

    struct Template {
        int repeat;
        std::vector<int> runs;
    };
    std::vector<Template> templates;
    while (in.RestSize() > 0 && templates.size() < 512) {
        Template t{1 + in.Byte() % 16, {}};
        for (uint8_t run = in.Byte(); run != 0 && in.RestSize() > 0; run = in.Byte()) t.runs.push_back(run);
        templates.push_back(t);
    }
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1, &white, true));
    for (int y = 0, k = 0; !templates.empty() && y < height; k = (k + 1) % static_cast<int>(templates.size())) {
        const Template& t = templates[static_cast<size_t>(k)];
        for (int r = 0; r < t.repeat && y < height; ++r, ++y) {
            int x = 0;
            bool black = false;
            for (int run : t.runs) {
                for (int i = 0; i < run && x < width; ++i, ++x)
                    if (black) image->Ptr<uint8_t>(y)[x] = 0;
                black = !black;
            }
        }
    }
    const VLRef<VLMatrix> original = VLMatrix::Clone(*image);

    velorin::qtx::QTX_CodeArea area(width, height);
    const VLPoint_<int> corners[4] = {{rx, ry}, {rx + rw, ry}, {rx + rw, ry + rh}, {rx, ry + rh}};
    area.SetCorners(corners);
    PDF417CancelRecord cancel;
    Pdf417DecodeParameters parameters((flags & 1) ? nullptr : &cancel);
    VLRef<PDF417DetectorResult> detector;
    VLRef<zxing::PDF417DecodeInfo> info;
    const std::vector<VLRef<DetectionResult>> results =
        parameters.DetectSymbols(detector, image, nullptr, nullptr, (flags & 2) ? nullptr : &area, false, info);

    // The caller's image is never turned; the turned copy has its size.
    KORVATH_FUZZ_CHECK(cv::norm(image->Mat(), original->Mat(), cv::NORM_INF) == 0);
    if (detector) {
        KORVATH_FUZZ_CHECK(detector->GetBits()->Rows() == height && detector->GetBits()->Cols() == width);
        KORVATH_FUZZ_CHECK(detector->GetPoints().size() == 1);
    }
    for (const VLRef<DetectionResult>& r : results) {
        KORVATH_FUZZ_CHECK(r->GetBarcodeColumnCount() >= 1 && r->GetBarcodeColumnCount() <= 30);
        KORVATH_FUZZ_CHECK(r->GetBarcodeRowCount() >= 3 && r->GetBarcodeRowCount() <= 90);
        KORVATH_FUZZ_CHECK(r->GetRowHeight() >= 1);
        r->GetAdjustedColumns();  // the row numbering takes what detection hands it
    }
    KORVATH_FUZZ_CHECK(results.empty() || (info && info->columnCount == results.back()->GetBarcodeColumnCount()));
    return 0;
}
