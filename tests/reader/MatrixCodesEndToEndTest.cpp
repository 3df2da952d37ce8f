// Micro QR, bent multi-region DataMatrix and ECC 000-140 symbols read end to end through the
// public reader.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"
#include "tests/matrix/Ecc000To140Encoder.h"

using namespace velorin::qtx;

namespace {

struct Read {
    std::string format, text;
};

std::vector<Read> Collect(CBarcodeReader& reader) {
    std::vector<Read> found;
    tagTextResultArray* results = nullptr;
    EXPECT_EQ(0, reader.GetAllTextResults(&results));
    if (!results) return found;
    for (int i = 0; i < results->resultsCount; ++i) {
        const char* format = results->results[i]->barcodeFormatString;
        const char* text = results->results[i]->barcodeText;
        found.push_back({format ? format : "", text ? text : ""});
    }
    CBarcodeReader::FreeTextResults(&results);
    return found;
}

std::vector<std::pair<std::string, std::string>> Manifest(const std::string& topic, size_t textColumn) {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(std::string(KORVATH_TEST_DATA "/") + topic + "/" + (topic == "microqr" ? "images.tsv" : "manifest.tsv"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
        if (f.size() > textColumn) out.emplace_back(f[0], f[textColumn]);
    }
    return out;
}

}  // namespace

TEST(MatrixCodesEndToEnd, MicroQRImagesOfEverySizeAndTurn) {
    const auto files = Manifest("microqr", 1);
    ASSERT_EQ(5u, files.size());
    for (const auto& [file, text] : files) {
        SCOPED_TRACE(file);
        CBarcodeReader reader;
        ASSERT_EQ(0, reader.DecodeFile((std::string(KORVATH_TEST_DATA "/microqr/") + file).c_str(), ""));
        const std::vector<Read> found = Collect(reader);
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ("Micro QR", found[0].format);
        EXPECT_EQ(text, found[0].text);
    }
}

TEST(MatrixCodesEndToEnd, BentDataMatrixSymbolsReadRegionByRegion) {
    const auto files = Manifest("dmwarp", 1);
    ASSERT_EQ(3u, files.size());
    for (const auto& [file, text] : files) {
        SCOPED_TRACE(file);
        CBarcodeReader reader;
        ASSERT_EQ(0, reader.DecodeFile((std::string(KORVATH_TEST_DATA "/dmwarp/") + file).c_str(), ""));
        const std::vector<Read> found = Collect(reader);
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ(text, found[0].text);
    }
}

TEST(MatrixCodesEndToEnd, Ecc000To140SymbolsFromRenderedImages) {
    struct Case {
        const char* text;
        int format, level, size;
        double angle;
    } cases[] = {{"ECC 000 PAGE", 2, 1, 17, 0},
                 {"KORVATH 050", 3, 2, 19, 0},
                 {"ECC-080/TURNED", 3, 3, 23, 12},
                 {"Ecc 100 ascii", 5, 4, 23, 0},
                 {"1402026", 1, 5, 15, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        velorin::VLRef<zxing::BitMatrix> symbol = ecc000test::EncodeSymbol(c.text, c.format, c.level, c.size);
        const int module = 6, quiet = 6, side = (c.size + 2 * quiet) * module;
        cv::Mat page(side, side, CV_8UC1, cv::Scalar(245));
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x)
                if (symbol->Get(static_cast<size_t>(x), static_cast<size_t>(y)))
                    page(cv::Rect((x + quiet) * module, (y + quiet) * module, module, module)).setTo(20);
        if (c.angle != 0) {
            const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(side / 2.0f, side / 2.0f), c.angle, 1.0);
            cv::warpAffine(page, page, turn, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(245));
        }
        CBarcodeReader reader;
        ASSERT_EQ(0, reader.DecodeBuffer(page.data, page.cols, page.rows, static_cast<int>(page.step), IPF_GRAYSCALE, ""));
        const std::vector<Read> found = Collect(reader);
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ("DATAMATRIX", found[0].format);
        EXPECT_EQ(c.text, found[0].text);
    }
}
