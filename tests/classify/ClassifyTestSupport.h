// Regions, areas and drawings shared by the classifier tests.
#pragma once

#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/CodeArea.h"
#include "geometry/ProbeLine.h"
#include "params/ImageParameters.h"
#include "region/QtxImgROI.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace velorin {
namespace test {

// A region holding the binary image, with default image parameters.
struct TestRegion {
    VLRef<CImageParameters> params;
    VLRef<qtx::QtxImgROI> region;

    explicit TestRegion(const VLRef<VLMatrix>& binary) : params(new CImageParameters()) {
        region = new qtx::QtxImgROI("test", VLRect{0, 0, binary->Cols(), binary->Rows()}, params);
        Install(*region, binary);
    }
};

inline qtx::QTX_CodeArea MakeArea(const VLMatrix& image, const std::vector<VLPoint_<int>>& c, int32_t group) {
    qtx::QTX_CodeArea a(image.Cols(), image.Rows());
    VLPoint_<int> corners[4] = {c[0], c[1], c[2], c[3]};
    a.SetCorners(corners);
    a.formatContainer.locatedFormatGroup = group;
    return a;
}

// One row of runs (first run black) after a white margin, probed from the first black pixel.
inline VL_BinaryImageProbeLine RunsLine(const VLMatrix& img, const std::vector<int>& runs) {
    uint8_t* row = const_cast<VLMatrix&>(img).Ptr<uint8_t>(1);
    int x = 5;
    bool black = true;
    for (int r : runs) {
        for (int i = 0; i < r; ++i) row[x++] = black ? 0 : 255;
        black = !black;
    }
    BinaryProbeLineParams p;
    p.image = &img;
    p.start = VLPoint_<int>(0, 1);
    p.end = VLPoint_<int>(img.Cols() - 1, 1);
    p.startColour = 0;
    return VL_BinaryImageProbeLine(p, 0);
}

// Vertical bars, widths in modules starting with a bar, from (x, top) to bottom.
inline int DrawBars(VLMatrix& m, int x, int top, int bottom, int module, const std::vector<int>& widths) {
    bool bar = true;
    for (int w : widths) {
        if (bar) cv::rectangle(m.Mat(), cv::Rect(x, top, w * module, bottom - top), cv::Scalar(0), cv::FILLED);
        x += w * module;
        bar = !bar;
    }
    return x;
}

}  // namespace test
}  // namespace velorin
