// Bytes -> a small grey image, binarized -> its contours through the DataBar contour test, the
// accepted ones and byte-given bar records as DataBar blocks -> the DataBar contour locator.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "FuzzGreyImage.h"
#include "FuzzInput.h"
#include "blocks/ConnBlockRecords.h"
#include "contour/ContourIndexes.h"
#include "databar/DataBarContourClassifier.h"
#include "databar/DataBarContourLocator.h"
#include "params/ImageParameters.h"
#include "region/QtxImgROI.h"

// Builds a region by hand around a thresholded image, then drives the DataBar stages in order:
// contours, their records, the classifier, the block list, the spatial index and the locator.
// Contour i and record i describe the same shape, so both lists are walked by one index. Accepted
// contours and input-made bars share one block list, which must be complete before it is indexed
// and searched. The checks state what each stage must guarantee.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velorin;
    using namespace velorin::qtx;
    korvath_fuzz::FuzzInput in(data, size);
    const int width = 8 + in.Byte() % 160, height = 8 + in.Byte() % 120;
    const int threshold = in.Byte();
    // Hostile bar records: corners, centre, length and angle straight from the input.
    std::vector<CodeConnBlock> extra(in.Byte() % 8);
    for (CodeConnBlock& b : extra) {
        // The remainder keeps the sign, so corners span -399 to 399 and can lie outside the image,
        // while the centre below stays inside it.
        for (VLPoint_<int>& c : b.corners) c = VLPoint_<int>(in.I16() % 400, in.I16() % 400);
        b.centre = VLPoint_<int>(in.Byte() % width, in.Byte() % height);
        b.length = in.I16();
        b.angle = in.I16() % 400;
        b.isWide = in.Byte() & 1;
    }
    VLRef<VLMatrix> grey = korvath_fuzz::GreyImageField(in, width, height, 1 + static_cast<int>(size % 3));
    VLRef<VLMatrix> binary(new VLMatrix());
    cv::threshold(grey->Mat(), binary->Mat(), threshold, 255, cv::THRESH_BINARY);
    binary->SetBinary(true);

    VLRef<CImageParameters> params(new CImageParameters());
    VLRef<QtxImgROI> region(new QtxImgROI("fuzz", VLRect{0, 0, binary->Cols(), binary->Rows()}, params));
    region->m_binaryImage = binary;
    region->m_width = binary->Cols();
    region->m_height = binary->Rows();
    const ContourSet& contours = region->GetContourSet(true);
    ContourInfoList& records = region->GetContourInfos();
    QTXDataBarContourClassifier classifier(region.Get());
    // The cap of 512 bounds the work and keeps the index products below within int range.
    const int n = static_cast<int>(std::min({contours.size(), records.size(), size_t(512)}));
    for (int i = 0; i < n; ++i) {
        region->ComputeContourInfo(i);
        records[static_cast<size_t>(i)].typeFlags |= 0x800u;
        int side = -1, direction = 0;
        classifier.JudgeDataBarPatternContour(records, i, contours, &side, &direction);
        const uint32_t flags = records[static_cast<size_t>(i)].typeFlags;
        // The candidate bit set above must end up alone (accepted) or cleared (rejected): 0x800
        // and 0x001 pass, 0x801 fails.
        KORVATH_FUZZ_CHECK(flags == 0x800u || !(flags & 0x800u));
        if (flags == 0x800u) {
            // Side starts at -1, so accepting a contour without writing its side fails here.
            KORVATH_FUZZ_CHECK(side >= 0 && side <= 3 && direction >= 0 && direction <= 179);
            region->m_dataBarBlocks.push_back(BuildDataBarBlock(records[static_cast<size_t>(i)], i, side, direction));
        }
        // Any pair of indices of the contour, in or out of range.
        ContourPoints middle;
        const int size_i = static_cast<int>(contours[static_cast<size_t>(i)].size());
        // The first index runs from -1 to size_i, the second from 0 to size_i. With i = 1 and four
        // points both are 4, one past the end. The added terms also keep the divisor above zero
        // for an empty contour.
        QTXDataBarContourClassifier::ExtractSideMiddlePoints(contours[static_cast<size_t>(i)], middle,
                                                             (i * 7919) % (size_i + 2) - 1, (i * 104729) % (size_i + 1));
        KORVATH_FUZZ_CHECK(middle.size() <= 2 * static_cast<size_t>(size_i));
    }
    region->m_dataBarBlocks.insert(region->m_dataBarBlocks.end(), extra.begin(), extra.end());
    region->m_blockIndex = VLRef<VLSpatialIndexOfPolygons>(new VLSpatialIndexOfPolygons(binary->Rows(), binary->Cols(), 4));
    InsertBlocksToSpatialIndex(*region->m_blockIndex, region->m_dataBarBlocks, records, 1, nullptr);
    CodeAreaRefList areas;
    BuiltinLocateDataBarZones(&areas, region.Get());
    // Areas must come largest first; ties pass, and so do lists of none or one.
    for (size_t k = 1; k < areas.size(); ++k) KORVATH_FUZZ_CHECK(areas[k - 1]->GetArea() >= areas[k]->GetArea());
    return 0;
}
