#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "blocks/ContourClassifier.h"
#include "maxidot/MXSampler.h"
#include "maxidot/MaxiCodeDecoder.h"
#include "maxidot/MaxiCodeLocator.h"
#include "region/QtxImgROI.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

struct Rendered {
    VLRef<VLMatrix> grey;
    VLRef<VLMatrix> binary;
};

Rendered Load(const std::string& name) {
    Rendered r;
    const std::string path = std::string(KORVATH_TEST_DATA) + "/maxidot/" + name;
    int error = 0;
    r.grey = VLMatrix::LoadFromFile(path.c_str(), &error, 2);
    if (error != 0 || !r.grey || r.grey->IsEmpty()) return Rendered();
    r.binary = VLMatrix::Clone(*r.grey);
    cv::threshold(r.binary->Mat(), r.binary->Mat(), 128, 255, cv::THRESH_BINARY);
    r.binary->SetBinary(true);
    return r;
}

std::string ExpectedText() {
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/maxidot/images.txt");
    std::string name, hex, text;
    in >> name >> hex;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
}

// The located area of the image's bull's eye, or null.
VLRef<QTX_CodeArea> Locate(const Rendered& image, QtxImgROI& region) {
    region.m_binaryImage = image.binary;
    region.m_width = image.binary->Cols();
    region.m_height = image.binary->Rows();
    region.m_formatIds = 0x20000000;
    region.m_colourModeMask = 1;
    QTXContourClassifier classifier(&region);
    classifier.ClassifyContours();
    CodeAreaRefList areas;
    LocateMaxiCodeZones(&areas, &region, &region.m_codeAreaUnits);
    return areas.empty() ? VLRef<QTX_CodeArea>() : areas[0];
}

}  // namespace

TEST(MXSamplerPipeline, RenderedSymbolsDecodeUprightAndMirrored) {
    const std::string text = ExpectedText();
    struct Case { const char* name; int mirrorMode; bool mirrored; };
    for (const Case& c : {Case{"maxi-image-5px.png", 1, false}, Case{"maxi-image-5px-mirrored.png", 4, true}}) {
        SCOPED_TRACE(c.name);
        const Rendered image = Load(c.name);
        ASSERT_TRUE(image.grey);
        VLRef<CImageParameters> params(new CImageParameters());
        QtxImgROI region("r", VLRect{0, 0, image.grey->Cols(), image.grey->Rows()}, params);
        VLRef<QTX_CodeArea> area = Locate(image, region);
        ASSERT_TRUE(area);
        VLRef<MXSampler> sampler(new MXSampler(image.grey, image.binary, image.binary, image.grey, nullptr, nullptr,
                                               nullptr));
        sampler->mirrorMode = c.mirrorMode;
        VLRef<QTXSamplerResult> sampled;
        VLRef<VLMatrix> moduleGrey;
        const int status = sampler->SampleHexGrid(&sampled, &moduleGrey, area.Get(), false, true);
        ASSERT_GE(status, 0);
        ASSERT_TRUE(sampled);
        VLRef<zxing::DecoderResult> decoded = DecodeMaxiCodeBitMatrix(sampled->GetBitMatrix());
        if (!decoded && status == 1) {
            sampler->SampleHexGrid(&sampled, &moduleGrey, area.Get(), true, true);
            decoded = DecodeMaxiCodeBitMatrix(sampled->GetBitMatrix());
        }
        ASSERT_TRUE(decoded);
        EXPECT_EQ(text, decoded->GetText());
        EXPECT_EQ(c.mirrored, sampler->mirrored);
    }
}

