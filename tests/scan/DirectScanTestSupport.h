// A region whose binary image is a fixture page (or a drawn row pattern), with the direct-scan
// aggregator over it.
#pragma once

#include <string>
#include <vector>

#include "params/ImageParameters.h"
#include "region/QtxImgROI.h"
#include "scan/DirectScanAggregator.h"

namespace scantest {

using velorin::VLMatrix;
using velorin::VLRef;

// 0 dark, 255 light, by threshold 128.
inline VLRef<VLMatrix> LoadBinary(const std::string& file) {
    int error = 0;
    VLRef<VLMatrix> grey = VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA "/scan/") + file).c_str(), &error, 0);
    if (!grey || grey->IsEmpty()) return VLRef<VLMatrix>();
    VLRef<VLMatrix> binary(new VLMatrix(grey->Rows(), grey->Cols(), 0));
    for (int y = 0; y < grey->Rows(); ++y)
        for (int x = 0; x < grey->Cols(); ++x)
            binary->Ptr<uint8_t>(y)[x] = grey->Ptr<uint8_t>(y)[x] < 128 ? 0 : 255;
    return binary;
}

// A light image with rows y0..y1 painted from left to right by runs starting dark at x0.
inline VLRef<VLMatrix> RowPattern(int width, int height, int x0, int y0, int y1, const std::vector<int>& runs) {
    VLRef<VLMatrix> image(new VLMatrix(height, width, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image->Ptr<uint8_t>(y)[x] = 255;
    for (int y = y0; y <= y1; ++y) {
        int x = x0;
        for (size_t k = 0; k < runs.size(); ++k)
            for (int i = 0; i < runs[k]; ++i, ++x)
                if (x < width) image->Ptr<uint8_t>(y)[x] = k % 2 == 0 ? 0 : 255;
    }
    return image;
}

struct ScanRegion {
    VLRef<CImageParameters> params;
    velorin::qtx::QtxImgROI region;

    ScanRegion(const VLRef<VLMatrix>& binary, uint32_t formats)
        : params(MakeParams(formats)), region("r", velorin::VLRect{0, 0, binary->Cols(), binary->Rows()}, params) {
        region.m_runTimeParameter = new velorin::qtx::CRunTimeParameter();
        region.m_binaryImage = binary;
        region.m_width = binary->Cols();
        region.m_height = binary->Rows();
        region.m_formatIds = formats;
        region.m_scale = 1;
    }
    static VLRef<CImageParameters> MakeParams(uint32_t formats) {
        VLRef<CImageParameters> p(new CImageParameters());
        p->SetBarcodeFormatIds(formats);
        p->SetBarcodeFormatIds_2(0);
        return p;
    }
};

}  // namespace scantest
