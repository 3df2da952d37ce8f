// Shared helpers of the deformation tests: a bare line-grid frame, areas and the bent fixtures.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "deform/ResistDeformationDataMatrix.h"

namespace deformtest {

using velorin::VLMatrix;
using velorin::VLRef;
using velorin::qtx::DeformationResistingModeEntry;
using velorin::qtx::QTX_CodeArea;
using velorin::qtx::ResistDeformationByLines;

// The frame alone, stage 1 only.
struct Frame : ResistDeformationByLines {
    Frame(const VLMatrix& image, const QTX_CodeArea& area, int scale, int mode, float m)
        : ResistDeformationByLines(image, area, scale, DeformationResistingModeEntry(mode, 0), nullptr, m, nullptr) {}
};

// The array reference accepts exactly four corners; the tests list them clockwise from the top
// left.
inline QTX_CodeArea Area(const VLPoint_<int> (&c)[4], int group = 4) {
    QTX_CodeArea area(1000, 1000);
    area.SetCorners(c);
    area.formatContainer.locatedFormatGroup = group;
    return area;
}

// Width comes first here but VLMatrix takes rows first, so the two are swapped on the way in.
inline VLRef<VLMatrix> Grey(int width, int height, int value) {
    VLRef<VLMatrix> m(new VLMatrix(height, width, CV_8UC1));
    m->Mat().setTo(value);
    return m;
}

// One bent fixture of tests/data/deform: image, symbology, text, module size and true corners.
struct BentCase {
    std::string file;
    std::string symbology;
    std::string text;
    int module = 0;
    int radius = 0;
    VLPoint_<int> corners[4];
};

// The fixtures listed in tests/data/deform/cases.tsv, or in another list of the same columns.
inline std::vector<BentCase> BentCases(const std::string& list = "cases.tsv") {
    std::vector<BentCase> cases;
    // If the list cannot be opened the loop never runs and the result is empty, so a test must
    // check that it got cases.
    std::ifstream in(std::string(KORVATH_TEST_DATA "/deform/") + list);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, '\t');) f.push_back(cell);
        // Five leading cells plus four x, y pairs make 13. Lines of another length are skipped,
        // but a 13-cell line with text in a numeric column makes stoi or stod throw.
        if (f.size() != 13) continue;
        BentCase c;
        c.file = std::string(KORVATH_TEST_DATA "/deform/") + f[0];
        c.symbology = f[1];
        c.text = f[2];
        c.module = std::stoi(f[3]);
        c.radius = std::stoi(f[4]);
        // Corner i sits in cells 5 + 2i and 6 + 2i, so corner 3 is f[11], f[12]. Adding 0.5 before
        // the truncating cast rounds non-negative values: 41.6 gives 42, 41.4 gives 41.
        for (int i = 0; i < 4; ++i)
            c.corners[i] = VLPoint_<int>(static_cast<int>(std::stod(f[5 + 2 * i]) + 0.5),
                                         static_cast<int>(std::stod(f[6 + 2 * i]) + 0.5));
        cases.push_back(c);
    }
    return cases;
}

// Matches the end of the full path, and the first hit in list order wins. An unknown name gives a
// case with an empty file, which callers test for.
inline BentCase BentCaseNamed(const std::string& name) {
    for (const BentCase& c : BentCases())
        if (c.file.size() >= name.size() && c.file.compare(c.file.size() - name.size(), name.size(), name) == 0) return c;
    return BentCase();
}

// The error code is dropped, so callers have to check the returned image itself.
inline VLRef<VLMatrix> Load(const std::string& path) {
    int error = 0;
    return VLMatrix::LoadFromFile(path.c_str(), &error, 0);
}

}  // namespace deformtest
