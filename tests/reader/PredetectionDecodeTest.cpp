// Region predetection through the public reader: a red label in a large scene and a small code
// in the corner of a grey document are found by each predetection mode, decoded, and only a
// small part of the image is handed to the region loop.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <set>
#include <string>
#include <vector>

#include "Korvath.h"
#include "imaging/VLMatrix.h"
#include "region/QtxImgROI.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

cv::Mat LoadCode(const char* name) {
    int error = 0;
    velorin::VLRef<velorin::VLMatrix> code =
        velorin::VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA "/predetect/") + name).c_str(), &error, 0);
    EXPECT_EQ(0, error) << name;
    return code->Mat().clone();
}

// Rows of dark word boxes, as lines of text.
void DrawTextLines(cv::Mat& img, int x0, int y0, int x1, int y1, const cv::Scalar& colour) {
    uint32_t seed = 7;
    for (int y = y0; y + 22 < y1; y += 40) {
        for (int x = x0; x < x1 - 40;) {
            seed = seed * 1103515245u + 12345u;
            const int word = 30 + static_cast<int>((seed >> 8) % 110);
            if (x + word > x1) break;
            cv::rectangle(img, cv::Point(x, y + 4), cv::Point(x + word, y + 18), colour, cv::FILLED);
            x += word + 14 + static_cast<int>((seed >> 20) % 16);
        }
    }
}

// 4000 x 3000: light shaded paper and a red label holding the QR code.
cv::Mat DrawRedLabelScene() {
    cv::Mat img(3000, 4000, CV_8UC3);
    for (int x = 0; x < img.cols; ++x) {
        const int shade = 226 - 20 * x / img.cols;
        img.col(x).setTo(cv::Scalar(shade, shade + 4, shade + 8));
    }
    const cv::Rect label(2300, 1250, 1200, 900);
    img(label).setTo(cv::Scalar(40, 40, 205));
    cv::Mat code = LoadCode("label_qr.png"), colour;
    cv::cvtColor(code, colour, cv::COLOR_GRAY2BGR);
    colour.copyTo(img(cv::Rect(label.x + (label.width - code.cols) / 2, label.y + (label.height - code.rows) / 2,
                               code.cols, code.rows)));
    return img;
}

// 3000 x 2200 grey paper (three equal channels, as a scanner delivers it), text in the upper
// left, a small QR code near the bottom-right corner.
cv::Mat DrawGreyDocument() {
    cv::Mat grey(2200, 3000, CV_8UC1, cv::Scalar(214));
    DrawTextLines(grey, 150, 150, 2000, 1000, cv::Scalar(60));
    cv::Mat code = LoadCode("corner_qr.png");
    code.copyTo(grey(cv::Rect(grey.cols - 140 - code.cols, grey.rows - 120 - code.rows, code.cols, code.rows)));
    cv::Mat img;
    cv::cvtColor(grey, img, cv::COLOR_GRAY2BGR);
    return img;
}

std::string Template(const std::string& predetection, const std::string& localisation) {
    return std::string(R"({"Version":"3.0","ImageParameter":{"Name":"predetect","BarcodeFormatIds":["BF_QR_CODE"],)"
                       R"("ExpectedBarcodesCount":1,"RegionPredetectionModes":[)") +
           predetection + R"(],"LocalizationModes":[)" + localisation + "]}}";
}

struct Decoded {
    std::vector<std::string> texts;
    double searchedShare = 0;  // area of the regions handed to the region loop over the image area
};

// Records every region handed to the region loop, then runs the connected-blocks driver (the
// only localisation mode of the templates here) on it.
struct RegionRecorder {
    static double& Area() {
        static double area = 0;
        return area;
    }
    static std::set<int>& Seen() {
        static std::set<int> seen;
        return seen;
    }
    static void Hook(QtxImgROI& region, const LocalizationModeEntry&) {
        if (Seen().insert(region.m_roiId).second) Area() += double(region.GetRect().width) * region.GetRect().height;
        region.ReadBarCodeByConnBox();
    }
};

