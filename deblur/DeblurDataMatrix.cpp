/*
 * Decodes a Data Matrix symbol from a blurred image region, with the whole attempt running inside
 * the constructor. DeblurAndDecode first tries an orthogonal sampler; failing that, it straightens
 * and scales the box, traces row and column lines, picks a symbol size, votes each cell dark or
 * light and, for symbols with several data regions, rectifies each region on its own.
 * DecodeByBlurModel is the last resort and starts from the image, box and transform saved before
 * the line search. The stages talk through members: area and validQuad are in workImage pixels,
 * sourceToWork maps source points to them, and rowLines, columnLines, version and moduleMatrix
 * pass from one step to the next. SampleAndDecode is where a matrix becomes a result, so the other
 * steps call it and then test that member.
 */
#include "deblur/DeblurDataMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Korvath.h"
#include "contour/VLContourImg.h"
#include "decode/DMSampler.h"
#include "decode/DataMatrixReader.h"
#include "deblur/BlurModelModules.h"
#include "deblur/DeblurQRCode.h"
#include "deblur/GridLines.h"
#include "deblur/RegionOfInterest2D.h"
#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "geometry/ProbeLine.h"
#include "imaging/Binarization.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/Threshold.h"
#include "locate/ProbeLineRunStats.h"
#include "matrix/DataMatrixDecoder.h"
#include "matrix/DataMatrixEcc000To140Decoder.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

namespace {

// The aspect stretch never blows the working image past this, nor by more than 4 either way.
constexpr double kMaxStretchedPixels = 25.0e6;
// One rectified data region may not cover more than this.
constexpr double kMaxPatchPixels = 5.0e6;
// Symbol sizes the blur-model fit tries, nearest the module size first.
constexpr size_t kBlurModelSizes = 8;

// Boxes here are {top, bottom, left, right} with both ends inside the box, so these give the
// distance between the end pixels, one less than the pixel count: {10, 50, 20, 80} yields 40 and
// 60.
int BoxHeight(const int32_t box[4]) { return box[1] - box[0]; }
int BoxWidth(const int32_t box[4]) { return box[3] - box[2]; }

// Runs of a clock track read over the binary image, those longer than minLength kept.
bool ReadClockTrack(const VLMatrix* binary, const VL_LineSegmentEnhanced& track, int minLength, int& kept,
                    float& width) {
    // Probes the binary image along the given segment and estimates a module width from the runs
    // that are long enough. The estimate counts as good from a score of 81 up.
    BinaryProbeLineParams p;
    p.image = binary;
    p.start = track.start;
    p.end = track.end;
    VL_BinaryImageProbeLine line(p, 0);
    std::vector<int> lengths;
    for (const ProbeLineRun& r : line.runs)
        if (r.length > minLength) lengths.push_back(r.length);
    // Both outputs are set before the empty test, so a track without usable runs reports a count
    // of 0 and a width of -1. A count above 0 does not by itself mean success; callers must test
    // the return value.
    kept = static_cast<int>(lengths.size());
    width = -1.0f;
    if (lengths.empty()) return false;
    return EstimateModuleSizeFromRunWidths(lengths, -1, -1, 1, &width, false, 0.0f) >= 81;
}

// Grey profile along one side of the box, `inset` pixels inside it: side 0 top, 1 right, 2 bottom,
// 3 left.
void SideProfile(const VLMatrix& grey, const int32_t box[4], int side, int inset, std::vector<float>& out) {
    // Cleared first, so that a side whose line falls outside the image leaves an empty profile,
    // which ProfilePeriod then refuses as too short. The pixels are read as single bytes, so the
    // image has to be 8-bit with one channel.
    out.clear();
    const cv::Mat& m = grey.Mat();
    if (side == 0 || side == 2) {
        const int y = side == 0 ? box[0] + inset : box[1] - inset;
        if (y < 0 || y >= m.rows) return;
        // The line is cut to the image along its length, with the box's far end included because
        // box ends are inclusive.
        for (int x = std::max(box[2], 0); x <= std::min(box[3], m.cols - 1); ++x) out.push_back(m.at<uint8_t>(y, x));
    } else {
        const int x = side == 3 ? box[2] + inset : box[3] - inset;
        if (x < 0 || x >= m.cols) return;
        for (int y = std::max(box[0], 0); y <= std::min(box[1], m.rows - 1); ++y) out.push_back(m.at<uint8_t>(y, x));
    }
}

// Period of a profile: the first autocorrelation peak past lag 3 that repeats the profile clearly,
// refined between its neighbours; -1 for none.
float ProfilePeriod(std::vector<float>& p) {
    // Looks for the lag at which the profile best matches a shifted copy of itself. Fewer than 24
    // samples are refused; this also keeps the largest lag, a third of the length, at 8 or more.
    const int n = static_cast<int>(p.size());
    if (n < 24) return -1.0f;
    double mean = 0;
    for (float v : p) mean += v;
    mean /= n;
    double var = 0;
    // Takes the mean out of the caller's vector in place. Left in, the constant brightness would
    // add a large positive term at every lag and hide the alternation of dark and light.
    for (float& v : p) {
        v -= static_cast<float>(mean);
        var += static_cast<double>(v) * v;
    }
    if (var / n < 25.0) return -1.0f;  // flat: a solid side or the quiet zone
    // Correlation at lag k, scaled so that lag 0 gives 1. The factor n / (n - k) makes up for the
    // pairs lost at the end: with 100 samples and lag 20 there are 80 products, so the sum is
    // raised by 1.25.
    auto ac = [&](int k) {
        double s = 0;
        for (int i = 0; i + k < n; ++i) s += static_cast<double>(p[i]) * p[i + k];
        return s / var * n / (n - k);
    };
    // Stopping at a third of the length leaves at least about two thirds of the samples
    // overlapping at each lag that is tested.
    const int last = std::min(n / 3, 128);
    double before = ac(3), here = ac(4);
    for (int k = 4; k < last; ++k) {
        const double after = ac(k + 1);
        // The comparison is strict on the left and not on the right, so a peak with two equal tops
        // is taken at its first lag. Peaks at or below 0.3 are passed over as too weak and the
        // search goes on.
        if (here > before && here >= after && here > 0.3) {
            // Puts a parabola through the three values and takes its vertex. For 0.6, 0.8, 0.7 at
            // lag 12, d is -0.3 and the shift 0.5 * -0.1 / -0.3 = 0.17, giving 12.17. The clamp
            // keeps the answer within half a lag of the peak.
            const double d = before - 2 * here + after;
            const double shift = d < 0 ? 0.5 * (before - after) / d : 0.0;
            return static_cast<float>(k + std::max(-0.5, std::min(0.5, shift)));
        }
        before = here;
        here = after;
    }
    return -1.0f;
}

// The module as two adjacent sides' clock tracks repeat it (a dark and a light module per
// period); blur flattens a track's runs but keeps its period. -1 when no two adjacent sides agree.
float ClockTrackModule(const VLMatrix& grey, const int32_t box[4]) {
    std::vector<float> profile;
    // Reads one pixel inside the box first and two pixels inside only if no pair agreed, since the
    // outermost line may still run in the quiet zone.
    for (int inset = 1; inset <= 2; ++inset) {
        float period[4];
        for (int side = 0; side < 4; ++side) {
            SideProfile(grey, box, side, inset, profile);
            period[side] = ProfilePeriod(profile);
        }
        for (int side = 0; side < 4; ++side) {
            const float a = period[side], b = period[(side + 1) % 4];
            // Consecutive side numbers are neighbours, and the modulo joins left back to top. The
            // periods must agree within a tenth of the smaller one. The result is half their mean,
            // as a period holds two modules: 12 and 12.6 give 24.6 / 4 = 6.15.
            if (a > 0 && b > 0 && std::fabs(a - b) <= 0.1f * std::min(a, b)) return (a + b) / 4;
        }
    }
    return -1.0f;
}

// Work-image points through the inverse of the accumulated transform; false when one leaves the
// source image.
bool PointsToSource(const VLMatrix& sourceToWork, const VLMatrix& source, const float xs[4], const float ys[4],
                    zxing::ResultPointList& out) {
    cv::Mat inverse;
    // cv::invert returns 0 for a singular matrix, which has no way back to the source. The
    // elements are read as doubles below, so the transform has to be a 3x3 matrix of type CV_64F.
    if (cv::invert(sourceToWork.Mat(), inverse, cv::DECOMP_LU) == 0) return false;
    // Points are gathered in a local list, so out stays as it was when one of the four fails.
    zxing::ResultPointList points;
    for (int i = 0; i < 4; ++i) {
        const double w = inverse.at<double>(2, 0) * xs[i] + inverse.at<double>(2, 1) * ys[i] + inverse.at<double>(2, 2);
        // A homogeneous weight near zero puts the point at infinity, and dividing by it would give
        // a meaningless position.
        if (std::fabs(w) < 1e-12) return false;
        const double x = (inverse.at<double>(0, 0) * xs[i] + inverse.at<double>(0, 1) * ys[i] + inverse.at<double>(0, 2)) / w;
        const double y = (inverse.at<double>(1, 0) * xs[i] + inverse.at<double>(1, 1) * ys[i] + inverse.at<double>(1, 2)) / w;
        // One pixel of overshoot on the low side is tolerated for rounding and then pulled back to
        // 0: x = -0.4 becomes 0, while x = -1.5 fails the whole conversion.
        if (!std::isfinite(x) || !std::isfinite(y) || x < -1 || y < -1 || x > source.Cols() || y > source.Rows())
            return false;
        points.emplace_back(new zxing::ResultPoint(static_cast<float>(std::max(0.0, x)), static_cast<float>(std::max(0.0, y))));
    }
    out = points;
    return true;
}

}  // namespace

// Runs every decoding stage before it returns, so the caller has nothing more to call and just
// reads result, which stays null on failure. The settings, options and stop context are held as
// plain pointers and must outlive the construction.
DeblurDataMatrix::DeblurDataMatrix(const VLMatrix* image, const int area_[4], bool ecc000First,
                                   const int* expected, CImageParameters* settings_, float moduleSize_,
                                   void* decodeOptions_, VLContourImgBase* stopContext_)
    : Deblur2DBase(image, decodeOptions_, area_, 2, false), ecc000Mode(ecc000First), callerModuleSize(moduleSize_) {
    stopContext = stopContext_;
    settings = settings_;
    // ChooseSymbolSize and DecodeByBlurModel compare entry 0 with the symbol's columns and entry 1
    // with its rows. An entry 0 below 1 means the caller expects no particular size.
    if (expected) {
        expectedCounts[0] = expected[0];
        expectedCounts[1] = expected[1];
    }
    // Without parameters for this format, mirror mode 4 and both partition modes apply.
    const CFormatParameters* format = settings ? settings->FindFormatParameters(kReaderBitDataMatrix) : nullptr;
    mirrorMode = format ? format->GetMirrorMode() : 4;
    partitionModes = format ? format->GetPartitionModes() : 3;
    // Bit 1 enables decoding the symbol as one grid and bit 2 decoding it region by region. With
    // neither bit set the line search would run and never try to decode, so 0 is read as both.
    if (partitionModes == 0) partitionModes = 3;
    DeblurAndDecode();
    // The blur-model fit depends on the copies DeblurAndDecode stores midway. If that method
    // returned before storing them, the fit has nothing to work on and returns at once.
    if (!result && !Stopped()) DecodeByBlurModel();
}

