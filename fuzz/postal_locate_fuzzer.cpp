// Bytes -> a small binary page -> the postal statistics mode (bar blocks, line groups, fitting,
// decoding) and the postal direct-scan locator on byte-chosen rows and columns.
#include <cstddef>
#include <cstdint>

#include "params/ImageParameters.h"
#include "postal/PostCodeDirectScanLocator.h"
#include "region/QtxImgROI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velorin;
    using namespace velorin::qtx;
    if (size < 8) return 0;
    const int width = 24 + data[0] % 200, height = 16 + data[1] % 120;
    const bool twoTrack = (data[2] & 1) != 0;
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1, &white, true));
    // Byte 3 picks a bar pitch; later bytes switch single pixels, so pages are bar rows with flaws.
    const int pitch = 2 + data[3] % 6;
    const size_t avail = size - 8;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image->Ptr<uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            const size_t bit = static_cast<size_t>(y) * width + x;
            const bool bar = (x / pitch) % 2 == 0 && y > height / 4 && y < 3 * height / 4;
            const bool flip = avail && ((data[8 + (bit / 8) % avail] >> (bit % 8)) & 1);
            if (bar != flip) row[x] = 0;
        }
    }
    VLRef<CImageParameters> params(new CImageParameters());
    params->SetBarcodeFormatIds(0);
    params->SetBarcodeFormatIds_2(0x1F00000 | (twoTrack ? 0x8 : 0));
    QtxImgROI region("fuzz", VLRect{0, 0, width, height}, params);
    region.m_runTimeParameter = new CRunTimeParameter();
    region.m_binaryImage = image;
    region.m_width = width;
    region.m_height = height;
    region.m_formatIds2 = params->GetBarcodeFormatIds_2();
    region.ReadPostalCodeByStatistic();

    QTXPostCodeDirectScanLocator locator(&region);
    for (int y = -1; y <= height; y += 1 + data[4] % 4) {
        const int x1 = (data[5] + y) % width - 4, x2 = width - 1 - (data[6] + y) % width + 4;
        locator.ScanRow(y, x1, x2);
    }
    return 0;
}
