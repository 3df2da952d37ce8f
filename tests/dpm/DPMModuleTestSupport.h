// Symbols and hand-made dot grids for the module-decision tests: module patterns drawn by zint,
// their module matrices, dot renders and the grid lines that cut a render into its modules.
#pragma once

#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "dpm/DPMModuleSteps.h"

namespace dpmtest {

using velorin::VLMatrix;
using velorin::qtx::DPMDataMatrixDecoder;
using velorin::qtx::DPMGridLine;

typedef std::vector<std::string> Pattern;  // '#' a dark module

// zint -b DATAMATRIX -d "DPM 2026": 14 x 14.
inline const Pattern& Dpm2026() {
    static const Pattern p = {"#.#.#.#.#.#.#.", "#.###.#...####", "#.#.#...####..", "#..#.#....##.#",
                              "#.#.##.###....", "##.###....#..#", "#.#..##...#.#.", "#..##.#.##..##",
                              "#.###....##...", "#########.##.#", "###.###.#..##.", "###.....#....#",
                              "#..#.#...#....", "##############"};
    return p;
}

// zint -b DATAMATRIX --vers=25 -d "A1": 8 x 18.
inline const Pattern& RectangularA1() {
    static const Pattern p = {"#.#.#.#.#.#.#.#.#.", "#....#.##.#...#.##", "###..##....##.#...",
                              "#.#.##.#####.##.##", "#.##.###.#..###...", "#.##.#...##.....##",
                              "#..##...####......", "##################"};
    return p;
}

inline VLMatrix ModuleMatrix(const Pattern& p) {
    VLMatrix m;
    m.Mat() = cv::Mat(static_cast<int>(p.size()), static_cast<int>(p[0].size()), CV_8UC1, cv::Scalar(255));
    for (size_t r = 0; r < p.size(); ++r)
        for (size_t c = 0; c < p[r].size(); ++c)
            if (p[r][c] == '#') m.Mat().at<uint8_t>(static_cast<int>(r), static_cast<int>(c)) = 0;
    return m;
}

inline bool SameModules(const VLMatrix& a, const VLMatrix& b) {
    return a.Rows() == b.Rows() && a.Cols() == b.Cols() && cv::countNonZero(a.Mat() != b.Mat()) == 0;
}

// Dark modules as dots of the given diameter (grey 60 on 200), module (r, c) centred at
// margin + (c + 0.5) pitch.
inline cv::Mat RenderDots(const Pattern& p, int pitch, int margin, int dot) {
    const int rows = static_cast<int>(p.size()), cols = static_cast<int>(p[0].size());
    const int k = 4;  // drawn large, then shrunk: smooth dot edges
    cv::Mat big(k * (2 * margin + rows * pitch), k * (2 * margin + cols * pitch), CV_8UC1, cv::Scalar(200));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (p[r][c] == '#')
                cv::circle(big, cv::Point(k * margin + k * pitch * c + k * pitch / 2, k * margin + k * pitch * r + k * pitch / 2),
                           k * dot / 2, cv::Scalar(60), -1, cv::LINE_AA);
    cv::Mat out;
    cv::resize(big, out, cv::Size(big.cols / k, big.rows / k), 0, 0, cv::INTER_AREA);
    return out;
}

// Module columns and rows of a render: line i between margin + i pitch and margin + (i + 1) pitch.
inline void SetGridLines(DPMDataMatrixDecoder& d, int rows, int cols, int pitch, int margin, int width, int height) {
    d.gridLines.assign(2, std::vector<DPMGridLine>());
    for (int j = 0; j < cols; ++j) {
        DPMGridLine l;
        const int x = margin + j * pitch;
        l.firstBorder = velorin::VL_LineSegmentEnhanced(VLPoint_<int>(x, 0), VLPoint_<int>(x, height - 1));
        l.secondBorder = velorin::VL_LineSegmentEnhanced(VLPoint_<int>(x + pitch, 0), VLPoint_<int>(x + pitch, height - 1));
        d.gridLines[0].push_back(l);
    }
    for (int i = 0; i < rows; ++i) {
        DPMGridLine l;
        const int y = margin + i * pitch;
        l.firstBorder = velorin::VL_LineSegmentEnhanced(VLPoint_<int>(0, y), VLPoint_<int>(width - 1, y));
        l.secondBorder = velorin::VL_LineSegmentEnhanced(VLPoint_<int>(0, y + pitch), VLPoint_<int>(width - 1, y + pitch));
        d.gridLines[1].push_back(l);
    }
}

}  // namespace dpmtest
