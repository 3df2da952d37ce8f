// Bytes -> a grey image of fuzzed size (a byte-chosen dot grid, solid or ring dots, with loose pixels
// and noise) and a fuzzed rectified area (bounds, solid sides, pitches, dot sizes, marks or none) ->
// the dot-grid fitting. Whatever the unit, the fitting ends with two line lists whose outermost
// borders lie inside the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "dpm/DPMGridSteps.h"
#include "fuzz/FuzzInput.h"

// Draws a dot grid, builds a unit and a rectified area directly from bytes instead of running the
// earlier steps, and fits grid lines to them. The drawn pitch and dot size are not passed on: the
// unit gets its own fuzzed values, so image and description may disagree. The bounds feed the
// quad, the side lines and cornerBounds alike. Only the outermost borders and the line count are
// checked afterwards.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velorin;
    using namespace velorin::qtx;
    if (size < 16) return 0;
    korvath_fuzz::FuzzInput in(data, size);
    const int flags = in.Byte();
    const int width = 16 + in.Byte() % 185, height = 16 + in.Byte() % 185;
    const int pitch = 2 + in.Byte() % 24, dot = 1 + in.Byte() % pitch;
    const int light = 120 + in.Byte() % 136, dark = in.Byte() % 120;
    const int x0 = in.Byte() % 40, y0 = in.Byte() % 40;
    cv::Mat grey(height, width, CV_8UC1, cv::Scalar(light));
    // Only cells that fit whole are drawn, so a start of 39 in an image 16 wide leaves it without
    // dots.
    for (int y = y0; y + pitch <= height; y += pitch)
        for (int x = x0; x + pitch <= width; x += pitch) {
            // With flags 1, pitch 10 and both starts 0, the first row keeps x = 0 and 10, skips 20
            // and 30, and keeps 40.
            if ((flags & 1) && (((x * 7 + y * 3) / pitch + flags) & 2)) continue;
            const cv::Point c(x + pitch / 2, y + pitch / 2);
            cv::circle(grey, c, dot / 2, cv::Scalar(dark), -1, cv::LINE_AA);
            if (flags & 2) cv::circle(grey, c, dot / 5, cv::Scalar(light), -1);
        }
    // Stops early to keep bytes for the unit's fields: a pixel takes three, so at least 22 remain
    // after the last one.
    for (int k = 0; k < 80 && in.RestSize() > 24; ++k) {
        const int x = in.Byte() % width, y = in.Byte() % height;
        grey.at<uint8_t>(y, x) = in.Byte();
    }
    if (flags & 4) cv::GaussianBlur(grey, grey, cv::Size(3, 3), 1.0);

    VLRef<VLMatrix> gray(new VLMatrix());
    gray->Mat() = grey;
    VLRef<VLMatrix> binary(new VLMatrix());
    // The midpoint parts even the closest levels: 120 and 119 give 119, and only values above it
    // turn white.
    cv::threshold(grey, binary->Mat(), (light + dark) / 2, 255, cv::THRESH_BINARY);
    VLRef<QTX_CodeArea> code(new QTX_CodeArea(width, height));
    code->dotSize(0) = in.Byte() % 16;
    code->dotSize(1) = in.Byte() % 16;
    if (flags & 8) code->markPoints().emplace_back(width / 2, height / 2);
    DPMCodeAreaUnit unit(binary, gray, nullptr, code, nullptr);
    unit.dotSize = static_cast<float>(in.Byte() % 24) * 0.5f;
    for (int32_t& p : unit.sidePitch) p = in.Byte() % 40;
    unit.codeAreaHasNoMarks = code->markPoints().empty() ? 1 : 0;
    unit.valleyPairingEnabled = (flags & 16) ? 0 : 1;

    // Bounds as the rectification leaves them: inside the image, possibly degenerate.
    int bx0 = in.Byte() % width, bx1 = in.Byte() % width, by0 = in.Byte() % height, by1 = in.Byte() % height;
    // Bit 5 leaves crossed bounds in the corners and side lines, while cornerBounds is sorted
    // either way: 90 and 30 are stored there as 30, 90.
    if (!(flags & 32)) {
        if (bx0 > bx1) std::swap(bx0, bx1);
        if (by0 > by1) std::swap(by0, by1);
    }
    DPMRectifiedArea area;
    const VLPoint_<int> corners[4] = {{bx0, by0}, {bx1, by0}, {bx1, by1}, {bx0, by1}};
    area.quad.SetCorners(corners);
    area.cornerBounds = {std::min(bx0, bx1), std::max(bx0, bx1), std::min(by0, by1), std::max(by0, by1)};
    // The mask closes the ring: side 3 runs from corner 3 back to corner 0.
    for (int i = 0; i < 4; ++i) unit.sideLines.emplace_back(VL_LineSegmentEnhanced(corners[i], corners[(i + 1) & 3]));
    unit.solidSides = {in.Byte() % 4, in.Byte() % 4};
    DPMDataMatrixDecoder decoder(&unit);
    decoder.validRect[0] = in.Byte() % 8;
    // Insets of at most 7 keep the rectangle in order even at the smallest width: 16 gives 7 and
    // 8.
    decoder.validRect[1] = width - 1 - in.Byte() % 8;
    decoder.validRect[2] = in.Byte() % 8;
    decoder.validRect[3] = height - 1 - in.Byte() % 8;

    FitDotGrid(decoder, area);
    KORVATH_FUZZ_CHECK(decoder.gridLines.size() == 2);
    for (int a = 0; a < 2; ++a) {
        const std::vector<DPMGridLine>& lines = decoder.gridLines[static_cast<size_t>(a)];
        // An axis without lines is an accepted outcome.
        if (lines.empty()) continue;
        const int limit = (a == 0 ? width : height) - 1;
        const VL_LineSegmentEnhanced& first = lines.front().firstBorder;
        const VL_LineSegmentEnhanced& last = lines.back().secondBorder;
        KORVATH_FUZZ_CHECK(AxisCoord(first.start, a) >= 0 && AxisCoord(first.end, a) >= 0);
        KORVATH_FUZZ_CHECK(AxisCoord(last.start, a) <= limit && AxisCoord(last.end, a) <= limit);
        KORVATH_FUZZ_CHECK(lines.size() <= 400);
    }
    return 0;
}