DeblurDataMatrix::~DeblurDataMatrix() {
    moduleMatrix.Reset();
    altModuleMatrix.Reset();
    orthoResult.Reset();
    version.Reset();
    secondVersion.Reset();
}

// Returns true once result is set. A false return leaves the members as the last attempt left
// them, apart from the fit copies that DecodeByBlurModel picks up.
bool DeblurDataMatrix::DeblurAndDecode() {
    if (!sourceImage || sourceImage->IsEmpty()) return false;
    const int imageRows = sourceImage->Rows(), imageColumns = sourceImage->Cols();
    // A box that lies wholly outside the image is refused here; one that merely overhangs is cut
    // to the last valid row and column index below.
    if (area[0] >= imageRows || area[1] < 0 || area[2] >= imageColumns || area[3] < 0) return false;
    area[0] = std::max(area[0], 0);
    area[2] = std::max(area[2], 0);
    area[1] = std::min(area[1], imageRows - 1);
    area[3] = std::min(area[3], imageColumns - 1);

    // The caller may measure the module on a clock track the blur merged (two modules as one) or
    // not at all: the tracks' period decides whether and how far the image is enlarged.
    float m = callerModuleSize;
    // A NaN size from the caller skips the track measurement, stays NaN and so ends in the branch
    // that leaves the image at its own scale.
    const float clock = std::isnan(m) ? -1.0f : ClockTrackModule(*sourceImage, area);
    // The caller's size is kept when it lies within a tenth of the tracks' size, otherwise the
    // tracks win. A caller's 12 against a measured 6 differs by 6, more than the 0.6 allowed, so 6
    // is used.
    if (clock > 0 && !(std::fabs(m - clock) <= 0.1f * clock)) m = clock;
    // A NaN size fails every comparison: it is taken as too small, not as a size to scale by.
    if (!(m >= 1.0f) || m > std::max(BoxHeight(area), BoxWidth(area)) / 5) {
        // Also reached when fewer than about five modules would fit the longer box side. The
        // division is done on integers: for a longer side of 104 pixels the limit is 20.
        moduleSize = 1.0f;
        *workImage = *sourceImage;
    } else {
        moduleSize = m;
        if (!NormalizeScale()) return false;
    }
    if (Stopped()) return false;

    VLRef<VLMatrix> binary(new VLMatrix());
    // The enlarged image can be tens of millions of pixels: the threshold pass gets what is left
    // of the budget, and a pass cut short is never used.
    const int thresholdBudget = stopContext ? stopContext->GetRemainingTime() : 0;
    AdaptiveThresholdMatrix(workImage.Get(), binary.Get(), 0, 0, 21, 21, 255, 10, thresholdBudget);
    if (binary->IsEmpty() || Stopped()) return false;

    ReaderFormatMasks* masks = static_cast<ReaderFormatMasks*>(decodeOptions);
    {
        // Hands the working box to the sampler as four corners running clockwise from the
        // top-left. This attempt comes first because it needs no line tracing or symbol size
        // choice.
        QTX_CodeArea plain(binary->Cols(), binary->Rows());
        plain.corners[0] = VLPoint_<int>(area[2], area[0]);
        plain.corners[1] = VLPoint_<int>(area[3], area[0]);
        plain.corners[2] = VLPoint_<int>(area[3], area[1]);
        plain.corners[3] = VLPoint_<int>(area[2], area[1]);
        plain.moduleSize = moduleSize;
        DMOrthoSampler ortho(binary, workImage, masks, stopContext, ecc000Mode);
        orthoResult = ortho.DetectGrid(plain, settings);
        VLRef<VLMatrix> grey;
        if (orthoResult && ortho.SampleGrid(orthoResult.Get(), grey) && orthoResult->GetBitMatrix()) {
            moduleMatrix = orthoResult->GetBitMatrix();
            // orthoResult must still be set during this call: SampleAndDecode takes the corners
            // and the confidence from it instead of from the line lists.
            SampleAndDecode();
            if (result) return true;
        }
        // Dropped before the line search, otherwise a later success on traced lines would be
        // reported with this attempt's corners and confidence.
        orthoResult.Reset();
        moduleMatrix.Reset();
    }
    if (Stopped()) return false;
    // Keeps the state from before the boundary refinement, because the steps below move the box
    // and can replace the working image. DecodeByBlurModel goes back to these four members
    // together.
    fitImage = workImage;
    std::copy(area, area + 4, fitArea);
    fitModuleSize = moduleSize;
    // The transform is copied by value, since ComposeScale changes sourceToWork itself when the
    // image is stretched.
    fitTransform = VLRef<VLMatrix>(new VLMatrix());
    sourceToWork->CopyTo(fitTransform.Get());

    float sizes[2];  // row height, column width
    // The outputs are crossed on purpose to match the layout of sizes, where index 0 is the
    // vertical module size and index 1 the horizontal one. The rest of the class keeps that order.
    EstimateModuleSizeFromRuns(binary.Get(), &sizes[1], &sizes[0]);
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes;
    // both values are divisors later.
    if (!(sizes[0] > 0) || !(sizes[1] > 0)) return false;
    // The measured mean can raise the module size but not lower it: 8 with runs of 10 and 12
    // becomes 11, while 12 with the same runs stays 12.
    moduleSize = std::max(moduleSize, (sizes[0] + sizes[1]) / 2);

    bool clockBased = false;
    if (edgeAlignedGrid) {
        VL_LineSegmentEnhanced top(VLPoint_<int>(area[2], area[0]), VLPoint_<int>(area[3], area[0]));
        VL_LineSegmentEnhanced right(VLPoint_<int>(area[3], area[0]), VLPoint_<int>(area[3], area[1]));
        // Each probe line is moved by half a module, half a row height for the top side and half a
        // column width for the right one, so that it runs through the border modules rather than
        // along their edge.
        top.Shift(1, RoundHalfAway(sizes[0] / 2));
        right.Shift(1, RoundHalfAway(sizes[1] / 2));
        // Runs up to a quarter of a module are treated as specks. With 12-pixel rows the limit is
        // 3, so runs of 4 pixels and more are kept; the floor of 1 still drops single pixels when
        // modules are tiny.
        const int minLength = std::max(1, static_cast<int>(0.25f * sizes[0]));
        int topRuns = 0, rightRuns = 0;
        float topWidth = -1, rightWidth = -1;
        const bool topOk = ReadClockTrack(binary.Get(), top, minLength, topRuns, topWidth);
        const bool rightOk = ReadClockTrack(binary.Get(), right, minLength, rightRuns, rightWidth);
        if (topOk && rightOk) {
            float first, second;
            if (expectedCounts[0] < 1) {
                // Each kept run is taken as one module, dark or light, so the run count is the
                // module count: a box 240 pixels high with 24 runs on its right side has rows of
                // 10 pixels.
                first = static_cast<float>(BoxHeight(area)) / rightRuns;
                second = static_cast<float>(BoxWidth(area)) / topRuns;
            } else if (std::abs(topRuns - expectedCounts[1]) <= 3 && std::abs(rightRuns - expectedCounts[0]) <= 3 &&
                       expectedCounts[1] > 0) {
                first = static_cast<float>(BoxHeight(area)) / expectedCounts[1];
                second = static_cast<float>(BoxWidth(area)) / expectedCounts[0];
            } else {
                first = topWidth;
                second = rightWidth;
            }
            if (first > 0) {
                sizes[0] = first;
                sizes[1] = second;
                clockBased = true;
            }
        }
    }

    // Taken before RefineBoundary so that the axis scales of the rectification, applied further
    // down, are counted once.
    const float unrectifiedModule = moduleSize;
    if (!RefineBoundary(4, nullptr, sizes) || area[0] > area[1] || area[2] > area[3]) return false;
    // Repeated after every step that moves the box, so that it stays on valid pixel indices of the
    // current working image.
    auto clip = [&]() {
        area[0] = std::max(area[0], 0);
        area[2] = std::max(area[2], 0);
        area[1] = std::min(area[1], workImage->Rows() - 1);
        area[3] = std::min(area[3], workImage->Cols() - 1);
    };
    clip();
    // After clipping, little of the box may be left. Below 10 pixels a side there is no room for a
    // grid worth tracing.
    if (BoxHeight(area) < 10 || BoxWidth(area) < 10 || Stopped()) return false;

    bool haveFloorRatios = false;
    float floorRatio[2] = {0, 0};
    if (!clockBased) {
        int32_t before[4];
        // The refinement works on area directly, so the box is saved here and put back if its
        // module sizes are refused.
        std::copy(area, area + 4, before);
        float refined[2] = {-1, -1};
        VLPoint_<int> limit[4];
        std::copy(validQuad, validQuad + 4, limit);
        const bool refinedOk = RefineCodeBoxByGridLines(workImage.Get(), area, sizes, refined, floorRatio, stopContext, limit, 4);
        // A strong-peak spacing of two modules (a clock track's period) would halve every count.
        if (refinedOk && refined[0] < 1.6f * moduleSize && refined[1] < 1.6f * moduleSize) {
            // A spacing passes while it stays under 1.6 modules: with a module of 10 pixels, 11 is
            // accepted, and 20, the period of a dark and light pair, is refused. Both axes have to
            // pass.
            sizes[0] = refined[0];
            sizes[1] = refined[1];
            haveFloorRatios = true;
        } else {
            // The module as the rectifications stretched each axis: one size for both would count
            // the short axis of an elongated code, stretched more, with too many modules.
            sizes[0] = unrectifiedModule * codeAxisScale[0];
            sizes[1] = unrectifiedModule * codeAxisScale[1];
            std::copy(before, before + 4, area);
        }
        clip();
        // Last fallback: the same size on both axes, because the next step divides by these
        // values.
        if (!(sizes[0] > 0) || !(sizes[1] > 0)) sizes[0] = sizes[1] = moduleSize;
    }
    if (Stopped()) return false;

    // Module counts as fractions, which are rounded or matched to a real symbol size later.
    float rows = BoxHeight(area) / sizes[0], columns = BoxWidth(area) / sizes[1];
    if (expectedCounts[0] >= 1) {
        float unused[2];
        // Called for what it leaves in symbolRows and symbolColumns, the legal size nearest the
        // measured counts. The sizes it writes and its return value are ignored, and the null
        // argument turns off its handling of ties.
        ChooseSymbolSize(unused, nullptr, rows, columns);
        const float boxHeight = static_cast<float>(BoxHeight(area)), boxWidth = static_cast<float>(BoxWidth(area));
        bool resize = false;
        // The nearest legal size is exactly the one the caller expects, so whole counts replace
        // the measured fractions.
        if (edgeAlignedGrid && symbolRows == expectedCounts[1] && symbolColumns == expectedCounts[0]) {
            rows = static_cast<float>(symbolRows);
            columns = static_cast<float>(symbolColumns);
            resize = true;
        } else if (symbolColumns > 0 && expectedCounts[0] > 0 && boxWidth > 0) {
            // Compares height to width for the chosen size, the expected size and the box, and
            // lets the expected shape win if it is closer to the box. With a box ratio of 0.5, a
            // 16x16 choice is off by 0.5 and an expected 12 rows by 26 columns by 0.04.
            const float rc = static_cast<float>(symbolRows) / symbolColumns;
            const float re = static_cast<float>(expectedCounts[1]) / expectedCounts[0];
            const float rb = boxHeight / boxWidth;
            if (std::fabs(rc - rb) > std::fabs(re - rb)) {
                // Anchors on the larger measured count, unless that is more than twice the larger
                // expected one; then the smaller is used. In the same example, counts of 12 and 24
                // keep 24 columns and give 24 * 12 / 26 = 11.1 rows.
                const float c = std::max(rows, columns) > 2 * std::max(expectedCounts[0], expectedCounts[1])
                                    ? std::min(rows, columns)
                                    : std::max(rows, columns);
                columns = c;
                rows = re * c;
                resize = true;
            } else if (rc > 0.8f && rc < 1.2f && std::fabs(rows - columns) > 0.25f * std::min(rows, columns)) {
                // For a nearly square choice whose counts differ by more than a quarter, the
                // larger count sets both axes: 20 and 14 become 20 and 20 when the chosen size is
                // square.
                const float c = std::max(rows, columns);
                columns = c;
                rows = rc * c;
                resize = true;
            }
        }
        if (resize && rows > 0 && columns > 0) {
            // The sizes follow the corrected counts, so that count times size still fills the box.
            sizes[0] = boxHeight / rows;
            sizes[1] = boxWidth / columns;
        }
    }

    if (sizes[0] * 0.91f > sizes[1] || sizes[1] * 0.91f > sizes[0]) {
        // M is the row height divided by the column width. Rows 12 pixels high and columns 8 wide
        // give 1.5, so the width is stretched by 1.5; below 1 the height is stretched by 1 / M.
        // Neither axis is shrunk, so no detail is lost. Sizes within about 9 percent of each other
        // skip this step.
        const double M = static_cast<double>(columns) / rows * BoxHeight(area) / BoxWidth(area);
        const double fx = M > 1 ? M : 1.0, fy = M > 1 ? 1.0 : 1.0 / M;
        // Unbounded factors would blow the image up; the shared copy may be the caller's pixels,
        // so the stretch always goes into a new image.
        if (!std::isfinite(M) || M < 0.25 || M > 4 ||
            static_cast<double>(workImage->Rows()) * fy * workImage->Cols() * fx > kMaxStretchedPixels)
            return false;
        VLRef<VLMatrix> stretched(new VLMatrix());
        scale(workImage.Get(), stretched.Get(), 1, fx, fy);
        if (stretched->IsEmpty()) return false;
        workImage = stretched;
        // Box, valid quad and module size must be scaled together with the image, as all of them
        // are in its pixels. The stretched axis takes over the larger module size, which leaves
        // the modules square.
        if (M > 1) {
            area[2] = static_cast<int>(area[2] * M);
            area[3] = static_cast<int>(area[3] * M);
            for (VLPoint_<int>& p : validQuad) p.x = static_cast<int>(p.x * M);
            sizes[1] = sizes[0];
        } else {
            area[0] = static_cast<int>(area[0] / M);
            area[1] = static_cast<int>(area[1] / M);
            for (VLPoint_<int>& p : validQuad) p.y = static_cast<int>(p.y / M);
            sizes[0] = sizes[1];
        }
        clip();
        // Keeps sourceToWork in step with the new image; without it the reported corners would be
        // wrong by the stretch.
        ComposeScale(sourceToWork.Get(), fx, fy);
        stretch[0] *= static_cast<float>(fx);
        stretch[1] *= static_cast<float>(fy);
    }

    // Counts are rounded to the nearest even number before the test: 160.9 becomes 160 and passes,
    // 161 becomes 162 and is refused.
    if (!(sizes[0] > 0) || !(sizes[1] > 0) || BoxHeight(area) < 10 || BoxWidth(area) < 10 ||
        2 * RoundHalfAway(columns / 2) > 160 || 2 * RoundHalfAway(rows / 2) > 160)
        return false;

    // Computed once and shared by every trace below, which is valid because neither the box nor
    // the working image changes from here on.
    AxisRegions regions;
    CreateAxisRegions(workImage.Get(), area, sizes, regions, stopContext);
    if (!regions.first || !regions.second) return false;
    gridOption = haveFloorRatios && floorRatio[0] + floorRatio[1] > 1;
    GridLineLists lines;
    TraceGridLines(area, sizes, regions, lines, gridOption, false, nullptr);
    if (Stopped()) return false;

    // ChooseSymbolSize overwrites the sizes it is given, so each pass starts again from this copy.
    const float initial[2] = {sizes[0], sizes[1]};
    // In ECC 000-140 mode the second pass repeats the search as ECC 200. A continue inside the
    // loop therefore gives up on the current symbol family and not necessarily on the image.
    const int passes = ecc000Mode ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        if (pass > 0) {
            // Flipped before anything else in the pass, because size choice, matrix building and
            // decoder choice all look at this flag.
            ecc000Mode = !ecc000Mode;
            lines = GridLineLists();
            TraceGridLines(area, initial, regions, lines, gridOption, false, nullptr);
        }
        float chosen[2] = {initial[0], initial[1]}, alternative[2] = {-1, -1};
        // Cleared on every pass: a runner-up left over from the previous one would be taken for a
        // tie in the current choice.
        secondVersion.Reset();
        secondRows = secondColumns = 0;
        version.Reset();
        rowLines = lines.first;
        columnLines = lines.second;
        // n lines bound n - 1 modules. The call accepts only counts that match a legal size as
        // they are; otherwise it leaves the nearest size in chosen for another trace.
        bool accepted = ChooseSymbolSize(chosen, alternative, static_cast<float>(lines.first.size()) - 1,
                                         static_cast<float>(lines.second.size()) - 1);
        const float* used = chosen;
        if (!accepted) {
            if (chosen[0] == -1) continue;
            // Traces the lines again at the given spacing, stores them in the members and checks
            // them against the chosen symbol size. It is tried with the nearest size first, then
            // with the tied runner-up or, if there was no tie, with the nearest size in
            // whole-pixel steps.
            auto retrace = [&](const float* s, bool integerSteps) {
                GridLineLists fresh;
                TraceGridLines(area, s, regions, fresh, false, integerSteps, nullptr);
                rowLines = fresh.first;
                columnLines = fresh.second;
                return CloseBordersAndCheck();
            };
            accepted = retrace(chosen, false);
            if (!accepted) {
                if (secondVersion) {
                    // The counts have to change before the new trace, because CloseBordersAndCheck
                    // compares the lines with them. The version and the used sizes follow, so that
                    // later steps describe the same symbol.
                    symbolRows = secondRows;
                    symbolColumns = secondColumns;
                    version = secondVersion;
                    used = alternative;
                    accepted = retrace(alternative, false);
                } else {
                    accepted = retrace(chosen, true);
                }
            }
            if (!accepted) continue;
        }
        if (Stopped()) return false;
        moduleSize = (used[0] + used[1]) / 2;
        if (partitionModes & 1) {
            if (!BuildModuleMatrix(false)) continue;
            SampleAndDecode();
            if (result) return true;
            const int parity = ecc000Mode ? 1 : 0;
            // ECC 200 symbols have even side lengths and ECC 000-140 symbols odd ones; counts of
            // the other parity are not worth an even grid.
            if (symbolRows % 2 == parity && symbolColumns % 2 == parity) {
                GridLineLists even;
                const int counts[2] = {symbolRows, symbolColumns};
                if (FillEvenGridLines(even, area, counts)) {
                    // Equally spaced lines are the second try, for traced lines that drifted
                    // locally. They stay in the members, so the sharpened try and the region pass
                    // below start from them.
                    rowLines = even.first;
                    columnLines = even.second;
                    if (!BuildModuleMatrix(false)) continue;
                    SampleAndDecode();
                    if (result) return true;
                }
            }
            if (moduleInfo && moduleInfo->HasLargeModules()) {
                // Passing true keeps the cells already sampled and sharpens their mean values
                // instead of reading the image again.
                if (!BuildModuleMatrix(true)) continue;
                SampleAndDecode();
                if (result) return true;
            }
        }
        if (Stopped()) return false;
        if ((partitionModes & 2) && !result && !ecc000Mode && used[0] > 1 && used[1] > 1) {
            // The grid of the whole symbol becomes block 0 of the map. BuildGridBlocks adds the
            // region blocks after it, and AlignNeighbourBlocks starts at index 1 for that reason.
            ResetGridBlocks(VLRef<GridBlock>(new GridBlock(0, 0, GridLineLists(rowLines, columnLines))));
            return DecodeByDataRegions(used);
        }
    }
    return static_cast<bool>(result);
}

