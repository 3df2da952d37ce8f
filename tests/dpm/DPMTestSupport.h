// Small builders for the DPM stage tests: grey images, units and dot renders.
#pragma once

#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "dpm/DPMCodeAreaUnit.h"

namespace dpmtest {

using velorin::VLMatrix;

using velorin::VLRef;
using velorin::qtx::DPMCodeAreaUnit;
using velorin::qtx::QTX_CodeArea;

inline VLRef<VLMatrix> Grey(const cv::Mat& m) {
    VLRef<VLMatrix> out(new VLMatrix());
    out->Mat() = m.clone();
    return out;
}

inline cv::Mat LoadGrey(const std::string& path) {
    int error = 0;
    VLRef<VLMatrix> m(VLMatrix::LoadFromFile(path.c_str(), &error, 2));
    return (m && error == 0) ? m->Mat().clone() : cv::Mat();
}

inline VLRef<VLMatrix> Filled(int w, int h, int value) { return Grey(cv::Mat(h, w, CV_8UC1, cv::Scalar(value))); }

// A unit over the image with the given corners, pitches, dot sizes and marks; the binarized image
// is a threshold of the grey one.
inline DPMCodeAreaUnit MakeUnit(const VLRef<VLMatrix>& gray, const VLPoint_<int> corners[4], int pitch0, int pitch1,
                                int dot, const std::vector<VLPoint_<int>>& marks = {}) {
    VLRef<VLMatrix> binary(new VLMatrix());
    cv::threshold(gray->Mat(), binary->Mat(), 128, 255, cv::THRESH_BINARY);
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(gray->Cols(), gray->Rows()));
    for (int i = 0; i < 4; ++i) area->dpmCorners[i] = corners[i];
    area->SetCorners(corners);
    area->modulePitch(0) = pitch0;
    area->modulePitch(1) = pitch1;
    area->dotSize(0) = area->dotSize(1) = dot;
    area->markPoints() = marks;
    DPMCodeAreaUnit unit(binary, gray, nullptr, area, nullptr);
    unit.dotSize = static_cast<float>(dot);
    return unit;
}

// Centres of the dark blobs of an image: the marks a locator would report.
inline std::vector<VLPoint_<int>> DotCentres(const cv::Mat& gray, int minArea) {
    cv::Mat bin, labels, stats, centroids;
    cv::threshold(gray, bin, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    const int n = cv::connectedComponentsWithStats(bin, labels, stats, centroids);
    std::vector<VLPoint_<int>> out;
    for (int i = 1; i < n; ++i)
        if (stats.at<int>(i, cv::CC_STAT_AREA) >= minArea)
            out.emplace_back(static_cast<int>(centroids.at<double>(i, 0) + 0.5),
                             static_cast<int>(centroids.at<double>(i, 1) + 0.5));
    return out;
}

}  // namespace dpmtest
