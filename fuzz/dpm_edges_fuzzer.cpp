// Bytes -> a small grey image of dots (a byte-chosen turned lattice with loose dots and noise) and a
// fuzzed candidate (corners that may leave the image, pitches, dot sizes, marks) -> the statistic-
// marks edge refinement, and the decoder's edge refinement followed by the rectification from the
// solid L. Whatever the unit, the steps end, and a rectified image stays within bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "fuzz/DotLatticeImage.h"

#include "dpm/DPMEdgeSteps.h"

namespace {

using velorin::VLMatrix;
using velorin::VLRef;
using velorin::qtx::DPMCodeAreaUnit;
using velorin::qtx::QTX_CodeArea;

// Runs the edge refinement twice on one fuzzed candidate: first on the unit alone, then through a
// decoder, where success leads on to the rectification. Bytes is the one cursor that the entry
// point and MakeUnit share, so what a byte means depends on the reads before it. Reads past the
// end give 0, and the cursor is set back between the runs so that both units come from the same
// bytes.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int Next() { return at < size ? data[at++] : 0; }
};

DPMCodeAreaUnit MakeUnit(const cv::Mat& grey, Bytes& in, int pitch, int dot) {
    VLRef<VLMatrix> gray(new VLMatrix());
    // Cloned so that work on one unit's pixels cannot reach the image the next unit is built from.
    gray->Mat() = grey.clone();
    VLRef<VLMatrix> binary(new VLMatrix());
    // The level is fixed, not taken from the image: a light level of 120 to 128 turns black just
    // as the dark one does.
    cv::threshold(grey, binary->Mat(), 128, 255, cv::THRESH_BINARY);
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(grey.cols, grey.rows));
    VLPoint_<int> corners[4];
    for (VLPoint_<int>& c : corners) {
        // Scales a byte to -20 .. cols + 20. In an image 100 wide, 128 gives 128 * 140 / 255 - 20
        // = 50.
        c.x = in.Next() * (grey.cols + 40) / 255 - 20;
        c.y = in.Next() * (grey.rows + 40) / 255 - 20;
    }
    for (int i = 0; i < 4; ++i) area->dpmCorners[i] = corners[i];
    area->SetCorners(corners);
    area->modulePitch(0) = pitch + in.Next() % 5 - 2;
    area->modulePitch(1) = pitch + in.Next() % 5 - 2;
    area->dotSize(0) = dot;
    area->dotSize(1) = dot + in.Next() % 3;
    area->areaAngle() = in.Next() % 180;
    area->markRegularity() = in.Next() % 101;
    for (int i = 0; i < 4; ++i) {
        area->sideMarkCount(i) = static_cast<uint8_t>(in.Next() % 30);
        area->sideMarkAngle(i) = static_cast<uint8_t>(in.Next() % 180);
    }
    const int marks = in.Next() % 40;
    for (int i = 0; i < marks; ++i)
        area->markPoints().emplace_back(in.Next() * grey.cols / 255, in.Next() * grey.rows / 255);
    DPMCodeAreaUnit unit(binary, gray, nullptr, area, nullptr);
    return unit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velorin;
    using namespace velorin::qtx;
    if (size < 12) return 0;
    Bytes in{data, size};
    const int flags = in.Next();
    const int width = 24 + in.Next() % 177, height = 24 + in.Next() % 177;
    const int pitch = 3 + in.Next() % 18, dot = 1 + in.Next() % pitch;
    const int light = 120 + in.Next() % 136, dark = in.Next() % 120;
    const double angle = (in.Next() % 180) * 3.14159265358979 / 180.0;
    const int n = 2 + in.Next() % 24;
    cv::Mat grey = korvath_fuzz::DotLatticeImage(flags, width, height, pitch, dot, light, dark, angle, n);
    // The noise takes its bytes before the unit does. After the nine header bytes, an input
    // shorter than 129 bytes leaves at most one for MakeUnit, whose other fields then read as 0
    // and put corners at -20.
    for (int k = 0; k < 60 && in.at + 1 < size; ++k) {
        const int x = in.Next() % width, y = in.Next() % height;
        grey.at<uint8_t>(y, x) = static_cast<uint8_t>(255 - grey.at<uint8_t>(y, x));
    }
    if (flags & 4) cv::GaussianBlur(grey, grey, cv::Size(3, 3), 1.0);

    const size_t unitStart = in.at;
    {
        DPMCodeAreaUnit unit = MakeUnit(grey, in, pitch, dot);
        if (unit.RefineQuadEdges()) {
            for (const VLPoint_<int>& p : unit.codeArea->dpmCorners)
                if (std::abs(p.x) > 1000000 || std::abs(p.y) > 1000000) std::abort();
        }
    }
    // Rewinding gives the second run the candidate as it was before the first refinement.
    in.at = unitStart;
    DPMCodeAreaUnit unit = MakeUnit(grey, in, pitch, dot);
    unit.dotSize = static_cast<float>(std::max(unit.codeArea->dotSize(0), unit.codeArea->dotSize(1)));
    unit.SetSidePitches();
    unit.codeAreaHasNoMarks = unit.codeArea->markPoints().empty() ? 1 : 0;
    DPMDataMatrixDecoder decoder(&unit);
    if (!RefineEdges(decoder)) return 0;
    // Taken before Rectify, because the same image field is measured again afterwards.
    const double before = static_cast<double>(unit.grayImage->Cols()) * unit.grayImage->Rows();
    DPMRectifiedArea area;
    VLMatrix t(3, 3, CV_64F);
    t.Mat() = cv::Mat::eye(3, 3, CV_64F);
    if (Rectify(decoder, area, t)) {
        const double after = static_cast<double>(unit.grayImage->Cols()) * unit.grayImage->Rows();
        // The area may grow fourfold plus one pixel: 100 x 100 may become 40001 pixels, no more.
        if (after > 4.0 * before + 1.0 || area.cornerBounds.size() != 4) std::abort();
    }
    return 0;
}