// A grid of n modules needs n + 1 lines. When an axis has exactly n, the missing outer line is
// added one pixel beyond the end, at the top for rows and at the right for columns, the two sides
// where a Data Matrix has its broken clock tracks.
bool DeblurDataMatrix::CloseBordersAndCheck() {
    if (rowLines.empty() || columnLines.empty()) return false;
    if (static_cast<int>(rowLines.size()) == symbolRows)
        rowLines.insert(rowLines.begin(), rowLines.front() <= 1 ? 0 : rowLines.front() - 1);
    if (static_cast<int>(columnLines.size()) == symbolColumns)
        columnLines.push_back(std::min(columnLines.back() + 1, workImage->Cols()));
    // These are line counts minus module counts, so 1 is exact: 25 lines for 24 rows. A value of 2
    // is one line too many, which BuildModuleMatrix can drop, but it refuses a surplus on both
    // axes, and so does this test.
    const int overRows = static_cast<int>(rowLines.size()) - symbolRows;
    const int overColumns = static_cast<int>(columnLines.size()) - symbolColumns;
    return overRows >= 0 && overRows <= 2 && overColumns >= 0 && overColumns <= 2 && !(overRows == 2 && overColumns == 2);
}

// Matches measured counts to a legal symbol size. True means the counts fit as they are; false
// with sizes[0] at -1 means no size was found; any other false means sizes holds the module size
// of the nearest symbol, to be traced again. The choice itself goes into symbolRows,
// symbolColumns, version and the members for the runner-up.
bool DeblurDataMatrix::ChooseSymbolSize(float sizes[2], float altSizes[2], float rowCount, float columnCount) {
    // The negated form refuses NaN together with counts of 150 and more.
    if (!(rowCount < 150) || !(columnCount < 150)) {
        sizes[0] = -1;
        return false;
    }
    const float boxHeight = static_cast<float>(BoxHeight(area)), boxWidth = static_cast<float>(BoxWidth(area));
    bool tie = false;
    if (ecc000Mode) {
        // This family is not looked up in a table: any square with an odd side is accepted. Other
        // counts fall through to the end, where they yield sizes but no acceptance.
        symbolRows = RoundHalfAway(rowCount);
        symbolColumns = RoundHalfAway(columnCount);
        if (symbolRows == symbolColumns && symbolRows % 2 == 1) {
            sizes[0] = boxHeight / symbolRows;
            sizes[1] = boxWidth / symbolColumns;
            return true;
        }
    } else {
        const std::vector<VLRef<zxing::datamatrix::DMVersion>> list = zxing::datamatrix::DMVersion::GetVersionList();
        const int r = static_cast<int>(rowCount), c = static_cast<int>(columnCount);
        struct Pick {
            int best = 288, index = -1, second = -1;
            bool tie = false, firstGroup = false;
        } picks[2];
        // The turned reading, rows against a version's columns, is tried for clearly tall shapes
        // only: counts of 36 by 12 are far from a 12x36 symbol upright but match it exactly when
        // turned.
        const bool both = rowCount > 2 * columnCount || (expectedCounts[0] >= 1 && 2 * expectedCounts[0] < expectedCounts[1]);
        for (int o = 0; o < (both ? 2 : 1); ++o) {
            Pick& p = picks[o];
            for (size_t i = 0; i < list.size(); ++i) {
                // The distance is the sum of the row and column differences. Counts of 23 by 23
                // are 2 away from both 22x22 and 24x24: the first one met is kept as best and the
                // last equal one as runner-up. Entries from index 24 on do not cause a tie with a
                // best from the first 24.
                const int vr = list[i]->GetSymbolSizeRows(), vc = list[i]->GetSymbolSizeColumns();
                const int d = o == 0 ? std::abs(vr - r) + std::abs(vc - c) : std::abs(vc - r) + std::abs(vr - c);
                if (d < p.best) {
                    p.best = d;
                    p.index = static_cast<int>(i);
                    p.tie = false;
                    p.firstGroup = i < 24;
                } else if (d == p.best && !(i >= 24 && p.firstGroup)) {
                    p.tie = true;
                    p.second = static_cast<int>(i);
                }
            }
        }
        // When both orientations are equally near, the turned one wins, as the shape or the
        // caller's counts already spoke for it.
        const int o = both && picks[1].best <= picks[0].best ? 1 : 0;
        Pick& p = picks[o];
        if (p.index < 0) {
            sizes[0] = -1;
            return false;
        }
        // A tie is settled by the caller's counts if they equal the next entry in the list: for 23
        // by 23 with 24x24 expected, the choice moves from 22x22 to 24x24 and no runner-up is
        // kept.
        if (p.tie && altSizes && p.index + 1 < static_cast<int>(list.size())) {
            const zxing::datamatrix::DMVersion& next = *list[static_cast<size_t>(p.index + 1)];
            const int want[2] = {o == 0 ? expectedCounts[1] : expectedCounts[0], o == 0 ? expectedCounts[0] : expectedCounts[1]};
            if (next.GetSymbolSizeRows() == want[0] && next.GetSymbolSizeColumns() == want[1]) {
                ++p.index;
                p.tie = false;
            }
        }
        version = list[static_cast<size_t>(p.index)];
        // The counts are stored as the box shows them, while version keeps its upright form.
        // LayOutDataRegions recognises a turned symbol by that difference.
        symbolRows = o == 0 ? version->GetSymbolSizeRows() : version->GetSymbolSizeColumns();
        symbolColumns = o == 0 ? version->GetSymbolSizeColumns() : version->GetSymbolSizeRows();
        // Distance 0 means the lines already traced have the right number, so no second trace is
        // needed.
        if (p.best == 0) {
            sizes[0] = boxHeight / symbolRows;
            sizes[1] = boxWidth / symbolColumns;
            return true;
        }
        if (p.tie) {
            secondVersion = list[static_cast<size_t>(p.second)];
            secondRows = secondVersion->GetSymbolSizeRows();
            secondColumns = secondVersion->GetSymbolSizeColumns();
            tie = true;
        }
    }
    // Small counts can round to 0 in ECC 000-140 mode, and the divisions below need both to be
    // positive.
    if (symbolRows <= 0 || symbolColumns <= 0) {
        sizes[0] = -1;
        return false;
    }
    // Spreads the nearest symbol over the box: 240 pixels for 24 rows give 10 pixels per row.
    sizes[0] = boxHeight / symbolRows;
    sizes[1] = boxWidth / symbolColumns;
    if (tie && altSizes) {
        altSizes[0] = boxHeight / secondRows;
        altSizes[1] = boxWidth / secondColumns;
    }
    return false;
}

