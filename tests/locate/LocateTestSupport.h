// Image builders and fixture loading shared by the locator tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "contour/VLContourImg.h"
#include "imaging/VLMatrix.h"
#include "locate/QRLocatorBase.h"
#include "locate/ZoneLocator.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace velorin {
namespace test {

// Draws a QR finder pattern (7 x 7 modules) centred at (cx, cy).
inline void DrawFinderPattern(VLMatrix& m, int cx, int cy, int module) {
    const int h = 7 * module / 2;
    cv::rectangle(m.Mat(), cv::Rect(cx - h, cy - h, 7 * module, 7 * module), cv::Scalar(0), cv::FILLED);
    cv::rectangle(m.Mat(), cv::Rect(cx - h + module, cy - h + module, 5 * module, 5 * module), cv::Scalar(255),
                  cv::FILLED);
    cv::rectangle(m.Mat(), cv::Rect(cx - h + 2 * module, cy - h + 2 * module, 3 * module, 3 * module), cv::Scalar(0),
                  cv::FILLED);
}

// Reads a bitmap (P4) fixture as a binary image, 0 dark and 255 light; null
// when it cannot be read.
inline VLRef<VLMatrix> LoadPbm(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return VLRef<VLMatrix>();
    int w = 0, h = 0;
    VLRef<VLMatrix> out;
    if (std::fscanf(f, "P4 %d %d", &w, &h) == 2 && w > 0 && h > 0 && std::fgetc(f) != EOF) {
        out = WhiteImage(h, w);
        std::vector<unsigned char> line(static_cast<size_t>((w + 7) / 8));
        for (int y = 0; y < h && out; ++y) {
            if (std::fread(line.data(), 1, line.size(), f) != line.size()) {
                out.Reset();
                break;
            }
            uint8_t* row = out->Ptr<uint8_t>(y);
            for (int x = 0; x < w; ++x)
                if (line[x / 8] & (0x80 >> (x % 8))) row[x] = 0;
        }
    }
    std::fclose(f);
    return out;
}

// One line of the fixture manifest: the finder centres (top-left, top-right,
// bottom-left) and the symbol's corners, clockwise from the top-left.
struct LocateFixture {
    std::string name;
    float module = 0.0f;
    float finders[3][2] = {};
    float corners[4][2] = {};
};

inline std::vector<LocateFixture> LoadManifest() {
    std::vector<LocateFixture> out;
    FILE* f = std::fopen(KORVATH_TEST_DATA "/locate/manifest.txt", "r");
    if (!f) return out;
    char name[128];
    LocateFixture fx;
    while (std::fscanf(f, "%127s %f", name, &fx.module) == 2) {
        fx.name = name;
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) ok = std::fscanf(f, "%f %f", &fx.finders[i][0], &fx.finders[i][1]) == 2;
        for (int i = 0; i < 4 && ok; ++i) ok = std::fscanf(f, "%f %f", &fx.corners[i][0], &fx.corners[i][1]) == 2;
        if (!ok) break;
        out.push_back(fx);
    }
    std::fclose(f);
    return out;
}

// An upright bar: long sides P0P3 (left) and P1P2 (right).
inline CodeConnBlock Bar(int x, int y, int width, int length, int angle = 0, uint8_t polarity = 1) {
    CodeConnBlock b;
    b.corners[0] = VLPoint_<int>(x, y);
    b.corners[1] = VLPoint_<int>(x + width, y);
    b.corners[2] = VLPoint_<int>(x + width, y + length);
    b.corners[3] = VLPoint_<int>(x, y + length);
    b.centre = VLPoint_<int>(x + width / 2, y + length / 2);
    b.length = length;
    b.width = width;
    b.angle = angle;
    b.isDarkOnLight = polarity == 1;
    b.longSidesFirst = true;
    return b;
}

// A region holding the bars in its first list (and `second` in its second)
// with a block index over their centres.
struct ZoneRegion {
    explicit ZoneRegion(const std::vector<CodeConnBlock>& bars, const std::vector<CodeConnBlock>& second = {}) {
        Install(region, WhiteImage(200, 400));
        region.m_oneDBlocks = bars;
        region.m_postalBlocks = second;
        index = new VLSpatialIndexOfPolygons(200, 400, 4);
        for (size_t i = 0; i < bars.size(); ++i) index->AddItemAtPixel(bars[i].centre.x, bars[i].centre.y, int(i));
        for (size_t i = 0; i < second.size(); ++i)
            index->AddItemAtPixel(second[i].centre.x, second[i].centre.y, int(bars.size() + i));
        qtx::ZoneSearchEntry entry;
        entry.index = index;
        entries.push_back(entry);
        flags.assign(bars.size() + second.size(), 0);
    }
    void Grow(int seed, qtx::ContourBlockZone& zone) {
        qtx::QTXBarcodeZoneContourLocator::AssembleZoneFromBlocks(&region, seed, zone, entries, false, flags.data());
    }

    VLContourImg region;
    VLRef<VLSpatialIndexOfPolygons> index;
    std::vector<qtx::ZoneSearchEntry> entries;
    std::vector<uint8_t> flags;
};

// A 35 x 35 finder-pattern record centred at (cx, cy): corners clockwise from
// the top-left, probes outward from each side's midpoint, module 5, type 1.
inline qtx::QRPatternRecord FinderRecord(int cx, int cy) {
    qtx::QRPatternRecord r;
    r.centre = VLPoint_<int>(cx, cy);
    r.corners[0] = VLPoint_<int>(cx - 17, cy - 17);
    r.corners[1] = VLPoint_<int>(cx + 18, cy - 17);
    r.corners[2] = VLPoint_<int>(cx + 18, cy + 18);
    r.corners[3] = VLPoint_<int>(cx - 17, cy + 18);
    for (int i = 0; i < 4; ++i) {
        r.edges[i] = VL_LineSegmentEnhanced(r.corners[i], r.corners[(i + 1) & 3]);
        const VLPoint_<int> mid = r.edges[i].GetMidPoint();
        r.probes[i] = VL_LineSegmentEnhanced(mid, VLPoint_<int>(2 * mid.x - cx, 2 * mid.y - cy));
        r.sideOrder[i] = static_cast<uint8_t>(i);
    }
    r.moduleSize = 5.0f;
    r.area = 35.0f * 35.0f;
    r.aspectClass = 0;
    r.score = 90;
    r.type = 1;
    return r;
}

}  // namespace test
}  // namespace velorin
