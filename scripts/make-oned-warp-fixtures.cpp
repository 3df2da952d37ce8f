// Renders a linear zint --dump symbol turned and tilted onto a grey page for the 1D
// standardisation tests, and prints what the lines mode would hand over with it.
// Usage: make-oned-warp-fixtures MODULE ANGLE PERSPECTIVE FRAME OUT.png < dump
// MODULE pixels per module; ANGLE the code's direction on the page (degrees clockwise as
// displayed); PERSPECTIVE the fraction by which the code's right end shrinks; FRAME 1 draws a
// long vertical line two modules left of the code.
// Prints one line: the area's corners (x y, clockwise from the code's top left), the number
// of segments, then each segment (x0 y0 x1 y1): both long sides of every bar, the left traced
// downwards and the right upwards as a contour runs, and the frame line last.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "FixturePng.h"

namespace {

cv::Point2d Map(const cv::Mat& h, double x, double y) {
    const double w = h.at<double>(2, 0) * x + h.at<double>(2, 1) * y + h.at<double>(2, 2);
    return {(h.at<double>(0, 0) * x + h.at<double>(0, 1) * y + h.at<double>(0, 2)) / w,
            (h.at<double>(1, 0) * x + h.at<double>(1, 1) * y + h.at<double>(1, 2)) / w};
}

void PrintPoint(const cv::Point2d& p) { std::printf(" %ld %ld", std::lround(p.x), std::lround(p.y)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s MODULE ANGLE PERSPECTIVE FRAME OUT.png < dump\n", argv[0]);
        return 2;
    }
    const double module = std::stod(argv[1]);
    const double angle = std::stod(argv[2]);
    const double perspective = std::stod(argv[3]);
    const bool frameLine = std::stoi(argv[4]) != 0;
    std::vector<int> bits;
    for (std::string line; std::getline(std::cin, line) && bits.empty();)
        for (char ch : line) {
            if (ch == ' ') continue;
            const int v = std::stoi(std::string(1, ch), nullptr, 16);
            for (int b = 3; b >= 0; --b) bits.push_back((v >> b) & 1);
        }
    // The dump pads the row to whole nibbles; a linear symbol ends with a bar.
    while (!bits.empty() && !bits.back()) bits.pop_back();
    if (bits.empty()) return 1;
    // x of every element boundary in pixels of the upright code.
    std::vector<double> edges{0.0};
    for (size_t i = 1; i < bits.size(); ++i)
        if (bits[i] != bits[i - 1]) edges.push_back(static_cast<double>(i) * module);
    edges.push_back(static_cast<double>(bits.size()) * module);

    const double codeW = edges.back(), codeH = std::max(40.0, codeW * 0.3);
    const double quiet = 10 * module;
    const double offX = quiet + 40, offY = std::max(40.0, codeH);

    // Page placement: the code's box turned by the angle about its centre, its right end shrunk.
    const double t = angle * CV_PI / 180.0, ct = std::cos(t), st = std::sin(t);
    const double shrink = perspective * codeH;
    const double src[4][2] = {{0, 0}, {codeW, 0}, {codeW, codeH}, {0, codeH}};
    const double dst[4][2] = {{0, 0}, {codeW, shrink / 2}, {codeW, codeH - shrink / 2}, {0, codeH}};
    std::vector<cv::Point2f> from, to;
    for (int i = 0; i < 4; ++i) {
        from.emplace_back(static_cast<float>(src[i][0]), static_cast<float>(src[i][1]));
        const double dx = dst[i][0] - codeW / 2, dy = dst[i][1] - codeH / 2;
        to.emplace_back(static_cast<float>(ct * dx - st * dy), static_cast<float>(st * dx + ct * dy));
    }
    cv::Mat h = cv::getPerspectiveTransform(from, to);
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (double px : {-quiet - 30, codeW + quiet + 30})
        for (double py : {-offY, codeH + offY}) {
            const cv::Point2d p = Map(h, px, py);
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    const cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, 20 - minX, 0, 1, 20 - minY, 0, 0, 1);
    h = shift * h;
    const int pageW = static_cast<int>(maxX - minX) + 40, pageH = static_cast<int>(maxY - minY) + 40;

    // Drawn at 4x and warped down, for soft edges.
    const int ss = 4;
    cv::Mat upright(static_cast<int>((codeH + 2 * offY) * ss), static_cast<int>((codeW + 2 * offX) * ss), CV_8UC1,
                    cv::Scalar(235));
    for (size_t i = 0; i + 1 < edges.size(); i += 2)
        cv::rectangle(upright, cv::Point(static_cast<int>((edges[i] + offX) * ss), static_cast<int>(offY * ss)),
                      cv::Point(static_cast<int>((edges[i + 1] + offX) * ss) - 1,
                                static_cast<int>((codeH + offY) * ss) - 1),
                      cv::Scalar(25), cv::FILLED);
    const double frameX = -2 * module;
    if (frameLine)
        cv::rectangle(upright, cv::Point(static_cast<int>((frameX + offX) * ss), 0),
                      cv::Point(static_cast<int>((frameX + offX + 2) * ss), upright.rows - 1), cv::Scalar(25),
                      cv::FILLED);
    const cv::Mat toUpright = (cv::Mat_<double>(3, 3) << ss, 0, offX * ss, 0, ss, offY * ss, 0, 0, 1);
    cv::Mat page;
    cv::warpPerspective(upright, page, h * toUpright.inv(), cv::Size(pageW, pageH), cv::INTER_AREA,
                        cv::BORDER_CONSTANT, cv::Scalar(235));
    if (!WritePng(page, argv[5])) return 1;

    for (const auto& c : src) PrintPoint(Map(h, c[0], c[1]));
    const size_t bars = edges.size() / 2;  // the row starts and ends with a bar
    std::printf(" %zu", 2 * bars + (frameLine ? 1 : 0));
    for (size_t i = 0; i + 1 < edges.size(); i += 2) {
        PrintPoint(Map(h, edges[i], 1));
        PrintPoint(Map(h, edges[i], codeH - 1));
        PrintPoint(Map(h, edges[i + 1], codeH - 1));
        PrintPoint(Map(h, edges[i + 1], 1));
    }
    if (frameLine) {
        PrintPoint(Map(h, frameX + 1, 1 - offY));
        PrintPoint(Map(h, frameX + 1, codeH + offY - 1));
    }
    std::printf("\n");
    return 0;
}