void DeblurDataMatrix::RegionSizeFromSymbolSize(const int counts[2], int regionSizes[2]) const {
    // Splits each side into data regions by its length: 32 gives two regions of 16, 64 four of 16,
    // 120 six of 20. A side outside these ranges, or one that does not divide evenly, counts as a
    // single region.
    for (int axis = 0; axis < 2; ++axis) {
        const int n = counts[axis];
        int s = n;
        if (!ecc000Mode) {
            if (n >= 32 && n <= 52 && n % 2 == 0)
                s = n / 2;
            else if (n >= 64 && n <= 104 && n % 4 == 0)
                s = n / 4;
            else if (n >= 120 && n <= 144 && n % 6 == 0)
                s = n / 6;
        }
        regionSizes[axis] = s;
    }
}

VLRef<zxing::BitMatrix> DeblurDataMatrix::KeptModules(const ImageModuleInfo& info, bool dropFirstRow,
                                                      bool dropFirstColumn, bool rowOdd, bool columnOdd) const {
    // An axis of the wrong parity loses one end line of modules: with 25 rows, dropping the first
    // keeps rows 1 to 24 and dropping the last keeps 0 to 23. The upper bounds are exclusive, and
    // axes of the right parity are kept whole.
    const int r0 = rowOdd && dropFirstRow ? 1 : 0, r1 = info.rows - (rowOdd && !dropFirstRow ? 1 : 0);
    const int c0 = columnOdd && dropFirstColumn ? 1 : 0, c1 = info.cols - (columnOdd && !dropFirstColumn ? 1 : 0);
    if (r1 <= r0 || c1 <= c0) return VLRef<zxing::BitMatrix>();
    // Width comes first here, and Set takes x before y, so column and row swap places compared
    // with State.
    VLRef<zxing::BitMatrix> bits(new zxing::BitMatrix(static_cast<size_t>(c1 - c0), static_cast<size_t>(r1 - r0)));
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
            if (info.State(r, c).first == kModuleDark) bits->Set(static_cast<size_t>(c - c0), static_cast<size_t>(r - r0));
    return bits;
}

// Turns a grid into the bit matrix to decode, from the plain line lists or from the block map once
// cells have been placed in it. Returns false without a matrix if the grid cannot belong to the
// current symbol family.
bool DeblurDataMatrix::BuildModuleMatrix(bool reuse) {
    const bool mapInUse = gridBlocks.cellRows >= 0 && gridBlocks.cellColumns >= 0;
    if (!mapInUse) {
        if (rowLines.empty() || columnLines.empty()) return false;
        // An even number of lines encloses an odd number of modules. One axis of the wrong parity
        // can be repaired by dropping an end line, so a grid is refused only when both are wrong.
        const bool rowsEven = rowLines.size() % 2 == 0, columnsEven = columnLines.size() % 2 == 0;
        if (!ecc000Mode && rowsEven && columnsEven) return false;
        if (ecc000Mode && !rowsEven && !columnsEven) return false;
        if (reuse) {
            // Reuse depends on an earlier call having sampled the cells.
            if (!moduleInfo) return false;
            moduleInfo->SharpenCellMeans();
            // Without clearing, decided modules would keep their first colours.
            moduleInfo->ClearDecisions();
        } else {
            moduleInfo = VLRef<ImageModuleInfo>(new ImageModuleInfo(workImage.Get(), rowLines, columnLines, ecc000Mode));
        }
    } else {
        // The map branch does not sample anything itself: DecodeByDataRegions has to build
        // moduleInfo from the blocks before it calls this method.
        if (gridBlocks.cellRows == 0 || gridBlocks.cellColumns == 0 || !moduleInfo) return false;
        const bool rowsOdd = gridBlocks.cellRows % 2 != 0, columnsOdd = gridBlocks.cellColumns % 2 != 0;
        if (!ecc000Mode && rowsOdd && columnsOdd) return false;
        if (ecc000Mode && !rowsOdd && !columnsOdd) return false;
    }
    ImageModuleInfo& info = *moduleInfo;
    if (info.rows < 2 || info.cols < 2 || Stopped()) return false;
    const int counts[2] = {info.rows, info.cols};
    int regionSizes[2];
    RegionSizeFromSymbolSize(counts, regionSizes);
    unsigned char d[4] = {255, 0, 0, 0}, l[2] = {255, 0};
    // The order is fixed. Finder and clock modules have known places and colours once the region
    // size is known; they give the levels in d and l, the vote uses those levels, and the last
    // step settles the cells still open.
    info.MarkDataMatrixFixedModules(regionSizes);
    info.MeasureDataMatrixLevels(d, l, regionSizes);
    info.VoteByLevels(d, l);
    info.ResolveUndecidedModules();
    if (Stopped()) return false;

    const int parity = ecc000Mode ? 1 : 0;
    const bool rowWrong = info.rows % 2 != parity, columnWrong = info.cols % 2 != parity;
    // The narrower end cell is the one more likely to be a border, not a module.
    auto firstNarrower = [](const std::vector<int>& lines) {
        // With lines at 10, 13, 23 and 33 the first cell is 3 wide and the last 10, so the first
        // is dropped. Equal widths also drop the first.
        return lines.size() >= 3 && lines[1] - lines[0] <= lines[lines.size() - 1] - lines[lines.size() - 2];
    };
    // With the map in use, the member lists still belong to the earlier grid of the whole symbol,
    // so the lines come from the module info.
    const std::vector<int>& rl = mapInUse ? info.rowLines : rowLines;
    const std::vector<int>& cl = mapInUse ? info.colLines : columnLines;
    const bool dropFirstRow = rl.size() >= 3 ? firstNarrower(rl) : true;
    const bool dropFirstColumn = cl.size() >= 3 ? firstNarrower(cl) : true;
    moduleMatrix = KeptModules(info, dropFirstRow, dropFirstColumn, rowWrong, columnWrong);
    if (!moduleMatrix) return false;
    // Cleared before the parity test, so that an alternative from an earlier grid is not decoded
    // next to this matrix.
    altModuleMatrix.Reset();
    // The other guess drops the opposite end on each wrong axis. SampleAndDecode turns to it if
    // the first matrix does not decode.
    if (rowWrong || columnWrong) altModuleMatrix = KeptModules(info, !dropFirstRow, !dropFirstColumn, rowWrong, columnWrong);
    return true;
}

