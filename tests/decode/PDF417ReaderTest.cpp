// The PDF417 reader on binarised areas: a symbol found only in the turned image reports its
// corners where the caller sees them, and a symbol that does not decode leaves a result without
// text that carries its codeword grid, corners and row span.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "decode/PDF417Reader.h"
#include "pdf417/PDF417DecodeInfo.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

VLRef<VLMatrix> LoadBinary(const std::string& file) {
    int error = 0;
    VLRef<VLMatrix> image =
        VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA) + "/pdf417reader/" + file).c_str(), &error, 0);
    EXPECT_TRUE(image) << file;
    if (!image) return image;
    cv::Mat& m = image->Mat();
    cv::threshold(m, m, 127, 255, cv::THRESH_BINARY);
    return image;
}

}  // namespace

TEST(PDF417Reader, TurnedSymbolKeepsItsCornersInTheCallersImage) {
    for (const char* file : {"c4-e3-r180.png", "c3-e2.png"}) {
        SCOPED_TRACE(file);
        const bool turned = std::string(file).find("r180") != std::string::npos;
        VLRef<VLMatrix> image = LoadBinary(file);
        ASSERT_TRUE(image);
        ReaderFormatMasks masks;
        masks.taskFormatMasks[0] = kReaderBitPDF417;
        PDF417Reader reader(nullptr, &masks, nullptr, nullptr);
        VLRef<VLMatrix> grey, moduleGrey;
        VLRef<zxing::Result> r = reader.Decode(image, grey, moduleGrey);
        ASSERT_TRUE(r);
        ASSERT_FALSE(r->GetText().empty());
        const zxing::ResultPointList& p = r->GetResultPoints();
        ASSERT_GE(p.size(), 4u);
        // Points 0 and 1 lie on the start side: the left, or the right once turned; 0 is above 1
        // in the symbol, so below it in the caller's image when turned.
        const float mid = static_cast<float>(image->Cols()) / 2;
        EXPECT_EQ(turned, p[0]->GetX() > mid);
        EXPECT_EQ(turned, p[2]->GetX() < mid);
        EXPECT_EQ(turned, p[0]->GetY() > p[1]->GetY());
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_GE(p[i]->GetX(), 0.0f);
            EXPECT_LT(p[i]->GetX(), static_cast<float>(image->Cols()));
            EXPECT_GE(p[i]->GetY(), 0.0f);
            EXPECT_LT(p[i]->GetY(), static_cast<float>(image->Rows()));
        }
        // The symbol spans the image but for its 12 px margin.
        EXPECT_NEAR(std::abs(p[2]->GetX() - p[0]->GetX()), static_cast<float>(image->Cols() - 24), 8.0f);
    }
}

TEST(PDF417Reader, UndecodedSymbolLeavesItsGrid) {
    VLRef<VLMatrix> image = LoadBinary("c4-e1-blot.png");
    ASSERT_TRUE(image);
    ReaderFormatMasks masks;
    masks.taskFormatMasks[0] = kReaderBitPDF417;
    PDF417Reader reader(nullptr, &masks, nullptr, nullptr);
    const std::vector<VLRef<zxing::Result>> all = reader.DecodeAll(image, false);
    ASSERT_EQ(1u, all.size());
    const zxing::Result& r = *all[0];
    EXPECT_TRUE(IsDecodeInfoOnly(r));
    VLRef<zxing::PDF417DecodeInfo> info = r.GetPDF417DecodeInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(4, info->columnCount);
    EXPECT_EQ(1, info->ecLevel);
    EXPECT_EQ(1, r.GetErrorCorrectionLevel());
    EXPECT_TRUE(info->candidateTable);
    // Both guard patterns found: the outer corners are known; the row span is the symbol's height.
    for (int k : {0, 1, 2, 3}) EXPECT_GE(info->cornerPoints[k][0], 0) << k;
    EXPECT_NEAR(info->symbolHeight, image->Rows() - 24, 6);
}
