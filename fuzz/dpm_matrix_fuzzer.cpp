// Bytes -> a module matrix of fuzzed size (1 to 80 a side) and values (dark, light, uncertain,
// unresolved or any byte) through the DataMatrix decoding of the dot-marked reader, after the
// trimming, turning and finder painting the driver applies; or (mode bit 1) a grey image of up to
// 160 x 160 with fuzzed grid lines (borders crossing anywhere, off the image, parallel or
// degenerate) through the whole module decision. Decoding stays within its attempt bound, and a
// decoded symbol comes with its bit matrix of the matrix's size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "dpm/DPMModuleSteps.h"
#include "fuzz/FuzzInput.h"

namespace {

using korvath_fuzz::FuzzInput;
using velorin::VLMatrix;
using velorin::VLRef;
using velorin::VL_LineSegmentEnhanced;
using namespace velorin::qtx;

// Bit 0 of the first byte picks one of two routes: a ready-made module matrix goes straight to the
// decoder, or a drawn image with fuzzed grid lines goes through the module decision first. On the
// matrix route the other mode bits switch raw values, finder painting, trimming and turning on
// separately, so the decoder also meets matrices that skipped some of these steps. Both routes
// check that a success comes with its result objects.
uint8_t ModuleValue(FuzzInput& in, bool raw) {
    const uint8_t b = in.Byte();
    if (raw) return b;
    static const uint8_t kValues[4] = {0, 255, 127, 200};
    return kValues[b & 3];
}

void DecodeMatrix(FuzzInput& in, int mode) {
    const int rows = 1 + in.Byte() % 80, cols = 1 + in.Byte() % 80;
    VLMatrix m;
    m.Mat() = cv::Mat(rows, cols, CV_8UC1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m.Mat().at<uint8_t>(r, c) = ModuleValue(in, mode & 2);
    if (mode & 4) {
        // Each entry runs from -1 to 3, one value below the four side indexes.
        std::vector<int> solid = {in.Byte() % 5 - 1, in.Byte() % 5 - 1}, clock = {in.Byte() % 5 - 1, in.Byte() % 5 - 1};
        PaintFinderPattern(m, solid, clock);
    }
    // Trimming and turning change m in place, so the later checks use its current size, not the
    // fuzzed rows and cols.
    if (mode & 8) TrimLightBorderLines(m);
    if (mode & 16) {
        const int before = m.Rows() * m.Cols();
        NormalizeModuleMatrixOrientation(m);
        // A turn may swap the sides but must keep the module count: 10 x 12 and 12 x 10 both hold
        // 120.
        KORVATH_FUZZ_CHECK(m.Rows() * m.Cols() == before);
    }
    KORVATH_FUZZ_CHECK(CountUncertainModules(m) <= m.Rows() * m.Cols());
    std::string text;
    VLRef<zxing::DecoderResult> result;
    VLRef<zxing::BitMatrix> bits;
    int attempts = 0;
    const bool decoded = DecodeModuleMatrix(m, text, result, bits, &attempts);
    // The bound must hold for failed decodes too, so it is tested before the result is looked at.
    KORVATH_FUZZ_CHECK(attempts <= kMaxModuleDecodeAttempts);
    if (decoded) {
        KORVATH_FUZZ_CHECK(result && bits);
        KORVATH_FUZZ_CHECK(bits->GetWidth() == static_cast<size_t>(m.Cols()) && bits->GetHeight() == static_cast<size_t>(m.Rows()));
    }
}

void DecideGrid(FuzzInput& in) {
    const int width = 8 + in.Byte() % 153, height = 8 + in.Byte() % 153;
    const int light = 100 + in.Byte() % 156, dark = in.Byte() % 100;
    cv::Mat grey(height, width, CV_8UC1, cv::Scalar(light));
    const int pitch = 3 + in.Byte() % 14, dot = 1 + in.Byte() % pitch;
    // One byte is spent per dot position, drawn or not. At 160 x 160 with pitch 3 that is 53 * 53
    // = 2809 bytes before the unit's fields are read.
    for (int y = pitch / 2; y < height; y += pitch)
        for (int x = pitch / 2; x < width; x += pitch)
            if (in.Byte() & 1) cv::circle(grey, cv::Point(x, y), dot / 2, cv::Scalar(dark), -1);
    VLRef<VLMatrix> gray(new VLMatrix()), binary(new VLMatrix());
    gray->Mat() = grey;
    cv::threshold(grey, binary->Mat(), (light + dark) / 2, 255, cv::THRESH_BINARY);
    // Assigning a cv::Mat shares its pixels, so only deep copies can show later whether the
    // decision wrote to its input.
    const cv::Mat grayBefore = grey.clone(), binaryBefore = binary->Mat().clone();
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(width, height));
    DPMCodeAreaUnit unit(binary, gray, nullptr, area, nullptr);
    unit.codeAreaHasNoMarks = in.Byte() & 1;
    DPMDataMatrixDecoder decoder(&unit);
    decoder.featureRankLimit = in.Byte() % 24;
    decoder.gridLines.assign(2, std::vector<DPMGridLine>());
    for (int axis = 0; axis < 2; ++axis) {
        const int n = in.Byte() % 30;
        for (int k = 0; k < n; ++k) {
            DPMGridLine line;
            // The two borders are read independently, so the second may lie before the first or
            // cross it.
            VL_LineSegmentEnhanced* borders[2] = {&line.firstBorder, &line.secondBorder};
            for (VL_LineSegmentEnhanced* b : borders) {
                // A negative remainder keeps its sign, so -450 gives -50, left of or above the
                // image. The tilt runs from -32 to 31.
                const int at = in.I16() % 400, tilt = static_cast<int8_t>(in.Byte()) / 4;
                // The length is the image side plus -20 to 19. For a side of 8 it can be zero or
                // negative, which gives a point or a reversed line.
                const int length = (axis == 0 ? height : width) + in.Byte() % 40 - 20;
                *b = axis == 0 ? VL_LineSegmentEnhanced(VLPoint_<int>(at, 0), VLPoint_<int>(at + tilt, length))
                               : VL_LineSegmentEnhanced(VLPoint_<int>(0, at), VLPoint_<int>(length, at + tilt));
            }
            decoder.gridLines[axis].push_back(line);
        }
    }
    DPMRectifiedArea rectified;
    rectified.dotSizes[0] = in.Byte() % 20;
    rectified.dotSizes[1] = in.Byte() % 20;
    if (DecideModulesAndDecode(decoder, rectified)) KORVATH_FUZZ_CHECK(decoder.decoderResult && decoder.sampledGrid);
    // The comparison marks differing pixels, so a count of 0 means the grey image is unchanged.
    KORVATH_FUZZ_CHECK(cv::countNonZero(grayBefore != unit.grayImage->Mat()) == 0);
    KORVATH_FUZZ_CHECK(cv::countNonZero(binaryBefore != unit.binaryImage->Mat()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    FuzzInput in(data, size);
    const int mode = in.Byte();
    if (mode & 1) DecideGrid(in);
    else DecodeMatrix(in, mode);
    return 0;
}
