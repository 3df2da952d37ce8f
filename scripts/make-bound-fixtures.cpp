// Renders a zint --dump symbol as a warped binary PNG for the bound-detector
// tests and prints the warped corners of the symbol's true border.
// Usage: make-bound-fixtures KIND SCALE ANGLE KEYSTONE BARHEIGHT OUT.png < dump
// KIND 2 a square or rectangular matrix symbol, 1 a linear symbol (one row,
// drawn BARHEIGHT pixels high). Prints "x y" for corners 0..3 (clockwise from
// the top left of the unwarped symbol) on one line.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "FixturePng.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s KIND SCALE ANGLE KEYSTONE BARHEIGHT OUT.png < dump\n", argv[0]);
        return 2;
    }
    const int kind = std::stoi(argv[1]);
    const int scale = std::stoi(argv[2]);
    const double angle = std::stod(argv[3]);
    const double keystone = std::stod(argv[4]);
    const int barHeight = std::stoi(argv[5]);
    std::vector<std::vector<int>> rows;
    for (std::string line; std::getline(std::cin, line);) {
        std::vector<int> bits;
        for (char ch : line) {
            if (ch == ' ') continue;
            const int v = std::stoi(std::string(1, ch), nullptr, 16);
            for (int b = 3; b >= 0; --b) bits.push_back((v >> b) & 1);
        }
        rows.push_back(bits);
    }
    // The dump pads rows to whole nibbles; every symbol used here ends dark.
    size_t width = 0;
    for (const auto& r : rows)
        for (size_t x = 0; x < r.size(); ++x)
            if (r[x]) width = std::max(width, x + 1);
    if (kind == 2 && rows.size() > 1 && width < rows.size() && rows.size() - width < 4) width = rows.size();
    const int w = static_cast<int>(width) * scale;
    const int h = kind == 1 ? barHeight : static_cast<int>(rows.size()) * scale;
    const int quiet = kind == 1 ? 12 * scale : 4 * scale;
    const int margin = std::max(w, h) / 3 + quiet;
    const int cols = w + 2 * margin, rowsPx = h + 2 * margin;
    cv::Mat flat(rowsPx, cols, CV_8UC1, cv::Scalar(255));
    for (size_t y = 0; y < (kind == 1 ? 1 : rows.size()); ++y)
        for (size_t x = 0; x < width && x < rows[y].size(); ++x)
            if (rows[y][x])
                cv::rectangle(flat,
                              cv::Rect(margin + static_cast<int>(x) * scale, margin + static_cast<int>(y) * scale,
                                       scale, kind == 1 ? barHeight : scale),
                              0, cv::FILLED);

    const cv::Point2f c(cols / 2.0f, rowsPx / 2.0f);
    cv::Mat rot = cv::getRotationMatrix2D(c, angle, 1.0);
    cv::Mat H = cv::Mat::eye(3, 3, CV_64F);
    rot.copyTo(H(cv::Rect(0, 0, 3, 2)));
    if (keystone != 0.0) {
        const float k = static_cast<float>(keystone * std::min(cols, rowsPx));
        std::vector<cv::Point2f> src = {{0, 0}, {float(cols), 0}, {float(cols), float(rowsPx)}, {0, float(rowsPx)}};
        std::vector<cv::Point2f> dst = {{k, k * 0.5f}, {float(cols) - k * 0.3f, 0}, {float(cols), float(rowsPx)},
                                        {k * 0.5f, float(rowsPx) - k * 0.4f}};
        H = cv::getPerspectiveTransform(src, dst) * H;
    }
    cv::Mat warped;
    cv::warpPerspective(flat, warped, H, flat.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    cv::threshold(warped, warped, 127, 255, cv::THRESH_BINARY);
    if (!WritePng(warped, argv[6])) return 1;

    // OpenCV puts pixel centres on whole coordinates: the symbol's border runs
    // half a pixel before its first pixel centre.
    const float o = static_cast<float>(margin) - 0.5f;
    std::vector<cv::Point2f> pts = {{o, o}, {o + w, o}, {o + w, o + h}, {o, o + h}};
    std::vector<cv::Point2f> out;
    cv::perspectiveTransform(pts, out, H);
    for (const cv::Point2f& p : out) std::printf("%.2f %.2f ", p.x, p.y);
    std::printf("\n");
    return 0;
}
