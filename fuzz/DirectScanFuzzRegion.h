// The region of the direct-scan fuzz targets: a binary image drawn from the input, one bit a
// pixel (repeated when the input runs out), its size and a row segment taken from the first
// four bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/ImageParameters.h"
#include "region/QtxImgROI.h"

struct DirectScanFuzzRegion {
    int width, height, x0, x1;
    velorin::VLRef<velorin::VLMatrix> image;
    velorin::VLRef<CImageParameters> params;
    velorin::qtx::QtxImgROI region;

    // size must be at least 4.
    DirectScanFuzzRegion(const uint8_t* data, size_t size, int maxWidth, int maxHeight, uint32_t formats)
        : width(16 + data[0] % (maxWidth - 16)),
          height(8 + data[1] % (maxHeight - 8)),
          x0(data[2] % width - 8),
          x1(width - 1 - data[3] % width + 8),
          image(Draw(data, size, width, height)),
          params(Params(formats)),
          region("fuzz", velorin::VLRect{0, 0, width, height}, params) {
        region.m_runTimeParameter = new velorin::qtx::CRunTimeParameter();
        region.m_binaryImage = image;
        region.m_width = width;
        region.m_height = height;
        region.m_formatIds = params->GetBarcodeFormatIds();
    }

    static velorin::VLRef<CImageParameters> Params(uint32_t formats) {
        velorin::VLRef<CImageParameters> p(new CImageParameters());
        p->SetBarcodeFormatIds(static_cast<int32_t>(formats));
        return p;
    }

    static velorin::VLRef<velorin::VLMatrix> Draw(const uint8_t* data, size_t size, int width, int height) {
        const double white = 255;
        velorin::VLRef<velorin::VLMatrix> image(new velorin::VLMatrix(height, width, CV_8UC1, &white, true));
        const size_t avail = size - 4;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = image->Ptr<uint8_t>(y);
            for (int x = 0; x < width; ++x) {
                const size_t bit = static_cast<size_t>(y) * width + x;
                if (avail && (data[4 + (bit / 8) % avail] >> (bit % 8)) & 1) row[x] = 0;
            }
        }
        return image;
    }
};