// Decodes moduleMatrix, then the alternative, and on success builds the full result with corners,
// confidence and format details. It leaves result untouched on failure, so callers can try one
// grid after another.
void DeblurDataMatrix::SampleAndDecode() {
    if (!moduleMatrix) return;
    sampledMatrix = moduleMatrix;
    VLRef<zxing::DecoderResult> decoded;
    // A decoder that throws on a hostile matrix has simply not read it.
    auto decode = [&](const VLRef<zxing::BitMatrix>& bits) -> VLRef<zxing::DecoderResult> {
        try {
            if (ecc000Mode) {
                zxing::datamatrix::DataMatrixEcc000To140Decoder decoder(mirrorMode);
                // The decoder gets a copy, so whatever it does to its input cannot reach the
                // matrix that is stored with the result.
                return decoder.Decode(CopyBitMatrix(*bits));
            }
            zxing::datamatrix::Decoder decoder(mirrorMode);
            return decoder.Decode(CopyBitMatrix(*bits));
        } catch (...) {
            return VLRef<zxing::DecoderResult>();
        }
    };
    decoded = decode(moduleMatrix);
    if (!decoded && altModuleMatrix) {
        decoded = decode(altModuleMatrix);
        if (decoded) sampledMatrix = altModuleMatrix;
    }
    if (!decoded) return;
    const int w = static_cast<int>(sampledMatrix->GetWidth()), h = static_cast<int>(sampledMatrix->GetHeight());

    // Corners in the working image: top-left, top-right, bottom-right, bottom-left.
    float xs[4], ys[4];
    bool haveCorners = false;
    if (orthoResult) {
        const zxing::ResultPointList c = orthoResult->GetCornerPoints();
        if (c.size() >= 4) {
            // The sampler's list has the bottom-left corner before the bottom-right, so the last
            // two are swapped to go round the symbol.
            const int order[4] = {0, 1, 3, 2};
            for (int i = 0; i < 4; ++i) {
                xs[i] = c[static_cast<size_t>(order[i])]->GetX();
                ys[i] = c[static_cast<size_t>(order[i])]->GetY();
            }
            haveCorners = true;
        }
    } else if (static_cast<int>(columnLines.size()) > w && static_cast<int>(rowLines.size()) > h) {
        // Line w closes the module w - 1, so 24 columns need columnLines[24] and thus at least 25
        // lines; the condition above makes sure of that.
        const float x0 = static_cast<float>(columnLines[0]), x1 = static_cast<float>(columnLines[static_cast<size_t>(w)]);
        const float y0 = static_cast<float>(rowLines[0]), y1 = static_cast<float>(rowLines[static_cast<size_t>(h)]);
        const float cx[4] = {x0, x1, x1, x0}, cy[4] = {y0, y0, y1, y1};
        std::copy(cx, cx + 4, xs);
        std::copy(cy, cy + 4, ys);
        haveCorners = true;
    }
    zxing::ResultPointList corners;
    // Falls back to the corners of the base class when the grid gives none or when they do not map
    // into the source image.
    if (!haveCorners || !PointsToSource(*sourceToWork, *sourceImage, xs, ys, corners)) corners = ResultCorners();
    const int callerSize = std::isfinite(callerModuleSize) && callerModuleSize >= 1 ? RoundHalfAway(callerModuleSize) : 1;
    VLRef<zxing::Result> out(new zxing::Result(decoded->GetText(), decoded->GetRawBytes(), zxing::ByteArrayRef(),
                                               corners, kReaderBitDataMatrix, callerSize, areaWidth, areaHeight, 0));

    int confidence = 0;
    if (orthoResult) {
        confidence = orthoResult->GetConfidence();
    } else if (haveCorners) {
        zxing::ResultPoint tl(xs[0], ys[0]), tr(xs[1], ys[1]), br(xs[2], ys[2]), bl(xs[3], ys[3]);
        // A line-based grid has no confidence yet, so the modules are sampled once more through a
        // transform built from the four corners, for that number alone. The grey samples are
        // thrown away. BuildTransform takes bottom-left before bottom-right.
        DMOrthoSampler sampler(workImage, workImage, static_cast<ReaderFormatMasks*>(decodeOptions), stopContext, false);
        VLRef<VLMatrix> transform = sampler.BuildTransform(&tl, &tr, &bl, &br, w, h);
        if (transform) {
            VLRef<VLMatrix> grey;
            VLRef<zxing::BitMatrix> none;
            SampleModuleGrid(&sampler, workImage, grey, w, h, transform.Get(), confidence, false, false, true, 0, 0,
                             none, false);
        }
    }
    out->samplingConfidence = confidence;
    float imageScore;
    int ecScore;
    if (ecc000Mode) {
        const std::string level = decoded->GetECLevel();
        // The value is the first character of the level read as a digit, or -1 when the decoder
        // reports no level.
        const int value = level.empty() ? -1 : level[0] - '0';
        out->SetErrorCorrectionLevel(value);
        imageScore = DataMatrixReader::Ecc000Score(w, h, value);
        ecScore = confidence;
    } else {
        out->SetErrorCorrectionLevel(5);
        imageScore = DataMatrixReader::Ecc200Score(w, h);
        const int codewords = decoded->GetCodewordCount();
        // Scales the confidence by the share of codewords that needed no correction: 40 codewords
        // with 4 corrected and a confidence of 80 give 36 * 80 / 40 = 72. Without a codeword count
        // the confidence is used as it is.
        ecScore = codewords > 0 ? static_cast<int>(static_cast<int64_t>(codewords - decoded->GetErrorsCorrected()) *
                                                   confidence / codewords)
                                : confidence;
    }
    out->SetConfidence(zxing::BlendConfidence(static_cast<float>(static_cast<int>(imageScore)),
                                              static_cast<float>(ecScore), 0.6f, 0.4f, 70.0f));
    const tagDataMatrixDetails details =
        DataMatrixReader::FormatDetails(static_cast<int>(moduleSize), h, w, ecc000Mode, *decoded);
    out->SetFormatDetails(kReaderBitDataMatrix, &details);
    out->SetSamplingMatrix(sampledMatrix);
    out->isMirrored = decoded->mirrored ? 1 : 0;
    // Set last, when the result is complete, because the other stages stop as soon as this member
    // is not null.
    result = out;
}

// Works out how many data regions the chosen version has and their size in modules. Returns false
// for ECC 000-140, for a missing version and for symbols with a single region, which the region
// pass cannot improve on.
bool DeblurDataMatrix::LayOutDataRegions() {
    if (ecc000Mode || !version) return false;
    const int n = version->GetNumberOfDataRegions();
    if (n <= 1) return false;
    // The transposed pairing of a tall symbol reads its regions across as rows.
    const bool crosswise = symbolRows != version->GetSymbolSizeRows();
    // Two regions, or any number in versions above 30, lie side by side in one row. The others
    // form a square: 4 regions are 2 by 2, 16 are 4 by 4, 36 are 6 by 6.
    if (n <= 2 || version->GetVersionNumber() > 30) {
        regionRows = 1;
        regionColumns = n;
    } else {
        regionRows = regionColumns = RoundHalfAway(std::sqrt(static_cast<float>(n)));
    }
    // The version gives the size without the region's own border of finder and clock modules, one
    // on each side: 14 data modules make a region of 16.
    regionHeight = version->GetDataRegionSizeRows() + 2;
    regionWidth = version->GetDataRegionSizeColumns() + 2;
    if (crosswise) {
        std::swap(regionRows, regionColumns);
        std::swap(regionHeight, regionWidth);
    }
    return true;
}

// Each step feeds the next through members: the layout gives the node grid, the nodes give the
// rectangles, and these give the rectified image. Sampling that image directly is tried first; if
// it does not decode, lines are traced inside each region.
bool DeblurDataMatrix::DecodeByDataRegions(const float sizes[2]) {
    if (!LayOutDataRegions()) return false;
    if (!FindAlignmentNodes() || !AssignSubBlocks() || !RectifyDataRegions()) return false;
    if (SampleDataRegions()) {
        // The alternative may still stem from the grid of the whole symbol and must not be decoded
        // in place of this matrix.
        altModuleMatrix.Reset();
        SampleAndDecode();
        if (result) return true;
    }
    if (!BuildGridBlocks(sizes, gridOption)) return false;
    // A single block means the grid of the whole symbol, whose lines are in working image pixels;
    // region blocks are measured in the rectified image.
    const VLMatrix* image = gridBlocks.blocks.size() == 1 ? workImage.Get() : rectifiedImage.Get();
    moduleInfo = VLRef<ImageModuleInfo>(new ImageModuleInfo(image, gridBlocks));
    if (!BuildModuleMatrix(false)) return false;
    SampleAndDecode();
    return static_cast<bool>(result);
}

// For each region, finds a box in the rectified image, traces lines inside it and places the block
// of cells into the common module map. Regions run from the bottom row up and from left to right,
// so a region can take over edges from the blocks below and to its left.
bool DeblurDataMatrix::BuildGridBlocks(const float sizes[2], bool gridOption) {
    const int R = regionRows, C = regionColumns;
    if (!cells || cells->Length() != R * C || !rectifiedImage || rectifiedImage->IsEmpty()) return false;
    if (!(sizes[0] > 0) || !(sizes[1] > 0)) return false;
    const int rows = rectifiedImage->Rows(), columns = rectifiedImage->Cols();
    // Unless the grid is edge aligned, the nodes lie in the middle of border modules, so half a
    // module is added on each side to take in whole ones. For the same reason both end modules
    // count: nodes at columns 0 and 16 span 17 modules.
    const int hv = edgeAlignedGrid ? 0 : RoundHalfAway(sizes[0]) / 2;
    const int hh = edgeAlignedGrid ? 0 : RoundHalfAway(sizes[1]) / 2;
    const int inner = edgeAlignedGrid ? 0 : 1;
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            if (Stopped()) return false;
            const SubBlock& cell = (*cells)[static_cast<size_t>(r * C + c)];
            // Nodes run lower-left, lower-right, upper-right, upper-left; corners top-left first.
            const AlignmentPatternInfo* LL = cell.nodes[0];
            const AlignmentPatternInfo* LR = cell.nodes[1];
            const AlignmentPatternInfo* UR = cell.nodes[2];
            const AlignmentPatternInfo* UL = cell.nodes[3];
            if (!LL || !LR || !UR || !UL) return false;
            const int counts[2] = {LL->moduleRow - UL->moduleRow + inner, LR->moduleColumn - LL->moduleColumn + inner};
            if (counts[0] < 1 || counts[1] < 1) return false;
            SubBlock upright = cell;
            upright.nodes[0] = cell.nodes[3];
            upright.nodes[1] = cell.nodes[2];
            upright.nodes[2] = cell.nodes[1];
            upright.nodes[3] = cell.nodes[0];
            int32_t bounds[4];
            upright.GetBounds(bounds);
            const VLPoint_<int>* rc = cell.regionCorners;
            int32_t neighbour[4];
            bool fromBelow = false, fromLeft = false;
            int bottom = std::max(rc[2].y, rc[3].y) + hv;
            if (r > 0) {
                bottom = bounds[1] + hv;
                // If a block below already covers this corner's cell, its measured line replaces
                // the estimate from the nodes, so that the two blocks meet.
                if (gridBlocks.GetCellBounds(LL->moduleRow, LL->moduleColumn, neighbour)) {
                    bottom = neighbour[0] + hv;
                    fromBelow = true;
                }
            }
            int left = std::max(rc[0].x, rc[3].x) - hh;
            if (c > 0) {
                left = bounds[2] - hh;
                // Walks left from the region until it meets a cell that is already placed; the
                // nearest one gives the shared edge.
                for (int k = LL->moduleColumn - 1; k >= 0; --k)
                    if (gridBlocks.GetCellBounds(UL->moduleRow + inner, k, neighbour)) {
                        left = neighbour[3] + hh;
                        fromLeft = true;
                        break;
                    }
            }
            const int top = r == R - 1 ? std::min(rc[0].y, rc[1].y) - hv : bounds[0] - hv;
            const int right = c == C - 1 ? std::min(rc[1].x, rc[2].x) + hh : bounds[3] + hh;
            int box[4] = {std::max(0, top), std::min(rows - 1, bottom), std::max(0, left), std::min(columns - 1, right)};
            if (box[1] <= box[0] || box[3] <= box[2]) return false;
            AxisRegions regions;
            CreateAxisRegions(rectifiedImage.Get(), box, sizes, regions, stopContext);
            if (!regions.first || !regions.second) return false;
            // Sides a neighbouring block already fixed stay on its lines.
            box[0] = SnapToPeak(*regions.first, box[0], 0.7f * sizes[0]);
            if (!fromBelow) box[1] = SnapToPeak(*regions.first, box[1], 0.7f * sizes[0]);
            if (!fromLeft) box[2] = SnapToPeak(*regions.second, box[2], 0.7f * sizes[1]);
            box[3] = SnapToPeak(*regions.second, box[3], 0.7f * sizes[1]);
            if (box[1] <= box[0] || box[3] <= box[2]) return false;
            // The module size of this region alone, from its snapped box: 170 pixels over 17
            // modules give 10. Regions can differ after the rectification, so the overall size
            // would be a poorer start for the trace.
            const float own[2] = {static_cast<float>(box[1] - box[0]) / counts[0],
                                  static_cast<float>(box[3] - box[2]) / counts[1]};
            GridLineLists lines;
            TraceGridLines(box, own, regions, lines, gridOption || edgeAlignedGrid, false, counts);
            std::vector<VLPoint_<int>> points;
            std::vector<std::pair<int, int>> expected;
            const AlignmentPatternInfo* corners[4] = {UL, UR, LR, LL};
            // Only nodes that were located in the image take part in the vote. Predicted ones come
            // from the assumed layout and would just confirm it.
            for (int k = 0; k < 4; ++k)
                if (corners[k]->IsFound()) {
                    points.push_back(rc[k]);
                    expected.emplace_back(corners[k]->moduleRow, corners[k]->moduleColumn);
                }
            const int format = edgeAlignedGrid ? 0x8000000 : 0x4000000;
            auto place = [&](int formatId) {
                VLRef<GridBlock> block(new GridBlock(0, 0, lines));
                const int missing = VoteGridBlockOffset(*block, points, expected, formatId);
                // Without a vote the block starts at the region's first module.
                const int firstRow = UL->moduleRow, firstColumn = LL->moduleColumn;
                // In the returned value, 0x100 reports that the rows got no vote and 1 that the
                // columns got none; an axis that was voted on keeps its offset.
                if (missing & 0x100) block->rowOffset = firstRow == 0 ? 0 : firstRow + 1;
                if (missing & 1) block->columnOffset = firstColumn == 0 ? 0 : firstColumn + 1;
                return block;
            };
            VLRef<GridBlock> block = place(format);
            // The lines must enclose exactly the expected modules. If not, they are regularised,
            // and if that fails too they are replaced by equally spaced ones.
            if (lines.first.size() != static_cast<size_t>(counts[0]) + 1 ||
                lines.second.size() != static_cast<size_t>(counts[1]) + 1) {
                RegularizeGridLines(box, counts, lines, 0);
                if (lines.first.size() != static_cast<size_t>(counts[0]) + 1 ||
                    lines.second.size() != static_cast<size_t>(counts[1]) + 1) {
                    lines = GridLineLists();
                    if (!FillEvenGridLines(lines, box, counts)) return false;
                }
                // The block above was built from the old lines, so it has to be made and voted
                // again; place sees the new ones because it captures lines by reference.
                block = place(0x4000000);
            }
            // Added inside the loop, because the next regions look up their neighbours' edges in
            // the map.
            AddGridBlock(gridBlocks, block);
        }
    return AlignNeighbourBlocks();
}

