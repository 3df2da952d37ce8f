// Composes zint symbols into one grey scene for the localisation tests and writes it as a
// grey PNG. Usage:
//   make-scene-fixtures OUT.png WIDTH HEIGHT [symbol DUMP COLUMNS X Y SCALE ANGLE BARROWS]...
//                                            [fold Y SHIFT GAP]
// A symbol is placed with its top-left module at (X, Y), SCALE pixels a module, turned by
// ANGLE degrees about its centre; a one-row dump (a linear code) is drawn BARROWS modules
// high. A fold shifts every row from Y down by SHIFT pixels and leaves GAP white rows at Y.
// Prints each symbol's four corners as "x y" pairs, one symbol a line.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <png.h>

#include "ZintDump.h"

namespace {

bool WriteGreyPng(const cv::Mat& m, const char* path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(m.cols);
    image.height = static_cast<png_uint_32>(m.rows);
    image.format = PNG_FORMAT_GRAY;
    return png_image_write_to_file(&image, path, 0, m.data, static_cast<png_int_32>(m.step[0]), nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT.png WIDTH HEIGHT [symbol ...] [fold ...]\n", argv[0]);
        return 2;
    }
    cv::Mat scene(std::stoi(argv[3]), std::stoi(argv[2]), CV_8UC1, cv::Scalar(255));
    for (int a = 4; a < argc;) {
        const std::string kind = argv[a];
        if (kind == "symbol" && a + 7 < argc) {
            std::ifstream dump(argv[a + 1]);
            const int columns = std::stoi(argv[a + 2]);
            const int x0 = std::stoi(argv[a + 3]), y0 = std::stoi(argv[a + 4]), s = std::stoi(argv[a + 5]);
            const double angle = std::stod(argv[a + 6]);
            const int barRows = std::stoi(argv[a + 7]);
            std::vector<std::vector<int>> rows = ReadZintDump(dump, columns);
            if (rows.size() == 1)
                rows.assign(static_cast<size_t>(barRows), rows[0]);
            const int w = static_cast<int>(rows[0].size()) * s, h = static_cast<int>(rows.size()) * s;
            cv::Mat sym(h, w, CV_8UC1, cv::Scalar(255));
            for (size_t y = 0; y < rows.size(); ++y)
                for (size_t x = 0; x < rows[y].size(); ++x)
                    if (rows[y][x]) cv::rectangle(sym, cv::Rect(int(x) * s, int(y) * s, s, s), 0, cv::FILLED);
            // Turned about its centre on a white margin, then pasted darkest-wins.
            const int margin = (w + h) / 2;
            cv::Mat padded(h + 2 * margin, w + 2 * margin, CV_8UC1, cv::Scalar(255));
            sym.copyTo(padded(cv::Rect(margin, margin, w, h)));
            const cv::Point2f c(padded.cols / 2.0f, padded.rows / 2.0f);
            const cv::Mat rot = cv::getRotationMatrix2D(c, angle, 1.0);
            cv::Mat turned;
            cv::warpAffine(padded, turned, rot, padded.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
            const int ox = x0 - margin, oy = y0 - margin;
            for (int y = 0; y < turned.rows; ++y)
                for (int x = 0; x < turned.cols; ++x) {
                    const int X = ox + x, Y = oy + y;
                    if (X < 0 || Y < 0 || X >= scene.cols || Y >= scene.rows) continue;
                    uchar& d = scene.at<uchar>(Y, X);
                    d = std::min(d, turned.at<uchar>(y, x));
                }
            std::vector<cv::Point2f> corners = {{float(margin), float(margin)},
                                                {float(margin + w), float(margin)},
                                                {float(margin + w), float(margin + h)},
                                                {float(margin), float(margin + h)}};
            std::vector<cv::Point2f> out;
            cv::transform(corners, out, rot);
            for (const cv::Point2f& p : out) std::printf("%.1f %.1f ", p.x + ox, p.y + oy);
            std::printf("\n");
            a += 8;
        } else if (kind == "fold" && a + 3 < argc) {
            const int y = std::stoi(argv[a + 1]), shift = std::stoi(argv[a + 2]), gap = std::stoi(argv[a + 3]);
            for (int r = scene.rows - 1; r >= y; --r) {
                for (int x = scene.cols - 1; x >= 0; --x)
                    scene.at<uchar>(r, x) = x - shift >= 0 ? scene.at<uchar>(r, x - shift) : 255;
            }
            for (int r = y; r < std::min(scene.rows, y + gap); ++r) scene.row(r).setTo(cv::Scalar(255));
            a += 4;
        } else {
            std::fprintf(stderr, "bad argument %s\n", argv[a]);
            return 2;
        }
    }
    return WriteGreyPng(scene, argv[1]) ? 0 : 1;
}
