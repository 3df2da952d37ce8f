// Bytes -> a small binary image -> its contours -> the QR and DataMatrix
// locators: the finder-pattern search from byte-given corner evidence, the
// alignment-pattern search in a byte-given window, the DataMatrix L test over
// every contour and the QR contour locator over every contour quadrilateral.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "contour/VLContourImg.h"
#include "geometry/CodeArea.h"
#include "locate/AlignmentPatternFinder.h"
#include "locate/DMContourLocator.h"
#include "locate/FinderPatternSearcher.h"
#include "locate/QRContourLocator.h"

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t Next() { return pos < size ? data[pos++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velorin;
    Bytes in{data, size};
    const int width = 8 + in.Next() % 120, height = 8 + in.Next() % 120;
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1, &white, true));
    // One bit per pixel, repeated when the input runs out.
    const size_t bitsStart = in.pos;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image->Ptr<uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            const size_t bit = static_cast<size_t>(y) * width + x;
            const size_t avail = size > bitsStart ? size - bitsStart : 0;
            if (avail && (data[bitsStart + (bit / 8) % avail] >> (bit % 8)) & 1) row[x] = 0;
        }
    }

    // Corner evidence and windows from the input's last bytes.
    Bytes tail{data, size, size > 24 ? size - 24 : 0};
    qtx::QTX_CodeArea area(width, height);
    VLPoint_<int> corners[4];
    for (VLPoint_<int>& c : corners) c = VLPoint_<int>(tail.Next() % width, tail.Next() % height);
    area.SetCorners(corners);
    for (qtx::CodeAreaSideRecord& ev : area.cornerEvidence) {
        ev.centreX = static_cast<float>(tail.Next() % width);
        ev.centreY = static_cast<float>(tail.Next() % height);
        ev.moduleSize = static_cast<float>(tail.Next() % 16) * 0.5f;
        ev.score = tail.Next() % 101;
    }
    for (bool single : {false, true}) {
        qtx::FinderPatternSearcher searcher(image, single);
        bool used = false;
        searcher.Find(area, &used);
    }
    const uint8_t wx = tail.Next(), wy = tail.Next(), ww = tail.Next(), wh = tail.Next();
    zxing::qrcode::AlignmentPatternFinder alignment(image, wx % width, wy % height, ww, wh, (tail.Next() % 16) * 0.5f);
    alignment.Find();

    VLContourImg region;
    region.m_binaryImage = image;
    region.m_width = width;
    region.m_height = height;
    region.m_minDMContourLength = 8;
    region.m_minDMBlockSide = 0;
    const int n = static_cast<int>(region.GetContourSet(true).size());
    for (int c = 0; c < std::min(n, 256); ++c) {
        region.ComputeContourInfo(c);
        region.m_dmBlockIndices.push_back(c);
    }
    qtx::QTXDMContourLocator dm(&region);
    dm.LocateDMBlocks();

    // Every contour's quadrilateral as a QR finder block.
    region.m_formatIds = static_cast<int32_t>(0x44000000u);
    std::vector<VLContourInfo>& infos = region.GetContourInfos();
    for (int c = 0; c < std::min(n, 64); ++c) {
        CodeConnBlock b;
        b.contourIndex = c;
        for (int k = 0; k < 4; ++k) b.corners[k] = VLPoint_<int>(infos[c].corners[k].x, infos[c].corners[k].y);
        b.centre = VLPoint_<int>((b.corners[0].x + b.corners[2].x) / 2, (b.corners[0].y + b.corners[2].y) / 2);
        b.length = infos[c].boundingRect.width;
        b.width = infos[c].boundingRect.height;
        b.score = 80;
        region.m_qrBlocks.push_back(b);
    }
    std::vector<VLRef<qtx::QTX_CodeArea>> areas;
    qtx::QTXQRContourLocator qr(&region);
    qr.GetAssembledQRCodeArea(areas);
    return 0;
}