// Finds region blocks that were placed one or two modules off, by comparing their lines with the
// cells next to them in the map, and shifts them. Returns false on a stop or when a block's cells
// lie outside the map.
bool DeblurDataMatrix::AlignNeighbourBlocks() {
    const int t = std::max(1, RoundHalfAway(moduleSize));
    const int C = regionColumns;
    const int cellRows = gridBlocks.cellRows, cellColumns = gridBlocks.cellColumns;
    for (size_t index = 1; index < gridBlocks.blocks.size(); ++index) {
        if (Stopped()) return false;
        const GridBlock& b = *gridBlocks.blocks[index];
        // Blocks follow the regions, bottom row first.
        const int regionRow = C > 0 ? static_cast<int>(index - 1) / C : 0;
        const int regionColumn = C > 0 ? static_cast<int>(index - 1) % C : 0;
        const int lastRow = b.endCellRow, lastColumn = b.endCellColumn;
        // The end cell's index is used below to read the block's own line lists, so it must lie
        // inside them.
        if (lastRow < 1 || lastColumn < 1 || lastRow >= static_cast<int>(b.rowLines.size()) ||
            lastColumn >= static_cast<int>(b.columnLines.size()))
            return false;
        int rowShift = 0, columnShift = 0;
        int32_t bounds[4];
        if (regionRow > 0) {
            const int gridRow = b.rowOffset + lastRow;
            const int gridColumn = b.columnOffset + (b.firstCellColumn + lastColumn) / 2;
            if (gridRow < 0 || gridRow >= cellRows || gridColumn < 0 || gridColumn >= cellColumns) return false;
            // Checks the block's last row against the cell the map holds there. With a module of
            // 10 pixels, a gap of 3 is tolerated (9 is below 10) and a gap of 4 starts the search
            // for a shift.
            if (gridBlocks.GetCellBounds(gridRow, gridColumn, bounds) &&
                3 * std::abs(b.rowLines[static_cast<size_t>(lastRow)] - bounds[0]) >= t) {
                const int side = b.columnOffset + b.firstCellColumn > 0 ? b.columnOffset + b.firstCellColumn - 1
                                                                        : b.columnOffset + lastColumn;
                if (side < 0 || side >= cellColumns) return false;
                // Looks for a row of the block whose line meets a neighbour's line one or two rows
                // away, within a fifth of a module, or 2 pixels for a module of 10. The first
                // match gives the shift; without one the block stays where it is.
                for (int k = b.firstCellRow; k <= lastRow && rowShift == 0; ++k)
                    for (int s : {-2, -1, 1, 2})
                        if (gridBlocks.GetCellBounds(k + b.rowOffset + s, side, bounds) &&
                            5 * std::abs(bounds[0] - b.rowLines[static_cast<size_t>(k)]) <= t) {
                            rowShift = s;
                            break;
                        }
            }
        }
        // The same check for columns, on the block's right edge and with the cells above it, or
        // its own last row when it starts at the top. The rightmost region has no neighbour there
        // and is skipped.
        if (regionColumn < C - 1) {
            const int gridRow = b.rowOffset + (b.firstCellRow + lastRow) / 2;
            const int gridColumn = b.columnOffset + lastColumn;
            if (gridRow < 0 || gridRow >= cellRows || gridColumn < 0 || gridColumn >= cellColumns) return false;
            if (gridBlocks.GetCellBounds(gridRow, gridColumn, bounds) &&
                3 * std::abs(b.columnLines[static_cast<size_t>(lastColumn)] - bounds[2]) >= t) {
                const int side = b.rowOffset + b.firstCellRow > 0 ? b.rowOffset + b.firstCellRow - 1
                                                                  : b.rowOffset + lastRow;
                if (side < 0 || side >= cellRows) return false;
                for (int k = b.firstCellColumn; k <= lastColumn && columnShift == 0; ++k)
                    for (int s : {-2, -1, 1, 2})
                        if (gridBlocks.GetCellBounds(side, k + b.columnOffset + s, bounds) &&
                            5 * std::abs(bounds[2] - b.columnLines[static_cast<size_t>(k)]) <= t) {
                            columnShift = s;
                            break;
                        }
            }
        }
        // Done at once, so that the blocks after this one are compared with the corrected map.
        if (rowShift != 0 || columnShift != 0) ShiftGridBlock(gridBlocks, static_cast<int>(index), rowShift, columnShift);
    }
    return true;
}

// Lays out the corner nodes of all regions, one more per axis than there are regions, with row 0
// at the bottom of the symbol. Needs the layout from LayOutDataRegions and line lists that are not
// empty.
void DeblurDataMatrix::InitAlignmentNodes() {
    const int R = regionRows, C = regionColumns;
    patterns = VLRef<VLArray<AlignmentPatternInfo>>(new VLArray<AlignmentPatternInfo>((R + 1) * (C + 1)));
    const float x0 = static_cast<float>(columnLines.front()), x1 = static_cast<float>(columnLines.back());
    const float y0 = static_cast<float>(rowLines.front()), y1 = static_cast<float>(rowLines.back());
    for (int i = 0; i <= R; ++i)
        for (int j = 0; j <= C; ++j) {
            AlignmentPatternInfo& node = (*patterns)[static_cast<size_t>(i * (C + 1) + j)];
            // Positions are split evenly between the outer lines: with two regions between x = 100
            // and 420, the nodes go to 100, 260 and 420.
            node.predicted = VLPoint_<int>(static_cast<int>(x0 + (x1 - x0) * j / C), static_cast<int>(y1 + i * (y0 - y1) / R));
            // INT_MIN stands for not located yet; FindAlignmentNodes overwrites it where two
            // fitted lines cross.
            node.found = VLPoint_<int>(INT_MIN, INT_MIN);
            // Gives the module each node lies on. For two regions of 16, the columns are 0, 16 and
            // 31 and the rows, from the bottom up, 31, 15 and 0. With an edge-aligned grid nodes
            // sit on module borders instead, and the last column is 32.
            node.moduleColumn = j * regionWidth - (j == C && !edgeAlignedGrid ? 1 : 0);
            node.moduleRow = (R - i) * regionHeight - (i < R && !edgeAlignedGrid ? 1 : 0);
        }
}

// Fits a line to each separator between regions, near its predicted place, and takes the crossings
// as node positions. Gives up when too many fits fail, as the prediction is then probably not on
// the symbol.
bool DeblurDataMatrix::FindAlignmentNodes() {
    if (rowLines.size() < 2 || columnLines.size() < 2 || symbolRows <= 0 || symbolColumns <= 0) return false;
    InitAlignmentNodes();
    const int R = regionRows, C = regionColumns;
    const float fv = static_cast<float>(rowLines.back() - rowLines.front()) / symbolRows;
    const float fh = static_cast<float>(columnLines.back() - columnLines.front()) / symbolColumns;
    // Takes the inner edge of the valid quad on each side, so that the search windows stay inside
    // it even when its corners are uneven.
    const int left = std::max(validQuad[0].x, validQuad[3].x), right = std::min(validQuad[1].x, validQuad[2].x);
    const int top = std::max(validQuad[0].y, validQuad[1].y), bottom = std::min(validQuad[2].y, validQuad[3].y);
    // A quarter of the node count: a 2 by 2 layout has 9 nodes and a budget of 2, so the second
    // failed fit ends the search.
    const int budget = (R + 1) * (C + 1) / 4;
    int failures = 0;
    auto node = [&](int i, int j) -> AlignmentPatternInfo& { return (*patterns)[static_cast<size_t>(i * (C + 1) + j)]; };
    ReaderFormatMasks* masks = static_cast<ReaderFormatMasks*>(decodeOptions);
    // Moves the segment onto the separator inside the window; a failed search keeps the
    // prediction and counts against the budget.
    auto search = [&](VL_LineSegmentEnhanced& segment, int wx, int wy, int ww, int wh, bool horizontal, bool last) {
        bool found = false;
        // A window that is too small or leaves the image counts as a failed fit; cutting it out
        // with cv::Rect would raise an error.
        if (ww > 2 && wh > 2 && wx >= 0 && wy >= 0 && wx + ww <= workImage->Cols() && wy + wh <= workImage->Rows()) {
            VLRef<VLMatrix> window(new VLMatrix());
            workImage->Mat()(cv::Rect(wx, wy, ww, wh)).copyTo(window->Mat());
            VLRef<VLMatrix> binary(new VLMatrix());
            AdaptiveThresholdMatrix(window.Get(), binary.Get(), 0, 0, 21, 21, 255, 10, 0);
            if (!binary->IsEmpty()) {
                VL_LineSegmentEnhanced local = segment;
                local.Translate(VLPoint_<int>(wx, wy));  // subtracts the offset
                DMSampler sampler(binary, window, masks, stopContext, false);
                if (sampler.FitGridLine(local, horizontal, last, horizontal ? fv : fh)) {
                    local.Translate(VLPoint_<int>(-wx, -wy));
                    segment = local;
                    found = true;
                }
            }
        }
        if (!found) ++failures;
        return failures < budget || budget == 0 ? true : false;
    };
    std::vector<VL_LineSegmentEnhanced> vertical(static_cast<size_t>((R + 1) * (C + 1)));
    std::vector<VL_LineSegmentEnhanced> horizontal(vertical.size());
    // The windows reach five modules to either side of the predicted line, and one module past
    // each of its ends.
    const int h5 = RoundHalfAway(5 * fh), v5 = RoundHalfAway(5 * fv);
    for (int H = 0; H <= R; ++H)
        for (int K = 0; K <= C; ++K) {
            if (Stopped()) return false;
            const size_t at = static_cast<size_t>(H * (C + 1) + K);
            if (H < R) {
                const VLPoint_<int> lower = node(H, K).predicted, upper = node(H + 1, K).predicted;
                const int wx = std::max(std::min(lower.x, upper.x) - h5, left);
                const int ww = std::min(right - wx, 2 * h5);
                const int wy = std::max(static_cast<int>(upper.y - fv), top);
                const int wh = std::min(static_cast<int>(lower.y - upper.y + 2 * fv), bottom - wy);
                vertical[at] = VL_LineSegmentEnhanced(upper, lower);
                if (!search(vertical[at], wx, wy, ww, wh, false, K == C)) return false;
            } else {
                // The top row of nodes has no separator above it, so it shares the segment from
                // the row below, which ends at the same node. The loop order guarantees that this
                // one is already fitted; the last column does the same with the segment to its
                // left.
                vertical[at] = vertical[static_cast<size_t>((H - 1) * (C + 1) + K)];
            }
            if (K < C) {
                const VLPoint_<int> a = node(H, K).predicted, b = node(H, K + 1).predicted;
                const int wy = std::max(std::min(a.y, b.y) - v5, top);
                const int wh = std::min(bottom - wy, 2 * v5);
                const int wx = std::max(static_cast<int>(a.x - fh), left);
                const int ww = std::min(static_cast<int>(b.x - a.x + 2 * fh), right - wx);
                horizontal[at] = VL_LineSegmentEnhanced(a, b);
                if (!search(horizontal[at], wx, wy, ww, wh, true, H == R)) return false;
            } else {
                horizontal[at] = horizontal[at - 1];
            }
            VLPoint_<int> p;
            const int crossing = VL_LineSegmentEnhanced::GetIntersection(vertical[at], horizontal[at], p);
            // For these two codes the node stays marked as not found, and later steps use its
            // predicted position.
            if (crossing != 4 && crossing != 5) node(H, K).found = p;
        }
    return true;
}