TEST(MXSamplerPipeline, MirrorModeDecidesTheSearches) {
    const Rendered image = Load("maxi-image-5px-mirrored.png");
    ASSERT_TRUE(image.grey);
    VLRef<CImageParameters> params(new CImageParameters());
    QtxImgROI region("r", VLRect{0, 0, image.grey->Cols(), image.grey->Rows()}, params);
    VLRef<QTX_CodeArea> area = Locate(image, region);
    ASSERT_TRUE(area);
    for (int mode : {1, 2}) {
        VLRef<MXSampler> sampler(new MXSampler(image.grey, image.binary, image.binary, image.grey, nullptr, nullptr,
                                               nullptr));
        sampler->mirrorMode = mode;
        const int size = area->bullsEyeWidth >= 1 ? area->bullsEyeWidth : static_cast<int>(2 * area->bullsEyeRadius);
        const int angle = sampler->LocateMaxiCodeOrientation(
            VLPoint_<int>(area->bullsEyeCentre[0], area->bullsEyeCentre[1]), size, size);
        // Mode 1 runs the normal search only, mode 2 the mirrored one only.
        if (mode == 2) {
            EXPECT_EQ(0, angle);
        }
        EXPECT_EQ(mode == 2, sampler->mirrored) << mode;
    }
}

namespace {

Rendered Turned(const Rendered& image, double degrees) {
    Rendered r;
    const cv::Point2f centre(image.grey->Cols() / 2.0f, image.grey->Rows() / 2.0f);
    const cv::Mat m = cv::getRotationMatrix2D(centre, degrees, 1.0);
    r.grey = VLMatrix::Clone(*image.grey);
    cv::warpAffine(image.grey->Mat(), r.grey->Mat(), m, image.grey->Mat().size(), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar(255));
    r.binary = VLMatrix::Clone(*r.grey);
    cv::threshold(r.binary->Mat(), r.binary->Mat(), 128, 255, cv::THRESH_BINARY);
    r.binary->SetBinary(true);
    return r;
}

}  // namespace

TEST(MXSamplerPipeline, TurnsOfAFewDegreesKeepTheQuarterTurn) {
    const Rendered upright = Load("maxi-image-5px.png");
    ASSERT_TRUE(upright.grey);
    struct Case { double degrees; int low, high; };
    // A turn of a few degrees keeps the quarter turn; a quarter turn counter-clockwise on screen
    // points the rows up.
    for (const Case& c : {Case{2, 0, 0}, Case{90, 270, 270}, Case{182, 180, 180}}) {
        const Rendered image = Turned(upright, c.degrees);
        VLRef<CImageParameters> params(new CImageParameters());
        QtxImgROI region("r", VLRect{0, 0, image.grey->Cols(), image.grey->Rows()}, params);
        VLRef<QTX_CodeArea> area = Locate(image, region);
        ASSERT_TRUE(area) << c.degrees;
        VLRef<MXSampler> sampler(new MXSampler(image.grey, image.binary, image.binary, image.grey, nullptr, nullptr,
                                               nullptr));
        const int size = area->bullsEyeWidth >= 1 ? area->bullsEyeWidth : static_cast<int>(2 * area->bullsEyeRadius);
        const int angle = sampler->LocateMaxiCodeOrientation(
            VLPoint_<int>(area->bullsEyeCentre[0], area->bullsEyeCentre[1]), size, size);
        EXPECT_GE(angle, c.low) << c.degrees;
        EXPECT_LE(angle, c.high) << c.degrees;
    }
}

TEST(MXSamplerPipeline, BordersCropAnUprightSymbolAndWarpATiltedOne) {
    const Rendered upright = Load("maxi-image-5px.png");
    ASSERT_TRUE(upright.grey);
    for (double degrees : {0.0, 3.0}) {
        const Rendered image = degrees == 0 ? upright : Turned(upright, degrees);
        const VLPoint_<int> centre(image.grey->Cols() / 2, image.grey->Rows() / 2);
        int tilts[4];
        EstimateMaxiCodeSideTilts(*image.grey, centre, 5.0f, 4.33f, tilts);
        VLRef<VLMatrix> warp;
        int box[4] = {0, 0, 0, 0};
        bool isWarp = true;
        ASSERT_TRUE(TraceMaxiCodeBorders(*image.grey, *image.binary, centre, 5.0f, 4.33f, &warp, box, &isWarp))
            << degrees;
        if (degrees == 0) {
            EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), std::vector<int>(tilts, tilts + 4));
            EXPECT_FALSE(isWarp);
            // The box holds the symbol: about 30 x 5 by 33 x 4.33 pixels.
            EXPECT_NEAR(150, box[2], 12);
            EXPECT_NEAR(143, box[3], 12);
        } else {
            EXPECT_TRUE(isWarp);
            EXPECT_TRUE(warp);
        }
    }
}

