// Dot-grid fitting: grid-line detection, coverage retry, pitch repair, border snapping, extension
// to the code bounds and the whole fit on rectified dot renders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dpm/DPMGridSteps.h"
#include "dpm/DPMMeasures.h"
#include "tests/dpm/DPMTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace dpmtest;

namespace {

// A rectified unit over the image: the code area is the axis-parallel box (x0, y0)-(x1, y1), the
// finder L runs down the left side and along the bottom.
struct RectifiedFixture {
    DPMCodeAreaUnit unit;
    DPMRectifiedArea area;
    DPMDataMatrixDecoder decoder;

    RectifiedFixture(const cv::Mat& grey, int x0, int y0, int x1, int y1, int pitch, int dot, bool marks = true)
        : unit(MakeUnit(Grey(grey), Box(x0, y0, x1, y1).data(), pitch, pitch, dot,
                        marks ? std::vector<VLPoint_<int>>{{x0 + 1, y0 + 1}} : std::vector<VLPoint_<int>>{})),
          decoder(&unit) {
        const std::vector<VLPoint_<int>> c = Box(x0, y0, x1, y1);
        area.quad.SetCorners(c.data());
        area.cornerBounds = {x0, x1, y0, y1};
        for (int i = 0; i < 4; ++i) unit.sideLines.emplace_back(VL_LineSegmentEnhanced(c[i], c[(i + 1) & 3]));
        unit.solidSides = {3, 2};
        unit.clockSides = {0, 1};
        unit.SetSidePitches();
        unit.codeAreaHasNoMarks = marks ? 0 : 1;
        decoder.codeBounds = area.cornerBounds;
        decoder.validRect[0] = 2;
        decoder.validRect[1] = grey.cols - 3;
        decoder.validRect[2] = 2;
        decoder.validRect[3] = grey.rows - 3;
    }

    static std::vector<VLPoint_<int>> Box(int x0, int y0, int x1, int y1) {
        return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    }
};

// Module grid of a DataMatrix-like symbol: solid L on the left and bottom, alternating clock
// tracks on the top and right, a fixed pseudo-random interior.
std::vector<std::vector<bool>> Symbol(int cols, int rows) {
    std::vector<std::vector<bool>> m(static_cast<size_t>(rows), std::vector<bool>(static_cast<size_t>(cols)));
    unsigned s = 12345u;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            s = s * 1103515245u + 12345u;
            bool dark = ((s >> 16) & 1) != 0;
            if (c == 0 || r == rows - 1) dark = true;
            else if (r == 0) dark = c % 2 == 0;
            else if (c == cols - 1) dark = r % 2 == 1;
            m[static_cast<size_t>(r)][static_cast<size_t>(c)] = dark;
        }
    return m;
}

// Round anti-aliased dots (grey 60 on 200) of the given diameter, drawn four times larger and shrunk.
cv::Mat DotRender(const std::vector<std::vector<bool>>& cells, int w, int h, int x0, int y0, int pitch, double dot) {
    const int k = 4;
    cv::Mat big(h * k, w * k, CV_8UC1, cv::Scalar(200));
    for (size_t r = 0; r < cells.size(); ++r)
        for (size_t c = 0; c < cells[r].size(); ++c)
            if (cells[r][c])
                cv::circle(big, cv::Point(static_cast<int>((x0 + (c + 0.5) * pitch) * k), static_cast<int>((y0 + (r + 0.5) * pitch) * k)),
                           static_cast<int>(dot * k / 2), cv::Scalar(60), -1, cv::LINE_AA);
    cv::Mat out;
    cv::resize(big, out, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    return out;
}

std::string Describe(const std::vector<DPMGridLine>& lines, int axis) {
    std::string s;
    for (const DPMGridLine& l : lines)
        s += "[" + std::to_string(AxisCoord(l.firstBorder.start, axis)) + "," +
             std::to_string(AxisCoord(l.secondBorder.start, axis)) + "] ";
    return s;
}

}  // namespace

TEST(DPMDotGridFitting, CleanRenderGivesOneLinePerModuleAtThePitch) {
    struct Case {
        int modules, pitch;
        double dot;
    } cases[] = {{12, 10, 8}, {14, 10, 7}, {16, 12, 9}, {12, 12, 6}, {10, 8, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modules);
        const int x0 = 30, span = c.modules * c.pitch, size = span + 60;
        RectifiedFixture f(DotRender(Symbol(c.modules, c.modules), size, size, x0, x0, c.pitch, c.dot), x0, x0,
                           x0 + span, x0 + span, c.pitch, static_cast<int>(c.dot));
        FitDotGrid(f.decoder, f.area);
        for (int a = 0; a < 2; ++a) {
            SCOPED_TRACE(Describe(f.decoder.gridLines[a], a));
            EXPECT_EQ(static_cast<size_t>(c.modules), f.decoder.gridLines[a].size());
            EXPECT_EQ(c.pitch, f.unit.sidePitch[2 * a]);
        }
    }
}
