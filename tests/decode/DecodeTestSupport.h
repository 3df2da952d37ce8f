// Units built on a bare image for the decode-stage tests (no region: iScale as given).
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "decode/CodeAreaDecodeUnit.h"
#include "imaging/GeometricTransforms.h"
#include "params/ImageParameters.h"

namespace decodetest {

using namespace velorin;
using namespace velorin::qtx;
// Builds decode units straight from an image and four corners, so a test can run a decode stage
// without a region or a locator. Settings come from AllFormats and an area from MakeArea or
// MakeBox, and MakeUnit joins both with the image. LoadWarped supplies corners and a module size
// for pictures on disk, reading them through LoadFixtureLine.
typedef VLPoint_<int> P;

inline VLRef<CImageParameters> AllFormats() {
    VLRef<CImageParameters> p(new CImageParameters());
    p->SetBarcodeFormatIds(0xFFFFFFFFu);
    p->SetBarcodeFormatIds_2(0xFFFFFFFFu);
    return p;
}

// The area is created as 1000 by 1000 whatever the size of the image it is later paired with.
inline VLRef<QTX_CodeArea> MakeArea(int group, const P c[4], float moduleSize, int angle = 0) {
    VLRef<QTX_CodeArea> a(new QTX_CodeArea(1000, 1000));
    a->SetCorners(c);
    a->formatContainer.locatedFormatGroup = group;
    a->moduleSize = moduleSize;
    a->angle = angle;
    return a;
}

inline VLRef<QTX_CodeArea> MakeBox(int group, int x, int y, int w, int h, float moduleSize, int angle = 0) {
    // Corners are inclusive pixels, clockwise from the top left: x = 10 with w = 5 ends at 14.
    const P c[4] = {P(x, y), P(x + w - 1, y), P(x + w - 1, y + h - 1), P(x, y + h - 1)};
    return MakeArea(group, c, moduleSize, angle);
}

inline VLRef<CodeAreaDecodeUnit> MakeUnit(const VLRef<VLMatrix>& image, const VLRef<QTX_CodeArea>& area,
                                          CImageParameters* params, int scale = 1) {
    VLRef<CodeAreaDecodeUnit> unit(new CodeAreaDecodeUnit(nullptr, params, area, scale));
    // Both fields share one matrix, so a test can compare pointers to see whether a step replaced
    // the image.
    unit->pImgAfterPrePro = image;
    unit->pInitImg = image;
    return unit;
}

inline VLRef<VLMatrix> Grey(int w, int h, int value) {
    // The constructor takes the fill value by address as a double, hence the local copy.
    const double v = value;
    return VLRef<VLMatrix>(new VLMatrix(h, w, CV_8UC1, &v, true));
}

inline P Map(const VLMatrix& t, P p) {
    P out;
    TransformPointPerspective(&p, &out, &t);
    return out;
}

// One line of tests/data/decode/corners.txt.
struct WarpedFixture {
    VLRef<VLMatrix> image;
    VLPoint_<float> corners[4];
    float moduleSize = 0.0f;
};

// The image tests/data/decode/NAME.png, and the fields after NAME on its line of the manifest
// (empty when it has none).
inline VLRef<VLMatrix> LoadFixtureLine(const std::string& manifest, const std::string& name,
                                       std::istringstream& fields) {
    const std::string dir = std::string(KORVATH_TEST_DATA) + "/decode/";
    int error = 0;
    VLRef<VLMatrix> image = VLMatrix::LoadFromFile((dir + name + ".png").c_str(), &error, 0);
    std::ifstream in(dir + manifest);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string n;
        s >> n;
        // The whole first token must match, so a name that merely begins another one is not picked
        // up.
        if (n != name) continue;
        fields.str(line);
        // Steps over the name, so the caller's next read gives the first value.
        fields >> n;
    }
    return image;
}

inline WarpedFixture LoadWarped(const std::string& name) {
    WarpedFixture f;
    std::istringstream s;
    f.image = LoadFixtureLine("corners.txt", name, s);
    // With no manifest line the first read fails and so do the later ones, which leaves moduleSize
    // at 0.
    for (auto& c : f.corners) s >> c.x >> c.y;
    s >> f.moduleSize;
    return f;
}

inline P Rounded(const VLPoint_<float>& p) {
    return P(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
}

}  // namespace decodetest