// The tilt of each side, degree by degree, from the band statistics at every tilt: a change in
// the strips the turned image is drawn into, the pieces a band is cut into or the peaks taken
// moves a side by a degree.
TEST(MXSamplerPipeline, SideTiltsOfTurnedSymbols) {
    const Rendered upright = Load("maxi-image-5px.png");
    ASSERT_TRUE(upright.grey);
    const struct {
        double degrees;
        std::vector<int> tilts;  // top, bottom, left, right
    } cases[] = {
        {-4.0, {-4, -4, -4, -4}}, {-1.5, {-1, -1, -1, -1}}, {2.0, {2, 2, 2, 2}}, {3.0, {3, 3, 3, 3}},
        // Left and right come from the bands turned by 60 degrees, which read this turn as 1 and 4.
        {5.0, {5, 5, 1, 4}},
    };
    for (const auto& c : cases) {
        const Rendered image = Turned(upright, c.degrees);
        const VLPoint_<int> centre(image.grey->Cols() / 2, image.grey->Rows() / 2);
        int tilts[4];
        EstimateMaxiCodeSideTilts(*image.grey, centre, 5.0f, 4.33f, tilts);
        EXPECT_EQ(c.tilts, std::vector<int>(tilts, tilts + 4)) << c.degrees;
    }
}

// Tilts measured once are kept for the same grey pixels; an image whose buffer is reused for
// other pixels (the next candidate's crop) is measured afresh.
TEST(MXSamplerPipeline, SideTiltsFollowThePixelsNotTheBuffer) {
    const Rendered upright = Load("maxi-image-5px.png");
    ASSERT_TRUE(upright.grey);
    VLMatrix grey;
    grey.Mat() = upright.grey->Mat().clone();
    const VLPoint_<int> centre(grey.Cols() / 2, grey.Rows() / 2);
    const unsigned char* buffer = grey.Data();
    int tilts[4];
    EstimateMaxiCodeSideTilts(grey, centre, 5.0f, 4.33f, tilts);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), std::vector<int>(tilts, tilts + 4));
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(centre.x, centre.y), 3.0, 1.0);
    cv::Mat turned;
    cv::warpAffine(upright.grey->Mat(), turned, turn, grey.Mat().size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar::all(255));
    turned.copyTo(grey.Mat());
    ASSERT_EQ(buffer, grey.Data());
    EstimateMaxiCodeSideTilts(grey, centre, 5.0f, 4.33f, tilts);
    EXPECT_NE((std::vector<int>{0, 0, 0, 0}), std::vector<int>(tilts, tilts + 4));
    // Back to the upright pixels: the kept answer is the fresh one.
    upright.grey->Mat().copyTo(grey.Mat());
    EstimateMaxiCodeSideTilts(grey, centre, 5.0f, 4.33f, tilts);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), std::vector<int>(tilts, tilts + 4));
}

