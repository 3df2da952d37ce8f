// A two-level picture reads the same whether it is stored with one bit a pixel or with eight:
// 1-bit PNG files, their 8-bit twins and the same pixels handed over as 1-bit buffers give
// identical results (format, text and corners). Thresholded linear codes whose every row is
// broken somewhere read over their rows.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"
#include "imaging/VLMatrix.h"

using namespace velorin::qtx;

namespace {

// Format, text and the four corners of one result.
typedef std::tuple<std::string, std::string, std::vector<int>> Found;

std::vector<Found> Results(CBarcodeReader& reader) {
    std::vector<Found> found;
    tagTextResultArray* results = nullptr;
    EXPECT_EQ(0, reader.GetAllTextResults(&results));
    if (!results) return found;
    for (int i = 0; i < results->resultsCount; ++i) {
        const TextResult* r = results->results[i];
        const LocalizationResult* l = r->localizationResult;
        std::vector<int> corners;
        if (l) corners = {l->x1, l->y1, l->x2, l->y2, l->x3, l->y3, l->x4, l->y4};
        found.emplace_back(r->barcodeFormatString ? r->barcodeFormatString : "",
                           r->barcodeText ? r->barcodeText : "", corners);
    }
    CBarcodeReader::FreeTextResults(&results);
    return found;
}

std::vector<Found> ReadFile(const std::string& path) {
    CBarcodeReader reader;
    EXPECT_EQ(0, reader.DecodeFile(path.c_str(), "")) << path;
    return Results(reader);
}

// The grey pixels packed eight to a byte, most significant bit first, 1 for white.
std::vector<Found> ReadPacked(const cv::Mat& grey, std::vector<unsigned char>& packed) {
    const int stride = (grey.cols + 7) / 8;
    packed.assign(static_cast<size_t>(stride) * grey.rows, 0);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            if (grey.at<unsigned char>(y, x) >= 128) packed[y * stride + x / 8] |= 0x80 >> (x % 8);
    CBarcodeReader reader;
    EXPECT_EQ(0, reader.DecodeBuffer(packed.data(), grey.cols, grey.rows, stride, IPF_BINARY, ""));
    return Results(reader);
}

}  // namespace

TEST(OneBitImage, ReadsExactlyAsItsEightBitTwin) {
    const std::string dir = KORVATH_TEST_DATA "/onebit/";
    for (const std::vector<std::string>& row : readertest::ReadFixtureTable(dir + "expected.tsv")) {
        ASSERT_EQ(2u, row.size());
        const std::string& name = row[0];
        SCOPED_TRACE(name);
        const std::vector<Found> eight = ReadFile(dir + name + "_8bit.png");
        ASSERT_EQ(1u, eight.size());
        EXPECT_EQ("QR_CODE", std::get<0>(eight[0]));
        EXPECT_EQ(row[1], std::get<1>(eight[0]));
        EXPECT_EQ(eight, ReadFile(dir + name + "_1bit.png"));

        int error = 0;
        velorin::VLRef<velorin::VLMatrix> grey(
            velorin::VLMatrix::LoadFromFile((dir + name + "_8bit.png").c_str(), &error, 0));
        ASSERT_TRUE(grey && !grey->IsEmpty());
        std::vector<unsigned char> packed;
        EXPECT_EQ(eight, ReadPacked(grey->Mat(), packed));
    }
}

TEST(OneBitImage, ThresholdedLinearCodeReadsOverRowsThatFailAlone) {
    // Noise broke a narrow element somewhere in every row: the rows' start and stop are kept
    // and the characters decided over the rows.
    const std::string dir = KORVATH_TEST_DATA "/onebit/";
    const std::vector<std::vector<std::string>> rows = readertest::ReadFixtureTable(dir + "linear.tsv");
    ASSERT_EQ(2u, rows.size());
    for (const std::vector<std::string>& row : rows) {
        ASSERT_EQ(2u, row.size());
        SCOPED_TRACE(row[0]);
        const std::vector<Found> found = ReadFile(dir + row[0]);
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ(row[1], std::get<1>(found[0]));
    }
}
