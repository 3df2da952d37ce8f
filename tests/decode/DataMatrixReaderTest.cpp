// DataMatrix samplers and reader: size checks, count snapping, the fourth-corner guard, the
// format scores, the family attempts and the decode-info result of an undecodable grid.
#include <gtest/gtest.h>

#include <random>

#include <opencv2/imgproc.hpp>

#include "decode/DataMatrixReader.h"
#include "matrix/DataMatrixVersion.h"
#include "tests/decode/GridTestSupport.h"

namespace velorin {
namespace qtx {
namespace {

TEST(DMSampler, SizeTableAndShapeChecks) {
    struct Case {
        int cols;
        int rows;
        bool accepted;
    } sizes[] = {{36, 20, true}, {20, 36, false}, {8, 32, true}, {18, 18, true}, {18, 8, true}, {30, 30, false},
                 {64, 16, true}};
    for (const Case& c : sizes) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        EXPECT_EQ(DMSampler::IsTableSize(c.cols, c.rows), c.accepted);
    }
    EXPECT_TRUE(DMSampler::IsRectangular(16, 10));
    EXPECT_TRUE(DMSampler::IsRectangular(10, 16));
    EXPECT_FALSE(DMSampler::IsRectangular(14, 10));
    EXPECT_FALSE(DMSampler::IsRectangular(0, 10));
}

TEST(DMOrthoSampler, TimingCountsSnapToTheSizeTable) {
    struct Case {
        int h, v;
        bool sideInfo;
        int match, cols, rows;
    } cases[] = {
        {18, 10, false, 0, 18, 8},   // nearest 8 x 18 at distance 2
        {30, 30, false, 0, 32, 32},  // distance 4 is taken without side information
        {18, 10, true, 0, 18, 8},
        {30, 30, true, -1, 30, 30},  // with side information only below 4
        {18, 18, false, 1, 18, 18},
        {8, 32, false, 1, 8, 32},    // looked up transposed, kept as found
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + "/" + std::to_string(c.v));
        int h = c.h, v = c.v;
        EXPECT_EQ(DMOrthoSampler::SnapToSymbolSize(h, v, c.sideInfo), c.match);
        if (c.match >= 0) {
            EXPECT_EQ(h, c.cols);
            EXPECT_EQ(v, c.rows);
        }
    }
}

TEST(DataMatrixReader, FormatScores) {
    EXPECT_EQ(static_cast<int>(DataMatrixReader::Ecc200Score(10, 10)), 100);
    EXPECT_EQ(static_cast<int>(DataMatrixReader::Ecc200Score(64, 64)), 87);
    EXPECT_EQ(static_cast<int>(DataMatrixReader::Ecc200Score(144, 144)), 70);
    EXPECT_EQ(static_cast<int>(DataMatrixReader::Ecc000Score(21, 21, 2)), 73);
    EXPECT_EQ(static_cast<int>(DataMatrixReader::Ecc000Score(21, 21, 9)), 93);
}

// One builder serves every DataMatrix result path; ECC 000-140 has no version to ask.
TEST(DataMatrixReader, FormatDetailsByEccKind) {
    struct Case { int rows, columns; bool ecc000; bool withVersion; int regionRows, regionColumns, regions; };
    const Case cases[] = {
        {32, 32, false, true, 14, 14, 4},
        {12, 26, false, true, 10, 24, 1},
        {21, 21, true, false, 20, 20, 1},
        {16, 16, false, false, 0, 0, 0},  // ECC 200 without a version leaves the regions empty
    };
    for (const Case& c : cases) {
        zxing::DecoderResult decoded(zxing::NewByteArrayOf(0), "x");
        if (c.withVersion)
            decoded.SetDataMatrixVersion(zxing::datamatrix::DMVersion::GetVersionForDimensions(c.rows, c.columns));
        const tagDataMatrixDetails d = DataMatrixReader::FormatDetails(6, c.rows, c.columns, c.ecc000, decoded);
        EXPECT_EQ(d.moduleSize, 6);
        EXPECT_EQ(d.rows, c.rows);
        EXPECT_EQ(d.columns, c.columns);
        EXPECT_EQ(d.dataRegionRows, c.regionRows) << c.rows << "x" << c.columns;
        EXPECT_EQ(d.dataRegionColumns, c.regionColumns) << c.rows << "x" << c.columns;
        EXPECT_EQ(d.dataRegionNumber, c.regions) << c.rows << "x" << c.columns;
    }
}

// An 18 x 18 symbol with a correct finder and timing pattern around random data, 5 pixels a
// module and a quiet zone of 3 modules; turned by a few degrees when asked.
VLRef<VLMatrix> UndecodableSymbol(double degrees = 0) {
    const int n = 18, m = 5, q = 3, size = (n + 2 * q) * m;
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(size, size, CV_8UC1, &white, true));
    std::mt19937 random(7);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            if (test::DataMatrixLikeModule(r, c, n, random))
                image->Mat()(cv::Rect((c + q) * m, (r + q) * m, m, m)).setTo(0);
        }
    if (degrees != 0) {
        const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(size / 2.0f, size / 2.0f), degrees, 1.0);
        cv::Mat turned;
        cv::warpAffine(image->Mat(), turned, turn, image->Mat().size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, 255);
        image->Mat() = turned;
    }
    return image;
}