// Searches for four nodes around a region that can carry its perspective transform. Indices -1, R
// and C stand for the outer side of the symbol and need no located node. Returns false if no
// rectangle qualifies.
bool DeblurDataMatrix::FindEnclosingRect(int row, int column, AlignmentRect& out) const {
    const int R = regionRows, C = regionColumns;
    auto found = [&](int i, int j) {
        if (i < 0 || i >= R || j < 0 || j >= C) return true;  // the symbol's outer line
        return (*patterns)[static_cast<size_t>(i * (C + 1) + j)].IsFound();
    };
    bool any = false;
    int bestSpan = 0;
    for (int a = row; a >= -1; --a)
        for (int b = row + 1; b <= R; ++b)
            for (int c = column; c >= -1; --c)
                for (int d = column + 1; d <= C; ++d) {
                    // A rectangle open on two opposite sides would have no located line to hold it
                    // on that axis.
                    if ((a == -1 && b == R) || (c == -1 && d == C)) continue;
                    if (!found(a, c) || !found(a, d) || !found(b, c) || !found(b, d)) continue;
                    const bool inner = a != -1 && c != -1 && b != R && d != C;
                    const int span = (b - a) * (d - c);
                    // A rectangle bounded by located nodes beats one that reaches the outside,
                    // whatever their sizes; within the same kind the smaller area wins, because a
                    // short span follows local distortion better. Equal areas keep the first one
                    // found.
                    if (!any || (inner && !out.inner) || (inner == out.inner && span < bestSpan)) {
                        out = AlignmentRect();
                        out.bottom = a;
                        out.top = b;
                        out.left = c;
                        out.right = d;
                        out.inner = inner;
                        bestSpan = span;
                        any = true;
                    }
                }
    return any;
}

// Links every region to its four corner nodes and to a rectangle for its transform. The links are
// pointers into patterns, so that array must not be rebuilt while the cells are in use.
bool DeblurDataMatrix::AssignSubBlocks() {
    const int R = regionRows, C = regionColumns;
    if (!patterns || patterns->Length() != (R + 1) * (C + 1)) return false;
    cells = VLRef<VLArray<SubBlock>>(new VLArray<SubBlock>(R * C));
    rects.clear();
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            SubBlock& cell = (*cells)[static_cast<size_t>(r * C + c)];
            // The order is lower-left, lower-right, upper-right, upper-left, which the other
            // region methods rely on.
            const int corners[4][2] = {{r, c}, {r, c + 1}, {r + 1, c + 1}, {r + 1, c}};
            for (int k = 0; k < 4; ++k)
                cell.nodes[k] = &(*patterns)[static_cast<size_t>(corners[k][0] * (C + 1) + corners[k][1])];
        }
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            if ((*cells)[static_cast<size_t>(r * C + c)].rectIndex >= 0) continue;
            if (Stopped()) return false;
            AlignmentRect rect;
            if (!FindEnclosingRect(r, c, rect)) continue;
            rects.push_back(rect);
            // A rectangle may enclose several regions. They all share it, and with it its
            // transform, unless an earlier rectangle already claimed them; the outer indices are
            // cut to real regions.
            for (int rr = std::max(rect.bottom, 0); rr < std::min(rect.top, R); ++rr)
                for (int cc = std::max(rect.left, 0); cc < std::min(rect.right, C); ++cc) {
                    SubBlock& cell = (*cells)[static_cast<size_t>(rr * C + cc)];
                    if (cell.rectIndex < 0) cell.rectIndex = static_cast<int>(rects.size()) - 1;
                }
        }
    // Each region is rectified through its own rectangle: one without any fails the pass.
    for (int i = 0; i < R * C; ++i)
        if ((*cells)[static_cast<size_t>(i)].rectIndex < 0) return false;
    return true;
}

// Warps each region so that its nodes move to their predicted places and pastes it into an image
// the size of the working image. The result shows the symbol with straight, evenly spaced regions.
// One region that cannot be warped fails the whole pass.
bool DeblurDataMatrix::RectifyDataRegions() {
    const int R = regionRows, C = regionColumns;
    if (!patterns || !cells || cells->Length() != R * C || !workImage || workImage->IsEmpty()) return false;
    rectifiedImage = VLRef<VLMatrix>(new VLMatrix(workImage->Rows(), workImage->Cols(), workImage->Type(), nullptr, false));
    rectifiedImage->Mat().setTo(0);
    // A margin of two modules, added on the outer sides of the symbol only, so that the border
    // modules are not cut off.
    const int u = RoundHalfAway(2 * moduleSize);
    auto node = [&](int i, int j) -> const AlignmentPatternInfo& {
        return (*patterns)[static_cast<size_t>(std::min(std::max(i, 0), R) * (C + 1) + std::min(std::max(j, 0), C))];
    };
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            if (Stopped()) return false;
            SubBlock& cell = (*cells)[static_cast<size_t>(r * C + c)];
            if (cell.rectIndex < 0 || cell.rectIndex >= static_cast<int>(rects.size())) return false;
            AlignmentRect& rect = rects[static_cast<size_t>(cell.rectIndex)];
            // Computed once per rectangle and reused by the other regions in it.
            if (!rect.transform) {
                // Rectangle corners top-left, top-right, bottom-right, bottom-left: found positions
                // onto predicted ones; an outer index takes the symbol's outer node.
                const int rows[4] = {rect.top, rect.top, rect.bottom, rect.bottom};
                const int cols[4] = {rect.left, rect.right, rect.right, rect.left};
                for (int k = 0; k < 4; ++k) {
                    const AlignmentPatternInfo& n = node(rows[k], cols[k]);
                    rect.imageCorners[k] = n.IsFound() ? n.found : n.predicted;
                    rect.referenceCorners[k] = n.predicted;
                }
                if (!rect.GetTransform()) return false;
            }
            const VLMatrix* T = rect.transform.Get();
            // The region's own corners: top-left, top-right, bottom-right, bottom-left.
            const AlignmentPatternInfo* own[4] = {cell.nodes[3], cell.nodes[2], cell.nodes[1], cell.nodes[0]};
            VLPoint_<int> corners[4], moved[4];
            // Two sets of corners are kept: moved, with the outer margin, decides which pixels are
            // copied, and corners, without it, marks where the region's modules lie.
            for (int k = 0; k < 4; ++k) corners[k] = moved[k] = own[k]->IsFound() ? own[k]->found : own[k]->predicted;
            if (r == R - 1) moved[0].y = moved[1].y = std::max(0, rowLines.front() - u);
            if (r == 0) moved[2].y = moved[3].y = std::min(workImage->Rows() - 1, rowLines.back() + u);
            if (c == 0) moved[0].x = moved[3].x = std::max(0, columnLines.front() - u);
            if (c == C - 1) moved[1].x = moved[2].x = std::min(workImage->Cols() - 1, columnLines.back() + u);
            std::vector<VLPoint_<float>> from, to, fromOwn, toOwn;
            for (int k = 0; k < 4; ++k) {
                from.emplace_back(static_cast<float>(moved[k].x), static_cast<float>(moved[k].y));
                fromOwn.emplace_back(static_cast<float>(corners[k].x), static_cast<float>(corners[k].y));
            }
            TransformPoints(from, to, T);
            TransformPoints(fromOwn, toOwn, T);
            if (to.size() < 4 || toOwn.size() < 4) return false;
            int box[4] = {INT_MAX, INT_MIN, INT_MAX, INT_MIN};  // top, bottom, left, right
            for (int k = 0; k < 4; ++k) {
                // A nearly degenerate transform can send points very far away. They are refused
                // before the rounding, which would otherwise overflow an int.
                if (!std::isfinite(to[k].x) || !std::isfinite(to[k].y) || !std::isfinite(toOwn[k].x) ||
                    !std::isfinite(toOwn[k].y) || std::fabs(to[k].x) > 1e6f || std::fabs(to[k].y) > 1e6f ||
                    std::fabs(toOwn[k].x) > 1e6f || std::fabs(toOwn[k].y) > 1e6f)
                    return false;
                cell.sourceCorners[k] = moved[k];
                cell.patchCorners[k] = VLPoint_<int>(RoundHalfAway(to[k].x), RoundHalfAway(to[k].y));
                cell.regionCorners[k] = VLPoint_<int>(RoundHalfAway(toOwn[k].x), RoundHalfAway(toOwn[k].y));
                box[0] = std::min(box[0], cell.patchCorners[k].y);
                box[1] = std::max(box[1], cell.patchCorners[k].y);
                box[2] = std::min(box[2], cell.patchCorners[k].x);
                box[3] = std::max(box[3], cell.patchCorners[k].x);
            }
            const double pixels = (static_cast<double>(box[1]) - box[0] + 1) * (static_cast<double>(box[3]) - box[2] + 1);
            // The patch is pasted at its own coordinates, so its box has to fit inside the image
            // in full.
            if (pixels > kMaxPatchPixels || box[1] >= workImage->Rows() || box[3] >= workImage->Cols() || box[0] < 0 ||
                box[2] < 0)
                return false;
            VLRef<VLMatrix> shifted(new VLMatrix(3, 3, CV_64F, nullptr, false));
            cv::Mat shift = cv::Mat::eye(3, 3, CV_64F);
            // Moves the box's top-left corner to the origin of the patch: with left 120 and top
            // 80, a point that maps to (130, 90) lands at (10, 10).
            shift.at<double>(0, 2) = -box[2];
            shift.at<double>(1, 2) = -box[0];
            shifted->Mat() = shift * T->Mat();
            VLMatrix patch;
            const int w = box[3] - box[2] + 1, h = box[1] - box[0] + 1;
            VLWarpPerspective(workImage.Get(), &patch, shifted.Get(), w, h, 1, 0);
            if (patch.IsEmpty()) return false;
            patch.Mat().copyTo(rectifiedImage->Mat()(cv::Rect(box[2], box[0], w, h)));
        }
    return true;
}