// A keystoned symbol is straightened through a perspective warp of both images. Warps of the same
// grey pixels are kept; a grey buffer refilled with other pixels (the next candidate's) is warped
// afresh: the module greys match those of a thread that never saw the first image.
TEST(MXSamplerPipeline, GreyWarpsFollowThePixelsNotTheBuffer) {
    const Rendered image = Load("maxi-mode2-tilted.png");
    ASSERT_TRUE(image.grey);
    VLRef<CImageParameters> params(new CImageParameters());
    QtxImgROI region("r", VLRect{0, 0, image.grey->Cols(), image.grey->Rows()}, params);
    VLRef<QTX_CodeArea> area = Locate(image, region);
    ASSERT_TRUE(area);
    VLRef<VLMatrix> grey = VLMatrix::Clone(*image.grey);
    const unsigned char* buffer = grey->Data();
    auto moduleGreys = [&]() {
        VLRef<MXSampler> sampler(new MXSampler(grey, image.binary, image.binary, grey, nullptr, nullptr, nullptr));
        VLRef<QTXSamplerResult> sampled;
        VLRef<VLMatrix> moduleGrey;
        sampler->SampleHexGrid(&sampled, &moduleGrey, area->Clone().Get(), false, true);
        return moduleGrey ? moduleGrey->Mat().clone() : cv::Mat();
    };
    auto same = [](const cv::Mat& a, const cv::Mat& b) {
        return a.size() == b.size() && !a.empty() && cv::countNonZero(a != b) == 0;
    };
    const cv::Mat first = moduleGreys();
    ASSERT_FALSE(first.empty());
    // The same geometry (the binary image is unchanged), lighter grey pixels in the same buffer.
    image.grey->Mat().convertTo(grey->Mat(), CV_8U, 0.5, 100);
    ASSERT_EQ(buffer, grey->Data());
    const cv::Mat lighter = moduleGreys(), again = moduleGreys();
    cv::Mat fresh;
    std::thread([&]() { fresh = moduleGreys(); }).join();
    EXPECT_FALSE(same(first, lighter));
    EXPECT_TRUE(same(fresh, lighter));
    EXPECT_TRUE(same(fresh, again));
}

// The grid score reads every cell of the module greys, also the odd rows' 30th that no module
// fills: a buffer handed in with other contents must give the same greys and score.
TEST(MXSamplerPipeline, ModuleGreysDoNotDependOnTheBufferHandedIn) {
    const Rendered image = Load("maxi-mode2-tilted.png");
    ASSERT_TRUE(image.grey);
    VLRef<CImageParameters> params(new CImageParameters());
    QtxImgROI region("r", VLRect{0, 0, image.grey->Cols(), image.grey->Rows()}, params);
    VLRef<QTX_CodeArea> area = Locate(image, region);
    ASSERT_TRUE(area);
    cv::Mat greys[2];
    int scores[2] = {-1, -1};
    const double fills[2] = {0, 128};
    for (int k = 0; k < 2; ++k) {
        VLRef<MXSampler> sampler(new MXSampler(image.grey, image.binary, image.binary, image.grey, nullptr, nullptr,
                                               nullptr));
        VLRef<QTXSamplerResult> sampled;
        VLRef<VLMatrix> moduleGrey(new VLMatrix(33, 30, CV_8UC1, &fills[k], true));
        ASSERT_EQ(1, sampler->SampleHexGrid(&sampled, &moduleGrey, area->Clone().Get(), false, true)) << k;
        ASSERT_TRUE(sampled && moduleGrey) << k;
        greys[k] = moduleGrey->Mat().clone();
        scores[k] = sampled->GetConfidence();
    }
    EXPECT_EQ(0, cv::countNonZero(greys[0] != greys[1]));
    EXPECT_EQ(scores[0], scores[1]);
}