VLRef<QTX_CodeArea> SymbolArea(int size) {
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(size, size));
    const int a = 15, b = size - 16;
    const VLPoint_<int> corners[4] = {{a, a}, {b, a}, {b, b}, {a, b}};
    area->SetCorners(corners);
    area->moduleSize = 5;
    area->angle = 0;
    return area;
}

int g_ecc000Calls = 0;
VLRef<zxing::DecoderResult> CountingEcc000(const VLRef<zxing::BitMatrix>&, int) {
    ++g_ecc000Calls;
    return VLRef<zxing::DecoderResult>();
}

TEST(DataMatrixReader, UndecodableGridLeavesItsSizeAndTriesTheOtherFamilyOnlyWhenAsked) {
    DataMatrixReaderHooks hooks;
    hooks.decodeEcc000To140 = &CountingEcc000;
    SetDataMatrixReaderHooks(hooks);
    // Upright, the orthogonal sampler reads 18 x 18 first and the general sampler follows with the
    // timing corners it found; turned by 4 degrees only the general sampler finds the grid.
    for (double degrees : {0.0, 4.0}) {
        VLRef<VLMatrix> image = UndecodableSymbol(degrees);
        for (bool tryBoth : {false, true}) {
            SCOPED_TRACE(std::to_string(degrees) + (tryBoth ? " both families" : " ECC 200"));
            g_ecc000Calls = 0;
            VLRef<QTX_CodeArea> area = SymbolArea(image->Cols());
            area->ecc000To140Enabled = tryBoth;
            VLRef<DataMatrixReader> reader(new DataMatrixReader(nullptr, nullptr, area.Get(), nullptr));
            VLRef<VLMatrix> moduleGrey;
            VLRef<zxing::Result> result = reader->Decode(image, image, moduleGrey);
            ASSERT_TRUE(result);
            EXPECT_TRUE(IsDecodeInfoOnly(*result));
            EXPECT_EQ(result->GetConfidence(), 0);
            VLRef<zxing::DataMatrixDecodeInfo> info = result->GetDataMatrixDecodeInfo();
            ASSERT_TRUE(info);
            const auto& tried = reader->GetTriedSizes();
            ASSERT_FALSE(tried.empty());
            EXPECT_EQ(tried.front(), std::make_pair(18, 18));
            EXPECT_EQ(std::make_pair(info->columns, info->rows), tried.back());
            if (degrees != 0 && !tryBoth) {
                EXPECT_EQ(std::make_pair(info->columns, info->rows), std::make_pair(18, 18));
            }
            EXPECT_EQ(g_ecc000Calls > 0, tryBoth);
        }
    }
    SetDataMatrixReaderHooks(DataMatrixReaderHooks());
}

TEST(DMSampler, FourthCornerAdjustmentNeedsAModuleCount) {
    VLRef<VLMatrix> image = UndecodableSymbol();
    DMSampler sampler(image, VLRef<VLMatrix>(), nullptr, nullptr, false);
    const zxing::ResultPoint bl(15, 104), br(104, 104), tl(15, 15), tr(104, 15);
    // Counts of 0 (guide points give no +2) would divide the side by zero.
    EXPECT_FALSE(sampler.AdjustFourthCornerSquare(bl, br, tl, tr, 0));
    EXPECT_FALSE(sampler.AdjustFourthCornerRect(bl, br, tl, tr, 0, 10));
    EXPECT_FALSE(sampler.AdjustFourthCornerRect(bl, br, tl, tr, 10, 0));
    VLRef<zxing::ResultPoint> c = sampler.AdjustFourthCornerSquare(bl, br, tl, tr, 18);
    ASSERT_TRUE(c);
    EXPECT_TRUE(std::isfinite(c->GetX()) && std::isfinite(c->GetY()));
    // A corner candidate on row 0 is outside, one on column 0 inside.
    EXPECT_FALSE(sampler.IsPointInImage(zxing::ResultPoint(5.0f, 0.0f)));
    EXPECT_TRUE(sampler.IsPointInImage(zxing::ResultPoint(0.0f, 5.0f)));
}

}  // namespace
}  // namespace qtx
}  // namespace velorin