// Reads all modules from the rectified image, region by region, into one matrix for the whole
// symbol. moduleMatrix is replaced only after every region has been sampled.
bool DeblurDataMatrix::SampleDataRegions() {
    if (symbolRows < regionHeight || symbolColumns < regionWidth || !rectifiedImage) return false;
    const VLRef<VLMatrix> copy = VLMatrix::Clone(*rectifiedImage);
    VLRef<VLMatrix> binary(new VLMatrix());
    // The threshold window covers about five modules and is at least 21 pixels, so that it sees
    // dark and light modules at the same time. Filling is skipped above 40 million pixels.
    const int block = std::max(21, RoundHalfAway(5 * moduleSize));
    const bool fill = static_cast<double>(copy->Rows()) * copy->Cols() <= 40.0e6;
    BinImgWithFillInnerSpace(*copy, *binary, block, block, 10, 4, fill, -1);
    if (binary->IsEmpty()) return false;
    DMSampler sampler(binary, rectifiedImage, nullptr, stopContext, false);
    VLRef<zxing::BitMatrix> bits(new zxing::BitMatrix(static_cast<size_t>(symbolColumns), static_cast<size_t>(symbolRows)));
    const int R = regionRows, C = regionColumns;
    if (!cells || cells->Length() != R * C) return false;
    for (int r = 1; r <= R; ++r)
        for (int c = 0; c < C; ++c) {
            if (Stopped()) return false;
            const SubBlock& cell = (*cells)[static_cast<size_t>((r - 1) * C + c)];
            // Regions count from the bottom, matrix rows from the top: with 32 rows and regions of
            // 16, r = 1 starts at row 16 and r = 2 at row 0.
            const int x0 = c * regionWidth, y0 = symbolRows - r * regionHeight;
            float left = static_cast<float>(x0), right = static_cast<float>(x0 + regionWidth);
            float topY = static_cast<float>(y0), bottomY = static_cast<float>(y0 + regionHeight);
            if (!edgeAlignedGrid) {
                // Nodes in module centres lie at half coordinates. For the bottom-left region of a
                // 32x32 symbol the corners are 0.5 to 16.5 across and 15.5 to 31.5 down. At the
                // top and right of the symbol the outer nodes lie inside the last modules, hence
                // 0.5 and 31.5 there.
                left += 0.5f;
                right += 0.5f;
                topY -= 0.5f;
                bottomY -= 0.5f;
                if (r == R) topY = 0.5f;
                if (x0 + 0.5f + regionWidth > symbolColumns) right = symbolColumns - 0.5f;
            }
            // Module corners top-left, top-right, bottom-left, bottom-right onto the region's.
            const std::vector<VLPoint_<float>> from = {{left, topY}, {right, topY}, {left, bottomY}, {right, bottomY}};
            const VLPoint_<int>* rc = cell.regionCorners;
            const std::vector<VLPoint_<float>> to = {
                {static_cast<float>(rc[0].x), static_cast<float>(rc[0].y)}, {static_cast<float>(rc[1].x), static_cast<float>(rc[1].y)},
                {static_cast<float>(rc[3].x), static_cast<float>(rc[3].y)}, {static_cast<float>(rc[2].x), static_cast<float>(rc[2].y)}};
            VLRef<VLMatrix> transform;
            GetPerspectiveTransform(&transform, from, to);
            if (!transform || transform->IsEmpty()) return false;
            VLRef<VLMatrix> grey;
            int confidence = 0;
            // The offsets x0 and y0 place the region in the shared matrix, so the calls fill
            // separate parts of it.
            if (!SampleModuleGrid(&sampler, binary, grey, regionWidth, regionHeight, transform.Get(), confidence, false,
                                  false, true, x0, y0, bits, false))
                return false;
        }
    moduleMatrix = bits;
    return true;
}

// Fits a blur model for a few likely symbol sizes and decodes the modules it decides on. It uses
// the state saved by DeblurAndDecode, needs an 8-bit grey image with one channel, and returns at
// once if that state was not stored.
bool DeblurDataMatrix::DecodeByBlurModel() {
    if (!fitImage || fitImage->IsEmpty() || fitImage->Mat().type() != CV_8UC1 || !fitTransform) return false;
    const VLMatrix& grey = *fitImage;
    // Pixel edges of the inclusive box.
    const float box[4] = {static_cast<float>(fitArea[0]), static_cast<float>(fitArea[1] + 1),
                          static_cast<float>(fitArea[2]), static_cast<float>(fitArea[3] + 1)};
    const float height = box[1] - box[0], width = box[3] - box[2];
    if (!(height >= 10) || !(width >= 10)) return false;

    // Sizes the box suits, {rows, columns} as the box shows them: the caller's counts and the grid
    // search's choice first, then the ECC 200 sizes nearest the module size.
    struct Size {
        int rows, columns;  // as seen in the box
        VLRef<zxing::datamatrix::DMVersion> version;
        bool turned;
        double distance;
    };
    const float m = fitModuleSize >= 2.0f ? fitModuleSize : std::max(moduleSize, 2.0f);
    std::vector<Size> sizes;
    for (const VLRef<zxing::datamatrix::DMVersion>& v : zxing::datamatrix::DMVersion::GetVersionList()) {
        const int R = v->GetSymbolSizeRows(), C = v->GetSymbolSizeColumns();
        // A square size looks the same in either orientation, so only oblong ones are listed a
        // second time with rows and columns exchanged.
        for (int turned = 0; turned < (R == C ? 1 : 2); ++turned) {
            const int rows = turned ? C : R, columns = turned ? R : C;
            const double my = height / rows, mx = width / columns;
            // Skips sizes whose modules would be under 2 pixels or whose height and width differ
            // by more than 15 percent.
            if (std::min(my, mx) < 2.0 || std::fabs(my / mx - 1) > 0.15) continue;
            // The logarithm treats too large and too small alike: twice and half the expected
            // module size are both 0.69 away.
            double distance = std::fabs(std::log(std::sqrt(my * mx) / m));
            const bool known = (rows == symbolRows && columns == symbolColumns) ||
                               (rows == expectedCounts[1] && columns == expectedCounts[0]);
            // Subtracting 10 puts a size known from the caller or the grid search ahead of the
            // others, because a distance of 10 would take a module size wrong by a factor of about
            // 22000.
            if (known) distance -= 10;
            sizes.push_back({rows, columns, v, turned == 1, distance});
        }
    }
    if (sizes.empty()) return false;
    std::stable_sort(sizes.begin(), sizes.end(), [](const Size& a, const Size& b) { return a.distance < b.distance; });
    if (sizes.size() > kBlurModelSizes) sizes.resize(kBlurModelSizes);

    // The fit is dear: only where the blur has flattened the clock tracks.
    {
        // Judged on the best size alone. A negative contrast also ends the method here.
        const int corner = DarkestCorner(grey, box, sizes[0].rows, sizes[0].columns);
        const float clock = ClockTrackContrast(grey, box, sizes[0].rows, sizes[0].columns, corner);
        if (!(clock >= 0.0f && clock < kBlurredClockContrast)) return false;
    }

    const bool savedMode = ecc000Mode;
    // SampleAndDecode picks its decoder by this flag, and the sizes tried here are ECC 200 ones.
    // The old value is put back at the end.
    ecc000Mode = false;
    // Image and transform go back together, because SampleAndDecode maps corners found in one
    // through the other. The sampler result is cleared so that the corners come from the lines set
    // below.
    workImage = fitImage;
    fitTransform->CopyTo(sourceToWork.Get());
    orthoResult.Reset();
    for (const Size& size : sizes) {
        if (Stopped()) break;
        const zxing::datamatrix::DMVersion& v = *size.version;
        const int R = v.GetSymbolSizeRows(), C = v.GetSymbolSizeColumns();
        // A turned symbol has its solid sides at the top-left or bottom-right corner.
        const int corner = DarkestCorner(grey, box, size.rows, size.columns, size.turned ? 10u : (R == C ? 15u : 5u));
        if (corner < 0) continue;
        // The pattern of fixed modules is turned to the way the symbol lies in the box, as the
        // model compares it with the image there.
        const std::vector<int8_t> fixed =
            TurnedModules(DataMatrixFixedModules(R, C, v.GetDataRegionSizeRows(), v.GetDataRegionSizeColumns()), R, C, corner);
        BlurGrid grid;
        grid.origin[0] = box[2];
        grid.origin[1] = box[0];
        grid.pitch[0] = width / size.columns;
        grid.pitch[1] = height / size.rows;
        std::vector<uint8_t> dark;
        if (!DecideModulesByBlurModel(grey, size.rows, size.columns, fixed, grid, dark)) continue;
        // Back upright for the decoder.
        const std::vector<int8_t> seen(dark.begin(), dark.end());
        // corner quarter turns were applied above, so 4 - corner more complete the circle: after
        // one turn, three bring the modules upright.
        const std::vector<int8_t> upright = TurnedModules(seen, size.rows, size.columns, 4 - corner);
        VLRef<zxing::BitMatrix> bits(new zxing::BitMatrix(static_cast<size_t>(C), static_cast<size_t>(R)));
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c)
                if (upright[static_cast<size_t>(r) * C + c]) bits->Set(static_cast<size_t>(c), static_cast<size_t>(r));
        // SampleAndDecode reads the corners from these lists, so they are rebuilt from the grid; n
        // modules get n + 1 lines.
        rowLines.clear();
        columnLines.clear();
        for (int k = 0; k <= size.rows; ++k) rowLines.push_back(RoundHalfAway(grid.origin[1] + k * grid.pitch[1]));
        for (int k = 0; k <= size.columns; ++k) columnLines.push_back(RoundHalfAway(grid.origin[0] + k * grid.pitch[0]));
        moduleSize = (grid.pitch[0] + grid.pitch[1]) / 2;
        moduleMatrix = bits;
        altModuleMatrix.Reset();
        SampleAndDecode();
        if (result) break;
    }
    ecc000Mode = savedMode;
    return static_cast<bool>(result);
}

// Entry point for callers that need just the result. The output is reset first, so it is null
// after missing input or a failed decode and does not keep a value from an earlier call.
void RunDeblurDataMatrix(VLRef<zxing::Result>* out, VLMatrix* image, const int* area, bool ecc000First,
                         int* expectedCounts, CImageParameters* settings, float moduleSize, void* decodeOptions,
                         VLContourImg* stopContext) {
    if (!out) return;
    out->Reset();
    if (!image || !area) return;
    DeblurDataMatrix deblur(image, area, ecc000First, expectedCounts, settings, moduleSize, decodeOptions, stopContext);
    *out = deblur.result;
}

}  // namespace qtx
}  // namespace velorin
