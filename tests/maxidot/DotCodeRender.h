// DotCode grids drawn as images: round dots on white, for the sampler and deblur tests.
#pragma once

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "matrix/BitMatrix.h"

// module: pixels per module; dot: dot diameter in modules; margin: quiet zone in modules;
// angle: degrees the drawing is turned about its centre (the canvas grows to hold it);
// blur: Gaussian sigma in pixels (0 none). corners receive the symbol's outer corners.
inline velorin::VLRef<velorin::VLMatrix> RenderDotGrid(const zxing::BitMatrix& bits, float module, float dot,
                                                       int margin, float angle, float blur,
                                                       VLPoint_<int> corners[4]) {
    const int w = static_cast<int>(bits.GetWidth()), h = static_cast<int>(bits.GetHeight());
    const float W = (w + 2 * margin) * module, H = (h + 2 * margin) * module;
    const float rad = angle * 3.14159265f / 180.0f, c = std::cos(rad), s = std::sin(rad);
    const int cw = static_cast<int>(std::ceil(std::fabs(W * c) + std::fabs(H * s))) + 2;
    const int ch = static_cast<int>(std::ceil(std::fabs(W * s) + std::fabs(H * c))) + 2;
    const int shift = 4;  // sub-pixel bits of cv::circle
    cv::Mat img(ch, cw, CV_8UC1, cv::Scalar(255));
    auto map = [&](float x, float y) {
        const float dx = x - W / 2, dy = y - H / 2;
        return cv::Point2f(cw / 2.0f + dx * c - dy * s, ch / 2.0f + dx * s + dy * c);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (bits.Get(x, y)) {
                const cv::Point2f p = map((x + margin + 0.5f) * module, (y + margin + 0.5f) * module);
                cv::circle(img, cv::Point(cvRound(p.x * (1 << shift)), cvRound(p.y * (1 << shift))),
                           cvRound(dot * module * 0.5f * (1 << shift)), cv::Scalar(0), cv::FILLED, cv::LINE_AA, shift);
            }
    if (blur > 0.0f) cv::GaussianBlur(img, img, cv::Size(0, 0), blur);
    const float xy[4][2] = {{0, 0}, {static_cast<float>(w), 0}, {static_cast<float>(w), static_cast<float>(h)},
                            {0, static_cast<float>(h)}};
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f p = map((xy[i][0] + margin) * module, (xy[i][1] + margin) * module);
        corners[i] = VLPoint_<int>(cvRound(p.x), cvRound(p.y));
    }
    velorin::VLRef<velorin::VLMatrix> out(new velorin::VLMatrix());
    out->m_mat = img;
    return out;
}

// 0 below the threshold, 255 otherwise.
inline velorin::VLRef<velorin::VLMatrix> ThresholdDots(const velorin::VLMatrix& grey, int threshold = 128) {
    velorin::VLRef<velorin::VLMatrix> out(new velorin::VLMatrix());
    cv::threshold(grey.m_mat, out->m_mat, threshold - 1, 255, cv::THRESH_BINARY);
    return out;
}
