// Regions, areas and drawings shared by the classifier tests.
#pragma once

#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/CodeArea.h"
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
