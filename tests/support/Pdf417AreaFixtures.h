// The rendered PDF417 symbols of tests/data/pdf417areas with their true corners, and the test
// that a located quadrilateral covers one.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"

namespace pdf417areas {

struct Fixture {
    std::string file;
    std::vector<VLPoint_<int>> corners;  // clockwise from the symbol's top-left
};

inline std::vector<Fixture> Load() {
    std::vector<Fixture> out;
    FILE* f = std::fopen(KORVATH_TEST_DATA "/pdf417areas/manifest.txt", "r");
    if (!f) return out;
    char name[128];
    while (std::fscanf(f, "%127s", name) == 1) {
        Fixture fx;
        fx.file = name;
        float x, y;
        for (int k = 0; k < 4 && std::fscanf(f, "%f %f", &x, &y) == 2; ++k)
            fx.corners.emplace_back(velorin::RoundHalfAway(x), velorin::RoundHalfAway(y));
        if (fx.corners.size() != 4) break;
        out.push_back(fx);
    }
    std::fclose(f);
    return out;
}

inline std::string Path(const std::string& file) { return std::string(KORVATH_TEST_DATA "/pdf417areas/") + file; }

// 0 dark, 255 light.
inline velorin::VLRef<velorin::VLMatrix> LoadBinary(const std::string& file) {
    int error = 0;
    velorin::VLRef<velorin::VLMatrix> m(velorin::VLMatrix::LoadFromFile(Path(file).c_str(), &error, 2));
    if (error != 0 || !m || m->IsEmpty()) return velorin::VLRef<velorin::VLMatrix>();
    cv::threshold(m->Mat(), m->Mat(), 128, 255, cv::THRESH_BINARY);
    m->SetBinary(true);
    return m;
}

// Every corner of the symbol lies inside the quadrilateral grown by `slack` pixels.
inline bool Encloses(const VLPoint_<int> quad[4], const std::vector<VLPoint_<int>>& symbol,
                     float slack) {
    std::vector<cv::Point2f> contour;
    for (int k = 0; k < 4; ++k) contour.emplace_back(static_cast<float>(quad[k].x), static_cast<float>(quad[k].y));
    for (const VLPoint_<int>& p : symbol)
        if (cv::pointPolygonTest(contour, cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)), true) <
            -slack)
            return false;
    return true;
}

}  // namespace pdf417areas
