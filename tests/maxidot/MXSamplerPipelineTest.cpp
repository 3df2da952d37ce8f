#include <gtest/gtest.h>

#include <fstream>
#include <string>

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
        if (mode == 2) EXPECT_EQ(0, angle);
        EXPECT_EQ(mode == 2, sampler->mirrored) << mode;
    }
}