Decoded Decode(const cv::Mat& img, const std::string& tpl) {
    Decoded out;
    CBarcodeReader reader;
    char error[256] = {0};
    EXPECT_EQ(0, reader.InitRuntimeSettingsWithString(tpl.c_str(), CM_REPLACE_EXISTING, error, sizeof(error))) << error;
    readertest::AllowAllTheTimeNeeded(reader);
    RegionRecorder::Area() = 0;
    RegionRecorder::Seen().clear();
    QtxImgROI::SetLocalizationDriverHook(&RegionRecorder::Hook);
    EXPECT_EQ(0, reader.DecodeBuffer(img.data, img.cols, img.rows, static_cast<int>(img.step[0]), IPF_BGR_888, ""));
    QtxImgROI::SetLocalizationDriverHook(nullptr);
    out.searchedShare = RegionRecorder::Area() / (double(img.cols) * img.rows);
    tagTextResultArray* results = nullptr;
    EXPECT_EQ(0, reader.GetAllTextResults(&results));
    for (int i = 0; results && i < results->resultsCount; ++i) {
        const char* text = results->results[i]->barcodeText;
        out.texts.push_back(text ? text : "");
    }
    CBarcodeReader::FreeTextResults(&results);
    return out;
}

const char* kRgb = R"({"Mode":"RPM_GENERAL_RGB_CONTRAST"})";
const char* kGrey = R"({"Mode":"RPM_GENERAL_GRAY_CONTRAST"})";
const char* kRedHue = R"({"Mode":"RPM_GENERAL_HSV_CONTRAST","ForeAndBackgroundColours":"[0,-1,20]"})";
const char* kBlocks = R"({"Mode":"LM_CONNECTED_BLOCKS"})";

}  // namespace

// Each mode in a test of its own: a 12-megapixel decode is slow under the sanitizers.
class RedLabelScene : public ::testing::TestWithParam<const char*> {};

TEST_P(RedLabelScene, LabelCodeDecodesAndLittleIsSearched) {
    static const cv::Mat scene = DrawRedLabelScene();
    const Decoded d = Decode(scene, Template(GetParam(), kBlocks));
    EXPECT_EQ(std::vector<std::string>{"KORVATH RED LABEL 32"}, d.texts);
    EXPECT_GT(d.searchedShare, 0.0);
    EXPECT_LT(d.searchedShare, 0.5);
}

INSTANTIATE_TEST_SUITE_P(PredetectionDecode, RedLabelScene, ::testing::Values(kRgb, kGrey, kRedHue));

class GreyDocumentPage : public ::testing::TestWithParam<const char*> {};

TEST_P(GreyDocumentPage, CornerCodeDecodesAndLittleIsSearched) {
    static const cv::Mat doc = DrawGreyDocument();
    const Decoded d = Decode(doc, Template(GetParam(), kBlocks));
    EXPECT_EQ(std::vector<std::string>{"GREY DOC CORNER"}, d.texts);
    EXPECT_GT(d.searchedShare, 0.0);
    EXPECT_LT(d.searchedShare, 0.5);
}

INSTANTIATE_TEST_SUITE_P(PredetectionDecode, GreyDocumentPage, ::testing::Values(kRgb, kGrey));

TEST(PredetectionDecode, AGreyPageHasNoHue) {
    const Decoded hue = Decode(DrawGreyDocument(), Template(kRedHue, kBlocks));
    EXPECT_TRUE(hue.texts.empty());
    EXPECT_EQ(0.0, hue.searchedShare);
}

TEST(PredetectionDecode, StatisticsAndCentreModesReadCentredCodes) {
    struct Case {
        const char* file;
        const char* text;
    } cases[] = {{"centre_code128.png", "KV-2026-0032"}, {"centre_qr.png", "CENTRE 32"}};
    for (const char* mode : {R"({"Mode":"LM_STATISTICS"})", R"({"Mode":"LM_CENTRE"})"}) {
        for (const Case& c : cases) {
            CBarcodeReader reader;
            const std::string tpl = std::string(R"({"Version":"3.0","ImageParameter":{"Name":"centre",)"
                                                R"("ExpectedBarcodesCount":1,"LocalizationModes":[)") +
                                    mode + "]}}";
            char error[256] = {0};
            ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(tpl.c_str(), CM_REPLACE_EXISTING, error, sizeof(error))) << error;
            readertest::AllowAllTheTimeNeeded(reader);
            EXPECT_EQ(0, reader.DecodeFile((std::string(KORVATH_TEST_DATA "/predetect/") + c.file).c_str(), ""));
            tagTextResultArray* results = nullptr;
            ASSERT_EQ(0, reader.GetAllTextResults(&results));
            std::vector<std::string> texts;
            for (int i = 0; results && i < results->resultsCount; ++i)
                texts.push_back(results->results[i]->barcodeText ? results->results[i]->barcodeText : "");
            CBarcodeReader::FreeTextResults(&results);
            EXPECT_EQ(std::vector<std::string>{c.text}, texts) << mode << " " << c.file;
        }
    }
}
