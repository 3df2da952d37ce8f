// Grey code-area images of tests/data/onedarea and their binary form.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "tests/oned/OnedLineFixtures.h"

namespace onedtest {

// One line of the index file: corners are x, y pairs in image pixels, and expected holds the
// decoded bytes, not the hex text.
struct AreaFixture {
    std::string name;
    int64_t format = 0;
    std::string expected;
    float moduleSize = 0.0f;
    int corners[4][2] = {};
};

// Fields are split at white space, so none may be empty. A missing index gives an empty list
// rather than an error, so a caller should check that it got fixtures.
inline std::vector<AreaFixture> LoadAreaFixtures() {
    std::vector<AreaFixture> out;
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/onedarea/index.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        AreaFixture f;
        std::string hex;
        fields >> f.name >> f.format >> hex >> f.moduleSize;
        for (auto& c : f.corners) fields >> c[0] >> c[1];
        f.expected = FromHex(hex);
        out.push_back(f);
    }
    return out;
}

// Gives a null reference when the image can't be loaded or has no pixels; test it before use.
inline velorin::VLRef<velorin::VLMatrix> LoadGrey(const std::string& name) {
    const std::string path = std::string(KORVATH_TEST_DATA) + "/onedarea/" + name + ".png";
    int error = 0;
    velorin::VLRef<velorin::VLMatrix> m(velorin::VLMatrix::LoadFromFile(path.c_str(), &error, 2));
    if (error != 0 || !m || m->IsEmpty()) return velorin::VLRef<velorin::VLMatrix>();
    return m;
}

// Expects one 8-bit channel. The threshold is strict: 128 turns to 0 and 129 to 255. The result
// already has the right size and type, so OpenCV writes into its buffer instead of allocating
// another.
inline velorin::VLRef<velorin::VLMatrix> Binarize(const velorin::VLMatrix& grey) {
    velorin::VLRef<velorin::VLMatrix> m(new velorin::VLMatrix(grey.Rows(), grey.Cols(), CV_8UC1));
    cv::threshold(grey.Mat(), m->Mat(), 128, 255, cv::THRESH_BINARY);
    m->SetBinary(true);
    return m;
}

// Width and height are those of the whole image, not of the code. The corners keep the order of
// the index file, and the angle is set to 0 whatever they are.
inline velorin::VLRef<velorin::qtx::QTX_CodeArea> AreaOf(const AreaFixture& f, int width, int height) {
    velorin::VLRef<velorin::qtx::QTX_CodeArea> area(new velorin::qtx::QTX_CodeArea(width, height));
    ::VLPoint_<int> p[4];
    for (int k = 0; k < 4; ++k) p[k] = ::VLPoint_<int>(f.corners[k][0], f.corners[k][1]);
    area->SetCorners(p);
    area->moduleSize = f.moduleSize;
    area->angle = 0;
    return area;
}

}  // namespace onedtest
