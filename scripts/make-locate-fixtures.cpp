// Renders a zint --dump matrix as a binary image with a known warp, for the
// locator tests. Usage: make-locate-fixtures WIDTH SCALE ANGLE PERSPECTIVE OUT.pbm < dump
// Prints the warped finder-pattern centres (top-left, top-right, bottom-left)
// and the symbol's four corners, as "x y" pairs on one line.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ZintDump.h"

// Draws the dumped modules upright on a white canvas, warps that canvas with one 3x3 matrix and
// writes it as a packed bitmap. The same matrix then maps the known upright points, so the printed
// coordinates follow the drawn symbol. Output to stdout comes only after the image file could be
// opened.
int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s WIDTH SCALE ANGLE PERSPECTIVE OUT.pbm < dump\n", argv[0]);
        return 2;
    }
    int width = std::stoi(argv[1]);
    const int scale = std::stoi(argv[2]);
    const double angle = std::stod(argv[3]);
    const bool perspective = std::stoi(argv[4]) != 0;
    std::vector<std::vector<int>> rows = ReadZintDump(std::cin, width);
    // Width 0: a square symbol as wide as it is high.
    if (width == 0)
        for (auto& r : rows) r.resize(rows.size());
    const int height = static_cast<int>(rows.size());
    // Replaced only now, because ReadZintDump and the row resize both depend on the 0.
    if (width == 0) width = height;
    const int quiet = 4;
    const int side = (std::max(width, height) + 2 * quiet) * scale;
    // The factor exceeds the square root of 2, so a turned square still fits. For 21 modules at
    // scale 4, side is 116, canvas 185 and off 34 + 16 = 50.
    const int canvas = static_cast<int>(side * 1.6);
    const int off = (canvas - side) / 2 + quiet * scale;
    cv::Mat flat(canvas, canvas, CV_8UC1, cv::Scalar(255));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rows[y][x]) cv::rectangle(flat, cv::Rect(off + x * scale, off + y * scale, scale, scale), 0, cv::FILLED);

    // Rotation about the canvas centre, then an optional keystone.
    const cv::Point2f c(canvas / 2.0f, canvas / 2.0f);
    cv::Mat rot = cv::getRotationMatrix2D(c, angle, 1.0);
    cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
    // The rotation is 2x3; the identity's last row completes it, so it can be multiplied with a
    // perspective matrix.
    rot.copyTo(h(cv::Rect(0, 0, 3, 2)));
    if (perspective) {
        const float k = canvas * 0.08f;
        std::vector<cv::Point2f> src = {{0, 0}, {float(canvas), 0}, {float(canvas), float(canvas)}, {0, float(canvas)}};
        std::vector<cv::Point2f> dst = {{k, k}, {float(canvas) - k * 0.3f, 0}, {float(canvas), float(canvas)},
                                        {k * 0.5f, float(canvas) - k}};
        // The right-hand factor acts first: points are rotated, then keystoned.
        h = cv::getPerspectiveTransform(src, dst) * h;
    }
    cv::Mat warped;
    cv::warpPerspective(flat, warped, h, flat.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    // Interpolation leaves grey edge pixels; this forces each one to 0 or 255.
    cv::threshold(warped, warped, 127, 255, cv::THRESH_BINARY);

    FILE* f = std::fopen(argv[5], "wb");
    if (!f) return 1;
    std::fprintf(f, "P4\n%d %d\n", canvas, canvas);
    // P4 packs eight pixels a byte, leftmost in the high bit and 1 for black, with rows padded to
    // whole bytes: 185 pixels take 24.
    std::vector<unsigned char> line((canvas + 7) / 8);
    for (int y = 0; y < canvas; ++y) {
        // Bits are only OR-ed in below, so the previous row must be cleared.
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < canvas; ++x)
            if (warped.at<unsigned char>(y, x) < 128) line[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);

    const float o = static_cast<float>(off), s = static_cast<float>(scale);
    // A finder pattern is 7 modules wide, so its centre lies 3.5 modules in: 50 + 3.5 * 4 = 64 in
    // the example above.
    std::vector<cv::Point2f> pts = {{o + 3.5f * s, o + 3.5f * s},
                                    {o + (width - 3.5f) * s, o + 3.5f * s},
                                    {o + 3.5f * s, o + (height - 3.5f) * s},
                                    {o, o},
                                    {o + width * s, o},
                                    {o + width * s, o + height * s},
                                    {o, o + height * s}};
    std::vector<cv::Point2f> out;
    cv::perspectiveTransform(pts, out, h);
    for (const cv::Point2f& p : out) std::printf("%.2f %.2f ", p.x, p.y);
    std::printf("\n");
    return 0;
}