// A symbol cut off by the area's image is cropped once more from the source image around it:
// the working image then holds the whole symbol (30 x 5 by 33 x 4.33 pixels), larger than the cut.
TEST(MXSamplerPipeline, ACutSymbolIsReCroppedFromTheSource) {
    const Rendered full = Load("maxi-image-5px.png");
    ASSERT_TRUE(full.grey);
    Rendered cut;
    const int width = full.grey->Cols() * 5 / 6, height = full.grey->Rows() * 5 / 6;
    cut.grey = VLRef<VLMatrix>(new VLMatrix(*full.grey, 0, 0, width, height));
    cut.binary = VLRef<VLMatrix>(new VLMatrix(*full.binary, 0, 0, width, height));
    cut.binary->SetBinary(true);
    VLRef<CImageParameters> params(new CImageParameters());
    QtxImgROI region("r", VLRect{0, 0, width, height}, params);
    VLRef<QTX_CodeArea> area = Locate(cut, region);
    ASSERT_TRUE(area);
    for (bool recursion : {false, true}) {
        VLRef<MXSampler> sampler(new MXSampler(full.grey, full.binary, cut.binary, cut.grey, nullptr, nullptr, nullptr));
        VLRef<QTXSamplerResult> sampled;
        VLRef<VLMatrix> moduleGrey;
        EXPECT_EQ(0, sampler->SampleHexGrid(&sampled, &moduleGrey, area->Clone().Get(), false, recursion)) << recursion;
        ASSERT_TRUE(sampled && sampler->workingImage) << recursion;
        const VLMatrix& working = *sampler->workingImage;
        if (recursion) {
            EXPECT_GE(working.Cols(), 148);
            EXPECT_GE(working.Rows(), 142);
        } else {
            EXPECT_LE(working.Cols(), width);
            EXPECT_LE(working.Rows(), height);
        }
    }
}

// Peaks of a band profile, exact: the first of equal heights wins, a bin exactly s/2 from a peak
// is near it, and where every bin is near a taken peak the first peak's height fills the rest.
TEST(MXSamplerPipeline, PeaksKeepApartByHalfTheSpacing) {
    const struct {
        std::vector<int32_t> profile;
        float s;
        std::vector<int64_t> peaks;
    } cases[] = {
        {{0, 5, 9, 5, 0, 0, 7, 0, 3, 0, 0, 8}, 4.0f, {9, 8, 7, 9, 9}},
        {{4, 0, 4, 0, 3}, 3.0f, {4, 4, 3, 4, 4}},
        {{1, 0, 9, 0, 1}, 4.0f, {9, 9, 9, 9, 9}},
        {{2, 7, 7, 2, 1, 6}, 1.0f, {7, 7, 6, 2, 2}},
        {{}, 4.0f, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        int64_t peaks[5];
        TakeMaxiCodePeaks(c.profile, c.s, peaks);
        EXPECT_EQ(c.peaks, std::vector<int64_t>(peaks, peaks + 5)) << c.profile.size() << " bins, s " << c.s;
    }
}

// A side line pushed onto the quiet zone reads every pixel of the segment up to its far end: a
// dark pixel left at that end, row after row, holds the line back until the dark run stops.
TEST(MXSamplerPipeline, BorderPushReadsTheSegmentToItsEnd) {
    const struct {
        VLPoint_<int> start, end;  // the side line
        int nx, ny;                // pushed along
        VLPoint_<int> darkFrom, darkTo;  // a dark run of pixels (inclusive)
        VLPoint_<int> pushedStart, pushedEnd;
    } cases[] = {
        {{0, 30}, {39, 30}, 0, -1, {39, 10}, {39, 30}, {0, 9}, {39, 9}},
        {{30, 0}, {30, 39}, -1, 0, {10, 39}, {30, 39}, {9, 0}, {9, 39}},
        {{39, 30}, {0, 26}, 0, -1, {0, 6}, {0, 26}, {39, 9}, {0, 5}},
    };
    for (const auto& c : cases) {
        VLMatrix B(40, 40, CV_8UC1);
        B.Mat().setTo(255);
        for (int y = c.darkFrom.y; y <= c.darkTo.y; ++y)
            for (int x = c.darkFrom.x; x <= c.darkTo.x; ++x) B.Mat().at<uint8_t>(y, x) = 0;
        VL_LineSegment line(c.start, c.end);
        PushMaxiCodeBorder(B, line, c.nx, c.ny, 4.0f, 40.0f);
        EXPECT_EQ(c.pushedStart.x, line.start.x) << c.start.x << "," << c.start.y;
        EXPECT_EQ(c.pushedStart.y, line.start.y) << c.start.x << "," << c.start.y;
        EXPECT_EQ(c.pushedEnd.x, line.end.x) << c.start.x << "," << c.start.y;
        EXPECT_EQ(c.pushedEnd.y, line.end.y) << c.start.x << "," << c.start.y;
    }
}
