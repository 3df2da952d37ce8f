// Fixtures of the grid reader tests: the rendered QR and DataMatrix images with their manifest,
// and the located area a locator would hand over for one of them.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "contour/QuadWarp.h"
#include "decode/ModuleSampler.h"
#include "decode/MultiFormatReader.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace test {

struct GridFixture {
    std::string file;
    std::string format;
    std::string text;
    float quad[4][2] = {};     // TL, TR, BR, BL of the symbol's outer edge
    float finders[3][2] = {};  // QR: TL, TR, BL finder centres
    float module = 0.0f;
};

inline std::vector<GridFixture> LoadGridManifest() {
    std::vector<GridFixture> out;
    FILE* f = std::fopen(KORVATH_TEST_DATA "/grids/manifest.tsv", "r");
    if (!f) return out;
    char line[4096];
    while (std::fgets(line, sizeof(line), f)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) fields.push_back(field);
        if (fields.size() != 18) continue;
        GridFixture fx;
        fx.file = fields[0];
        fx.format = fields[1];
        fx.text = fields[2];
        for (int i = 0; i < 8; ++i) fx.quad[i / 2][i % 2] = std::stof(fields[static_cast<size_t>(3 + i)]);
        for (int i = 0; i < 6; ++i) fx.finders[i / 2][i % 2] = std::stof(fields[static_cast<size_t>(11 + i)]);
        fx.module = std::stof(fields[17]);
        out.push_back(fx);
    }
    std::fclose(f);
    return out;
}

inline VLRef<VLMatrix> LoadGrey(const std::string& file) {
    int error = 0;
    VLRef<VLMatrix> m = VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA "/grids/") + file).c_str(), &error, 0);
    return error == 0 ? m : VLRef<VLMatrix>();
}

// 0 dark, 255 light at a fixed cut.
inline VLRef<VLMatrix> Binarise(const VLMatrix& grey, int cut = 128) {
    VLRef<VLMatrix> out(new VLMatrix(grey.Rows(), grey.Cols(), CV_8UC1));
    for (int y = 0; y < grey.Rows(); ++y)
        for (int x = 0; x < grey.Cols(); ++x) out->Ptr<uint8_t>(y)[x] = grey.Ptr<uint8_t>(y)[x] < cut ? 0 : 255;
    return out;
}

// The area as the locators hand it over: the symbol's quadrilateral (for a DataMatrix its upright
// bounding box, as the standard-image crop presents it), the module size and, for QR, the
// finder evidence.
inline VLRef<qtx::QTX_CodeArea> LocatedArea(const GridFixture& fx, int width, int height) {
    VLRef<qtx::QTX_CodeArea> area(new qtx::QTX_CodeArea(width, height));
    VLPoint_<int> corners[4];
    if (fx.format == "QR_CODE") {
        for (int i = 0; i < 4; ++i)
            corners[i] = VLPoint_<int>(static_cast<int>(std::lround(fx.quad[i][0])),
                                       static_cast<int>(std::lround(fx.quad[i][1])));
    } else {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const auto& p : fx.quad) {
            x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]);
            x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
        }
        const int l = static_cast<int>(x0), t = static_cast<int>(y0), r = static_cast<int>(x1), b = static_cast<int>(y1);
        corners[0] = VLPoint_<int>(l, t), corners[1] = VLPoint_<int>(r, t);
        corners[2] = VLPoint_<int>(r, b), corners[3] = VLPoint_<int>(l, b);
    }
    area->SetCorners(corners);
    area->moduleSize = fx.module;
    area->angle = 0;
    if (fx.format == "QR_CODE") {
        // Evidence sits at the area's corners, clockwise from the top-left; the bottom-right one
        // has no finder.
        const int slot[3] = {0, 1, 3};
        for (int i = 0; i < 3; ++i) {
            qtx::CodeAreaSideRecord& ev = area->cornerEvidence[slot[i]];
            ev.centreX = fx.finders[i][0];
            ev.centreY = fx.finders[i][1];
            ev.moduleSize = fx.module;
            ev.score = 80;
        }
    }
    return area;
}

// What the decode stage hands a reader: the area cut out upright (its quiet zone of two modules
// included) with the area's corners and finder evidence moved along.
struct UprightArea {
    VLRef<VLMatrix> grey;
    VLRef<VLMatrix> binary;
    VLRef<qtx::QTX_CodeArea> area;
};

inline UprightArea CutUpright(const GridFixture& fx, const VLMatrix& source) {
    float cx = 0, cy = 0;
    for (const auto& p : fx.quad) cx += p[0] / 4, cy += p[1] / 4;
    int from[8];
    float outer[4][2];
    for (int i = 0; i < 4; ++i) {
        const float dx = fx.quad[i][0] - cx, dy = fx.quad[i][1] - cy, len = std::hypot(dx, dy);
        outer[i][0] = fx.quad[i][0] + dx / len * 2.8f * fx.module;
        outer[i][1] = fx.quad[i][1] + dy / len * 2.8f * fx.module;
        from[2 * i] = static_cast<int>(std::lround(outer[i][0]));
        from[2 * i + 1] = static_cast<int>(std::lround(outer[i][1]));
    }
    const int width = static_cast<int>(std::hypot(outer[1][0] - outer[0][0], outer[1][1] - outer[0][1]));
    const int height = static_cast<int>(std::hypot(outer[3][0] - outer[0][0], outer[3][1] - outer[0][1]));
    UprightArea out;
    out.grey = VLRef<VLMatrix>(new VLMatrix());
    VLMatrix transform;
    int corners[8];
    WarpQuadToRect(&source, from, out.grey.Get(), width, height, &transform, corners, 0, 0);
    out.binary = Binarise(*out.grey);
    GridFixture moved = fx;
    std::vector<VLPoint_<float>> points;
    for (const auto& p : fx.quad) points.emplace_back(p[0], p[1]);
    for (const auto& p : fx.finders) points.emplace_back(p[0], p[1]);
    qtx::MapGridPoints(transform, points);
    for (int i = 0; i < 4; ++i) moved.quad[i][0] = points[i].x, moved.quad[i][1] = points[i].y;
    for (int i = 0; i < 3; ++i) moved.finders[i][0] = points[4 + i].x, moved.finders[i][1] = points[4 + i].y;
    out.area = LocatedArea(moved, out.grey->Cols(), out.grey->Rows());
    return out;
}

// Module (r, c) of an n x n DataMatrix-like square: solid left and bottom sides, alternating top
// and right sides, random modules inside (one draw each, row by row).
inline bool DataMatrixLikeModule(int r, int c, int n, std::mt19937& rng) {
    if (c == 0 || r == n - 1) return true;
    if (r == 0) return c % 2 == 0;
    if (c == n - 1) return (n - 1 - r) % 2 == 0;
    return rng() % 2 == 0;
}

}  // namespace test
}  // namespace velorin
